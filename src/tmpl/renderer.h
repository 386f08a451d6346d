// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <string>
#include <tl/expected.hpp>

#include "tmpl/ast.h"
#include "tmpl/context.h"
#include "tmpl/error.h"

namespace tmpl {

/// Includes, macro calls, blocks and expressions nested deeper than this fail the render, so a
/// template that includes itself stops with an error instead of overflowing the stack.
inline constexpr int kMaxRenderNesting = 400;

/// How a render writes what `{{ }}` gives: as it is, HTML-escaped (& < > " ' /) or XML-escaped
/// (& < > " ' only).
enum class Escaping : std::uint8_t { None, Html, Xml };

/// One render: what it reads, all of which must outlive it and none of which it changes.
struct RenderRequest {
  const Template& entry;  // linked
  const Context& context;
  const FunctionTable& functions;
  RenderLimits limits;
  Escaping escape = Escaping::None;
  std::uint32_t path_slots = 0;  // how many path cache slots the entry's environment uses
};

/// Renders the request's template, appending to `out` (which may hold partial output on failure).
/// Everything that changes during the render is its own, so renders may run on several threads.
[[nodiscard]] tl::expected<void, Error> render_template(const RenderRequest& request,
                                                        std::string& out);

}  // namespace tmpl
