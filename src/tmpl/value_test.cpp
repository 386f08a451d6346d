// SPDX-License-Identifier: GPL-3.0-or-later
#include "tmpl/value.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace tmpl {
namespace {

// Each row runs through both text_to_int and to_int on a string value, so the two ways into the
// filter must agree.
TEST(IntFilter, ReadsTextAsTheTableSays) {
  struct Case {
    const char* text;
    std::int64_t expected;
  };
  // The whole text is tried as an integer first, and a fraction counts only when a "." is present:
  // "1.5e3" gives 1500 while "1e3" gives 0. Whole numbers past 64 bits clamp to the nearer end,
  // but malformed text such as "1e400.5" gives 0 instead of a limit.
  const Case cases[] = {
      {"6", 6},
      {" 6 ", 6},
      {"6.9", 6},
      {"-2", -2},
      {"six", 0},
      {"", 0},
      {"  \t\n", 0},
      {"+7", 7},
      {"-6.9", -6},
      {"-0.5", 0},
      {".5", 0},
      {"6.", 6},
      {"1.5e3", 1500},
      {"1e3", 0},  // no "." and not a whole number
      {"6 apples", 0},
      {"6.5 apples", 0},
      {"1.2.3", 0},
      {"+-1.5", 0},
      {"--1", 0},
      {"-", 0},
      {"007", 7},
      {"9223372036854775807", std::numeric_limits<std::int64_t>::max()},
      {"-9223372036854775808", std::numeric_limits<std::int64_t>::min()},
      {"99999999999999999999", std::numeric_limits<std::int64_t>::max()},
      {"-99999999999999999999", std::numeric_limits<std::int64_t>::min()},
      {"1e400.5", 0},
      {"123456789012345678901234.5", std::numeric_limits<std::int64_t>::max()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("\"") + c.text + "\"");
    EXPECT_EQ(text_to_int(c.text), c.expected);
    // to_int returns an optional, so comparing it with a plain integer also fails on nullopt:
    // unreadable text must give 0, not "no value".
    EXPECT_EQ(to_int(Value(c.text)), c.expected);
  }
}

TEST(IntFilter, CutsNumbersAndRefusesOtherKinds) {
  EXPECT_EQ(to_int(Value(7)), 7);
  EXPECT_EQ(to_int(Value(6.9)), 6);
  EXPECT_EQ(to_int(Value(-6.9)), -6);
  // NaN is still a number, so the result is 0 and not nullopt.
  EXPECT_EQ(to_int(Value(std::nan(""))), 0);
  // A bare cast of a double this large to a 64-bit integer is undefined behaviour in C++, so the
  // clamp has to come before the cast.
  EXPECT_EQ(to_int(Value(1e300)), std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(to_int(Value(-1e300)), std::numeric_limits<std::int64_t>::min());
  // JSON values keep large unsigned integers apart from signed ones; reinterpreting this one as
  // signed would give -1 instead of the maximum.
  EXPECT_EQ(to_int(Value(std::numeric_limits<std::uint64_t>::max())),
            std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(to_int(Value(true)), std::nullopt);
  EXPECT_EQ(to_int(Value()), std::nullopt);
  EXPECT_EQ(to_int(Value::array()), std::nullopt);
  EXPECT_EQ(to_int(Value::object()), std::nullopt);
}

// Emptiness is judged on the outermost value alone: an array holding one null is true, and so is
// the string "0", because it has a character.
TEST(Truth, FalseOnlyForEmptyAndZero) {
  EXPECT_FALSE(is_true(Value(false)));
  EXPECT_FALSE(is_true(Value()));
  EXPECT_FALSE(is_true(Value(0)));
  // Signed, unsigned and floating zeros are stored as three different number types, so each needs
  // its own row.
  EXPECT_FALSE(is_true(Value(0u)));
  EXPECT_FALSE(is_true(Value(0.0)));
  EXPECT_FALSE(is_true(Value(-0.0)));
  // NaN compares unequal to 0, so a plain "not zero" test would wrongly make it true.
  EXPECT_FALSE(is_true(Value(std::nan(""))));
  EXPECT_FALSE(is_true(Value("")));
  EXPECT_FALSE(is_true(Value::array()));
  EXPECT_FALSE(is_true(Value::object()));
  EXPECT_TRUE(is_true(Value(true)));
  EXPECT_TRUE(is_true(Value(-1)));
  EXPECT_TRUE(is_true(Value(0.1)));
  EXPECT_TRUE(is_true(Value("0")));
  EXPECT_TRUE(is_true(Value::array({Value()})));
  EXPECT_TRUE(is_true(Value::object({{"k", Value()}})));
}

TEST(Equality, NumbersByValueOtherwiseKindAndContent) {
  struct Case {
    Value a;
    Value b;
    bool equal;
  };
  // The row with -1 and the largest unsigned value guards mixed signs: -1 converted to unsigned is
  // 18446744073709551615, which would compare equal to it.
  const Case cases[] = {
      {Value(1), Value(1.0), true},
      {Value(1), Value(1u), true},
      {Value(-1), Value(std::numeric_limits<std::uint64_t>::max()), false},
      {Value(std::nan("")), Value(std::nan("")), false},
      {Value(0), Value("0"), false},
      {Value(0), Value(false), false},
      {Value("a"), Value("a"), true},
      {Value("a"), Value("b"), false},
      {Value(), Value(), true},
      {Value(true), Value(true), true},
      {Value::array({1, "x"}), Value::array({1, "x"}), true},
      {Value::array({1}), Value::object({{"1", 1}}), false},
      {Value(""), Value(), false},
  };
  for (const Case& c : cases) {
    // JSON has no NaN and dump() writes null for it, so a failure in the NaN row is traced as
    // "null == null".
    SCOPED_TRACE(c.a.dump() + " == " + c.b.dump());
    EXPECT_EQ(values_equal(c.a, c.b), c.equal);
    // The swapped call catches a mixed-type branch that handles only one order of its operands.
    EXPECT_EQ(values_equal(c.b, c.a), c.equal);
  }
}

// A false result means both sides were numbers but not in that order, as with NaN or equal values;
// nullopt means that one side was no number at all.
TEST(Ordering, OnlyBetweenNumbers) {
  EXPECT_EQ(number_greater(Value(3), Value(2)), true);
  EXPECT_EQ(number_greater(Value(2), Value(2.0)), false);
  EXPECT_EQ(number_greater(Value(2.5), Value(2)), true);
  EXPECT_EQ(number_greater(Value(std::numeric_limits<std::uint64_t>::max()), Value(-1)), true);
  EXPECT_EQ(number_greater(Value(std::nan("")), Value(0)), false);
  EXPECT_EQ(number_greater(Value("3"), Value(2)), std::nullopt);
  EXPECT_EQ(number_greater(Value(3), Value()), std::nullopt);
}

TEST(WriteValue, ShortestForms) {
  struct Case {
    Value v;
    const char* text;
  };
  // A string on its own is written byte for byte, so "\xFF" survives; inside an array it becomes
  // JSON text, where the bad byte turns into U+FFFD (EF BF BD).
  const Case cases[] = {
      {Value("a<b"), "a<b"},
      {Value(-12), "-12"},
      {Value(std::numeric_limits<std::uint64_t>::max()), "18446744073709551615"},
      {Value(2.0), "2"},
      {Value(0.1), "0.1"},
      {Value(1.0 / 3), "0.3333333333333333"},
      {Value(1e21), "1e+21"},
      {Value(true), "true"},
      {Value(false), "false"},
      {Value(), ""},
      {Value::array({1, "a"}), "[1,\"a\"]"},
      {Value("\xFF"), "\xFF"},
      {Value::array({"\xFF"}), "[\"\xEF\xBF\xBD\"]"},  // invalid UTF-8 inside JSON is replaced
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Starting from ">" proves that write_value appends: clearing the buffer would lose the mark,
    // and null must leave it alone.
    std::string out = ">";
    write_value(c.v, out);
    EXPECT_EQ(out, std::string(">") + c.text);
  }
}

TEST(ValueSize, GrowsWithContentAndStopsEarlyPastTheLimit) {
  constexpr std::size_t kAll = std::numeric_limits<std::size_t>::max();
  const std::string text(1000, 't');
  // Every kind of content counts: string bytes, items, keys.
  EXPECT_GT(value_size(Value(text), kAll), text.size());
  // The array has to cost more than its two strings together, so the container itself must be
  // counted too.
  EXPECT_GT(value_size(Value::array({text, text}), kAll), 2 * value_size(Value(text), kAll));
  EXPECT_GT(value_size(Value::object({{text, 1}}), kAll), value_size(Value(text), kAll));
  // A value under the limit is measured in full.
  const Value nested = Value::array({Value::object({{"k", text}}), 1, Value::array({text})});
  const std::size_t full = value_size(nested, kAll);
  // A limit equal to the exact size is not passed, so the count still comes out complete.
  EXPECT_EQ(value_size(nested, full), full);

  // Past the limit the count stops: a million items are not walked to compare with 1000.
  Value wide = Value::array();
  for (int i = 0; i < 1000000; ++i) {
    wide.push_back(i);
  }
  const std::size_t stopped = value_size(wide, 1000);
  EXPECT_GT(stopped, 1000u);
  // The upper bound allows a small overshoot past 1000 but fails if the count runs on through the
  // items.
  EXPECT_LT(stopped, 1200u);

  // Nesting deeper than the call stack would allow is measured without recursion.
  Value deep = Value::array();
  for (int i = 0; i < 200000; ++i) {
    Value outer = Value::array();
    // Moving keeps each round cheap; a copy would duplicate the whole nest built so far, 200000
    // times over.
    outer.push_back(std::move(deep));
    deep = std::move(outer);
  }
  EXPECT_GT(value_size(deep, kAll), 200000u * sizeof(Value));
}

// Results are compared by address, so member and element must point into the container itself and
// not at a copy. The lookups on temporary strings are harmless to keep because they expect null.
TEST(PathStep, FindsAMemberOrAnElementOnlyWhereOneIs) {
  const Value map = Value::object({{"a", 1}, {"", 2}});
  const Value array = Value::array({"x", "y"});
  struct Case {
    const char* name;
    const Value* found;
    const Value* expected;
  };
  const Case cases[] = {
      {"key", member(map, "a"), &*map.find("a")},
      {"empty key", member(map, ""), &*map.find("")},
      {"missing key", member(map, "b"), nullptr},
      {"key of an array", member(array, "0"), nullptr},
      {"key of a string", member(Value("a"), "a"), nullptr},
      {"first", element(array, 0), &array[0]},
      {"last", element(array, 1), &array[1]},
      {"past the end", element(array, 2), nullptr},
      {"negative", element(array, -1), nullptr},
      {"lowest", element(array, std::numeric_limits<std::int64_t>::min()), nullptr},
      {"position of a map", element(map, 0), nullptr},
      {"position of a string", element(Value("xy"), 0), nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.found, c.expected);
  }
}

}  // namespace
}  // namespace tmpl
