// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Gabarit, the template engine: templates registered by name from text, rendered against
// a context of values. It knows nothing of what it renders.

#include <memory>
#include <string>
#include <string_view>
#include <tl/expected.hpp>
#include <utility>
#include <vector>

#include "tmpl/context.h"
#include "tmpl/error.h"
#include "tmpl/value.h"

namespace tmpl {

/// The engine's name, as the build's progress line shows it.
inline constexpr std::string_view kEngineName = "Gabarit";

/// Templates and functions, and the rendering of templates by name. Once set up, it may render
/// on several threads at once: the const methods change nothing shared, each render keeps its
/// state to itself, and contexts are only read (the functions added must allow such calls too).
/// The non-const methods must not run while another call is in progress.
class Environment {
 public:
  Environment();
  ~Environment();
  Environment(Environment&&) noexcept;
  Environment& operator=(Environment&&) noexcept;

  /// Adds the function `name`, or replaces the one already under that name.
  void add_function(std::string name, Function fn);

  /// Parses each (name, text) in order and registers it (replacing one of the same name), then
  /// links every template to its parent, includes and imported libraries. Fails with the first
  /// error: a syntax error or a filter call that does not fit the filter (unknown filter, unknown
  /// or missing argument), after which the templates before it stay registered; a block or macro
  /// defined twice, a missing parent, a loop of parents, a parent that fails to link (also one
  /// registered earlier), or a missing imported library.
  [[nodiscard]] tl::expected<void, Error> add_templates(
      const std::vector<std::pair<std::string, std::string>>& templates);

  /// Sets bounds on every later render; by default there is none.
  void set_limits(RenderLimits limits);

  /// Renders the template `name` against `context`. Output is HTML-escaped when `name` ends with
  /// ".html" or ".htm", XML-escaped (& < > " ' only) when it ends with ".xml". Fails when the template is unknown or unlinked, or on a render
  /// error.
  [[nodiscard]] tl::expected<std::string, Error> render(std::string_view name,
                                                        const Context& context) const;

  /// As render(), appending to `out`; on failure `out` is left as it was.
  [[nodiscard]] tl::expected<void, Error> render_to(std::string_view name, const Context& context,
                                                    std::string& out) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace tmpl
