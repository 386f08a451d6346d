// SPDX-License-Identifier: GPL-3.0-or-later
#include "tmpl/value.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>
#include <vector>

namespace tmpl {

namespace {

// Gives template values their rules for truth, comparison, integer conversion, size and written
// form, mostly by switching on the JSON type. Pairs of integers are compared apart from doubles
// and whole numbers in text are parsed apart from them, so 64-bit values keep their full
// precision. Text with a decimal fraction and float values both end in cut_double(), so they
// truncate and clamp alike. No state is kept between calls, and the functions may be called in any
// order.
constexpr std::string_view kSpace = " \t\n\r\f\v";

// nlohmann's is_number_integer() is also true for unsigned integers, so both kinds reach
// compare_integers().
bool is_integral(const Value& v) noexcept {
  return v.is_number_integer();
}

// -1, 0 or 1 for two integers, either of which may be signed or unsigned. nlohmann's own operators
// convert between the two and call -1 equal to 2^64 - 1.
int compare_integers(const Value& a, const Value& b) noexcept {
  const bool a_unsigned = a.is_number_unsigned();
  const bool b_unsigned = b.is_number_unsigned();
  if (a_unsigned == b_unsigned) {
    if (a_unsigned) {
      const auto x = a.get<std::uint64_t>();
      const auto y = b.get<std::uint64_t>();
      return x < y ? -1 : (x > y ? 1 : 0);
    }
    const auto x = a.get<std::int64_t>();
    const auto y = b.get<std::int64_t>();
    return x < y ? -1 : (x > y ? 1 : 0);
  }
  // From here one side is signed and the other unsigned; s and u pick them out whichever order
  // they came in.
  const std::int64_t s = a_unsigned ? b.get<std::int64_t>() : a.get<std::int64_t>();
  const std::uint64_t u = a_unsigned ? a.get<std::uint64_t>() : b.get<std::uint64_t>();
  // The initial -1 is the answer for a negative s, which is below every unsigned value. Only s >=
  // 0 is cast, since casting -1 would give 2^64 - 1.
  int signed_vs_unsigned = -1;  // the signed side against the unsigned side
  if (s >= 0) {
    const auto su = static_cast<std::uint64_t>(s);
    signed_vs_unsigned = su < u ? -1 : (su > u ? 1 : 0);
  }
  // The sign flips when a is the unsigned side: a = 5u and b = -1 give -1 for signed against
  // unsigned, so 1 is returned.
  return a_unsigned ? -signed_vs_unsigned : signed_vs_unsigned;
}

// Cuts toward zero; NaN gives 0 and values beyond the 64-bit range clamp to its ends, because
// converting such a double is undefined behaviour.
std::int64_t cut_double(double d) noexcept {
  if (std::isnan(d)) {
    return 0;
  }
  // 2^63 is exact as a double, while the largest int64_t, 2^63 - 1, is not and would round up to
  // it. Hence the test with >= against this constant.
  constexpr double kTwo63 = 9223372036854775808.0;
  if (d >= kTwo63) {
    return std::numeric_limits<std::int64_t>::max();
  }
  if (d <= -kTwo63) {
    return std::numeric_limits<std::int64_t>::min();
  }
  return static_cast<std::int64_t>(std::trunc(d));
}

}  // namespace

bool is_true(const Value& v) noexcept {
  switch (v.type()) {
    case Value::value_t::boolean:
      return v.get<bool>();
    case Value::value_t::number_integer:
      return v.get<std::int64_t>() != 0;
    case Value::value_t::number_unsigned:
      return v.get<std::uint64_t>() != 0;
    case Value::value_t::number_float: {
      const double d = v.get<double>();
      // NaN compares unequal to 0.0, so without its own test it would count as true.
      return d != 0.0 && !std::isnan(d);
    }
    case Value::value_t::string:
      return !v.get_ref<const std::string&>().empty();
    case Value::value_t::array:
    case Value::value_t::object:
    case Value::value_t::binary:
      return !v.empty();
    case Value::value_t::null:
    case Value::value_t::discarded:
      return false;
  }
  return false;
}

bool is_number(const Value& v) noexcept {
  return v.is_number();
}

bool values_equal(const Value& a, const Value& b) noexcept {
  if (a.is_number() || b.is_number()) {
    if (!a.is_number() || !b.is_number()) {
      return false;
    }
    // Two integers never pass through double, where 2^53 and 2^53 + 1 would become the same
    // number.
    if (is_integral(a) && is_integral(b)) {
      return compare_integers(a, b) == 0;
    }
    // At least one side is a float here. NaN is unequal to everything, itself included.
    return a.get<double>() == b.get<double>();
  }
  return a.type() == b.type() && a == b;
}

std::optional<bool> number_greater(const Value& a, const Value& b) noexcept {
  if (!a.is_number() || !b.is_number()) {
    return std::nullopt;
  }
  if (is_integral(a) && is_integral(b)) {
    return compare_integers(a, b) > 0;
  }
  // NaN on either side gives false rather than nullopt, because it is still a number.
  return a.get<double>() > b.get<double>();
}

std::string_view kind_name(const Value& v) noexcept {
  switch (v.type()) {
    case Value::value_t::null:
      return "null";
    case Value::value_t::boolean:
      return "a boolean";
    case Value::value_t::number_integer:
    case Value::value_t::number_unsigned:
      return "an integer";
    case Value::value_t::number_float:
      return "a float";
    case Value::value_t::string:
      return "a string";
    case Value::value_t::array:
      return "an array";
    case Value::value_t::object:
      return "a map";
    case Value::value_t::binary:
      return "binary data";
    case Value::value_t::discarded:
      return "a discarded value";
  }
  return "a value";
}

// Trims the text, takes off one sign, then tries the rest as a whole number and, failing that, as
// a decimal if it holds a ".". So "1e3" gives 0 while "1.5e3" gives 1500.
std::int64_t text_to_int(std::string_view text) noexcept {
  const auto first = text.find_first_not_of(kSpace);
  if (first == std::string_view::npos) {
    return 0;
  }
  // A character other than white space exists by now, so find_last_not_of() cannot fail. For " 6 "
  // both positions are 1 and the length is 1.
  text = text.substr(first, text.find_last_not_of(kSpace) - first + 1);
  bool negative = false;
  std::string_view digits = text;
  if (digits.front() == '+' || digits.front() == '-') {
    negative = digits.front() == '-';
    digits.remove_prefix(1);
  }
  // Checking for digits alone first keeps from_chars from reading "6 apples" as 6, and leaves out
  // of range as its only possible error.
  if (!digits.empty() && digits.find_first_not_of("0123456789") == std::string_view::npos) {
    std::uint64_t magnitude = 0;
    const auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude);
    (void)ptr;
    constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    // The negative side reaches one further: 9223372036854775808 is kMax + 1, accepted after a
    // minus and clamped without one. Digits too many for 64 unsigned bits leave magnitude at 0, so
    // ec has to be tested as well.
    if (ec == std::errc::result_out_of_range || magnitude > kMax + (negative ? 1 : 0)) {
      return negative ? std::numeric_limits<std::int64_t>::min()
                      : std::numeric_limits<std::int64_t>::max();
    }
    if (negative) {
      // Negating in unsigned arithmetic keeps INT64_MIN representable.
      return static_cast<std::int64_t>(0 - magnitude);
    }
    return static_cast<std::int64_t>(magnitude);
  }
  // Besides "six" and a lone "-", this turns away "inf" and "nan", which from_chars would accept
  // as doubles.
  if (text.find('.') == std::string_view::npos) {
    return 0;
  }
  // from_chars takes no "+" and would read "+-1.5" wrongly, so the sign is handled above.
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
    return 0;
  }
  double d = 0;
  const auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), d);
  // A decimal outside the range of double gives 0. One that fits a double but not 64 bits goes on
  // to cut_double() and is clamped there.
  if (ec == std::errc::result_out_of_range) {
    return 0;
  }
  // Parsing must use up the text: "1.2.3" reads as 1.2 and leaves ".3", so it gives 0.
  if (ec != std::errc() || ptr != digits.data() + digits.size()) {
    return 0;
  }
  // The sign goes on before the cut, so a large negative number clamps to the minimum, not to the
  // negated maximum.
  return cut_double(negative ? -d : d);
}

