#pragma once

// Gabarit, the template engine: templates registered by name from text, rendered against
// a context of values. It knows nothing of what it renders.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <tl/expected.hpp>
#include <utility>
#include <vector>

#include "tmpl/error.h"
#include "tmpl/value.h"

namespace tmpl {

/// The engine's name, as the build's progress line shows it.
inline constexpr std::string_view kEngineName = "Gabarit";

/// The named arguments of a function call. It views values owned by the render; nothing is copied.
class CallArgs {
 public:
  using Arg = std::pair<std::string_view, const Value*>;

  /// Views `args`, which must outlive this object.
  explicit CallArgs(std::span<const Arg> args) noexcept : args_(args) {}

  /// The argument called `name`, or nullptr when the call does not give it.
  const Value* find(std::string_view name) const noexcept;

 private:
  std::span<const Arg> args_;
};

/// A template function: takes named arguments, returns a value or an error message.
using Function = std::function<tl::expected<Value, std::string>(const CallArgs&)>;

/// The variables of a render.
class Context {
 public:
  Context();
  ~Context();
  Context(Context&&) noexcept;
  Context& operator=(Context&&) noexcept;

  /// Sets `name` to a value owned by the context, replacing any earlier value.
  void set(std::string name, Value value);
  /// Sets `name` to a borrowed value, which must outlive every render; replaces any earlier value.
  void set_ref(std::string name, const Value& value);
  /// The value of `name`, or nullptr when it is not set.
  const Value* find(std::string_view name) const noexcept;

 private:
  struct Entry;
  std::vector<Entry> entries_;
};

/// Bounds on a single render, for untrusted templates; zero means no bound.
struct RenderLimits {
  std::uint64_t max_steps = 0;  // statements executed plus loop iterations
  std::size_t max_bytes = 0;    // size of the output and of any string a filter builds
};

/// Templates and functions, and the rendering of templates by name. Only the const methods are
/// called during rendering.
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
  /// error: a syntax error (the templates before it stay registered), a block or macro defined
  /// twice, a missing parent, a loop of parents, or a missing imported library.
  [[nodiscard]] tl::expected<void, Error> add_templates(
      const std::vector<std::pair<std::string, std::string>>& templates);

  /// Sets bounds on every later render; by default there is none.
  void set_limits(RenderLimits limits);

  /// Renders the template `name` against `context`. Output is HTML-escaped when `name` ends with
  /// ".html", ".htm" or ".xml". Fails when the template is unknown or unlinked, or on a render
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
