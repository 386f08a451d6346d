// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The filters of the language as one table: each filter's name, parameters and what it does. The
// parser checks every call against it, so an unknown filter or argument fails the registration of
// the template, and a render only meets calls whose required arguments are there.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "tmpl/scope.h"
#include "tmpl/value.h"

namespace tmpl {

/// The kinds of value a filter takes as its input or as an argument.
enum class ValueKind : std::uint8_t { Any, String, Map, StringOrNumber };

/// Whether `v` is of `kind`.
bool is_kind(const Value& v, ValueKind kind) noexcept;

/// The kind as a phrase for messages: "a string", "a map", ...
std::string_view kind_phrase(ValueKind kind) noexcept;

struct FilterParam {
  std::string_view name;
  ValueKind kind = ValueKind::Any;
  bool required = true;
};

/// What a filter sees of the render that applies it.
class FilterRun {
 public:
  /// Evaluates the argument of parameter `i`, which the call gives, into `out`. Fails the render
  /// when the value is undefined or not of the parameter's kind.
  virtual bool arg(std::size_t i, Held& out) = 0;
  /// Whether the call gives parameter `i`.
  virtual bool given(std::size_t i) const = 0;
  /// Fails the render at the filter; the template's name is added to `message`.
  virtual bool fail(std::string message) = 0;
  /// Whether a value of `size` bytes that the filter builds is within the render's bounds; fails
  /// the render when it is not.
  virtual bool fits(std::size_t size) = 0;

 protected:
  ~FilterRun() = default;
};

struct Filter {
  std::string_view name;
  std::span<const FilterParam> params;
  ValueKind input = ValueKind::Any;  // a defined input of another kind fails the render
  bool takes_undefined = false;      // else an undefined input fails the render
  /// Applies the filter to `value`, whose kind was checked, in place; false when the render fails.
  bool (*apply)(FilterRun& run, Held& value) = nullptr;
};

/// The filter called `name`, or nullptr when there is none.
const Filter* find_filter(std::string_view name) noexcept;

}  // namespace tmpl