std::optional<std::int64_t> to_int(const Value& v) noexcept {
  switch (v.type()) {
    case Value::value_t::string:
      return text_to_int(v.get_ref<const std::string&>());
    case Value::value_t::number_integer:
      return v.get<std::int64_t>();
    case Value::value_t::number_unsigned: {
      const auto u = v.get<std::uint64_t>();
      constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
      // A plain cast would turn 2^64 - 1 into -1, so values above kMax are clamped instead.
      return u > kMax ? std::numeric_limits<std::int64_t>::max() : static_cast<std::int64_t>(u);
    }
    case Value::value_t::number_float:
      return cut_double(v.get<double>());
    default:
      return std::nullopt;
  }
}

std::size_t value_size(const Value& v, std::size_t limit) {
  // A map entry costs a tree node beside its key and value.
  constexpr std::size_t kMapNode = 32 + sizeof(std::string);
  // The root's node is counted here and every other node by its parent, so a popped value adds
  // only what it holds beyond its node.
  std::size_t size = sizeof(Value);
  // An explicit stack: a value may nest deeper than the call stack allows. Each node is counted
  // when it is pushed, so a wide array stops the count as soon as a deep one does.
  std::vector<const Value*> pending{&v};
  // A size equal to the limit does not stop the count; only passing it does.
  while (!pending.empty() && size <= limit) {
    const Value& x = *pending.back();
    pending.pop_back();
    switch (x.type()) {
      case Value::value_t::string:
        size += sizeof(std::string) + x.get_ref<const std::string&>().size();
        break;
      case Value::value_t::array:
        size += sizeof(Value::array_t);
        for (const Value& item : x.get_ref<const Value::array_t&>()) {
          size += sizeof(Value);
          // Testing before each push also bounds the stack, since every entry on it has already
          // added sizeof(Value) to the size.
          if (size > limit) {
            return size;
          }
          pending.push_back(&item);
        }
        break;
      case Value::value_t::object:
        size += sizeof(Value::object_t);
        for (const auto& [key, item] : x.get_ref<const Value::object_t&>()) {
          // The key's bytes are added now because only the item is pushed.
          size += kMapNode + key.size() + sizeof(Value);
          if (size > limit) {
            return size;
          }
          pending.push_back(&item);
        }
        break;
      case Value::value_t::binary:
        size += sizeof(Value::binary_t) + x.get_binary().size();
        break;
      // Null, booleans and numbers are stored inside the node, which is already counted.
      default:
        break;
    }
  }
  return size;
}

