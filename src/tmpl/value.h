// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace tmpl {

/// The value model of templates. Objects are std::map based, so they present their keys in byte
/// order.
using Value = nlohmann::json;

/// The member `key` of a map; null when `v` is not a map or lacks the key. Inline: every step of
/// a path in a render takes one.
inline const Value* member(const Value& v, std::string_view key) {
  const auto* object = v.get_ptr<const Value::object_t*>();
  if (object == nullptr) {
    return nullptr;
  }
  const auto it = object->find(key);
  return it == object->end() ? nullptr : &it->second;
}

/// The element at `index` of an array; null when `v` is not an array or has no such position.
inline const Value* element(const Value& v, std::int64_t index) {
  const auto* array = v.get_ptr<const Value::array_t*>();
  if (array == nullptr || index < 0 || static_cast<std::uint64_t>(index) >= array->size()) {
    return nullptr;
  }
  return &(*array)[static_cast<std::size_t>(index)];
}

/// The truth of a value: false, null, 0, 0.0, NaN, "", [] and {} are false; all else is true.
bool is_true(const Value& v) noexcept;

/// `==` between two values. Numbers compare by numeric value (1 equals 1.0); other values are equal
/// when they have the same kind and content. A number never equals a non-number.
bool values_equal(const Value& a, const Value& b) noexcept;

/// True when the value is an integer or a floating-point number.
bool is_number(const Value& v) noexcept;

/// `a > b` for two numbers; nullopt when either side is not a number.
std::optional<bool> number_greater(const Value& a, const Value& b) noexcept;

/// The kind of a value as a phrase for messages: "a string", "an integer", "null", ...
std::string_view kind_name(const Value& v) noexcept;

/// The `int` filter: a string gives its whole decimal number (surrounding white space ignored),
/// else its decimal fraction cut toward zero when it holds a ".", else 0; a number is cut toward
/// zero (clamped to the 64-bit range). Other kinds give nullopt.
std::optional<std::int64_t> to_int(const Value& v) noexcept;

/// The `int` filter on text; always succeeds.
std::int64_t text_to_int(std::string_view text) noexcept;

/// Roughly the memory `v` takes, in bytes (its nodes, strings, keys and containers). The count
/// stops soon after passing `limit`, so measuring a huge value against a small limit is cheap; a
/// result over `limit` means only that the value is larger than that.
std::size_t value_size(const Value& v, std::size_t limit);

/// Appends the written form of a value: strings as they are, integers in decimal, floats in their
/// shortest form, true/false, nothing for null; arrays and maps as compact JSON.
void write_value(const Value& v, std::string& out);

}  // namespace tmpl
