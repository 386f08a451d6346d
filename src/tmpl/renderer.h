#pragma once

#include <functional>
#include <map>
#include <string>
#include <tl/expected.hpp>

#include "tmpl/ast.h"
#include "tmpl/environment.h"
#include "tmpl/error.h"

namespace tmpl {

using FunctionTable = std::map<std::string, Function, std::less<>>;

/// Includes, macro calls, blocks and expressions nested deeper than this fail the render, so a
/// template that includes itself stops with an error instead of overflowing the stack.
inline constexpr int kMaxRenderNesting = 400;

/// Renders the linked template `t`, appending to `out` (which may hold partial output on failure).
/// `path_slots` is the number of path cache slots the environment's templates use.
[[nodiscard]] tl::expected<void, Error> render_template(const Template& t,
                                                        const FunctionTable& functions,
                                                        const RenderLimits& limits,
                                                        const Context& context, bool escape,
                                                        std::uint32_t path_slots, std::string& out);

}  // namespace tmpl