void write_value(const Value& v, std::string& out) {
  // The longest texts are 20 characters for a 64-bit integer and 24 for a double, so to_chars
  // cannot run out of room and its error code is not read.
  char buf[64];
  switch (v.type()) {
    case Value::value_t::string:
      out += v.get_ref<const std::string&>();
      return;
    case Value::value_t::number_integer: {
      const auto r = std::to_chars(buf, buf + sizeof buf, v.get<std::int64_t>());
      // to_chars writes no terminating zero; r.ptr marks the end of the text.
      out.append(buf, r.ptr);
      return;
    }
    case Value::value_t::number_unsigned: {
      const auto r = std::to_chars(buf, buf + sizeof buf, v.get<std::uint64_t>());
      out.append(buf, r.ptr);
      return;
    }
    case Value::value_t::number_float: {
      // Without a format, to_chars gives the shortest text that reads back as the same double.
      const auto r = std::to_chars(buf, buf + sizeof buf, v.get<double>());
      out.append(buf, r.ptr);
      return;
    }
    case Value::value_t::boolean:
      out += v.get<bool>() ? "true" : "false";
      return;
    case Value::value_t::null:
    case Value::value_t::discarded:
      return;
    case Value::value_t::array:
    case Value::value_t::object:
    case Value::value_t::binary:
      // The replace handler keeps dump() from throwing on invalid UTF-8.
      out += v.dump(-1, ' ', false, Value::error_handler_t::replace);
      return;
  }
}

}  // namespace tmpl
