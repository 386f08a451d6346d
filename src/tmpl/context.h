// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What a render is given: the variables, the functions templates call, and the bounds it keeps.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <tl/expected.hpp>
#include <utility>
#include <vector>

#include "tmpl/value.h"

namespace tmpl {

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

/// A template function: takes named arguments, returns a value or an error message. Renders may
/// run on several threads at once, so a function shared by them must be safe to call that way.
using Function = std::function<tl::expected<Value, std::string>(const CallArgs&)>;

/// The functions of an environment by name.
using FunctionTable = std::map<std::string, Function, std::less<>>;

/// The variables of a render. Only find() is called during rendering.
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

/// Bounds on a single render, for untrusted templates; zero means no bound. With both set, a
/// render's time and memory stay bounded whatever the template (what its functions do aside).
struct RenderLimits {
  /// Statements executed plus loop iterations.
  std::uint64_t max_steps = 0;
  /// The size of the output, and of each value the render computes: a filter's string, an array
  /// built from items, a function's result, a macro's output (roughly their memory; value_size()).
  std::size_t max_bytes = 0;
};

}  // namespace tmpl
