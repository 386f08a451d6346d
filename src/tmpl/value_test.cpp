#include "tmpl/value.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace tmpl {
namespace {

TEST(IntFilter, ReadsTextAsTheTableSays) {
  struct Case {
    const char* text;
    std::int64_t expected;
  };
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
    EXPECT_EQ(to_int(Value(c.text)), c.expected);
  }
}

TEST(IntFilter, CutsNumbersAndRefusesOtherKinds) {
  EXPECT_EQ(to_int(Value(7)), 7);
  EXPECT_EQ(to_int(Value(6.9)), 6);
  EXPECT_EQ(to_int(Value(-6.9)), -6);
  EXPECT_EQ(to_int(Value(std::nan(""))), 0);
  EXPECT_EQ(to_int(Value(1e300)), std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(to_int(Value(-1e300)), std::numeric_limits<std::int64_t>::min());
  EXPECT_EQ(to_int(Value(std::numeric_limits<std::uint64_t>::max())),
            std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(to_int(Value(true)), std::nullopt);
  EXPECT_EQ(to_int(Value()), std::nullopt);
  EXPECT_EQ(to_int(Value::array()), std::nullopt);
  EXPECT_EQ(to_int(Value::object()), std::nullopt);
}

TEST(Truth, FalseOnlyForEmptyAndZero) {
  EXPECT_FALSE(is_true(Value(false)));
  EXPECT_FALSE(is_true(Value()));
  EXPECT_FALSE(is_true(Value(0)));
  EXPECT_FALSE(is_true(Value(0u)));
  EXPECT_FALSE(is_true(Value(0.0)));
  EXPECT_FALSE(is_true(Value(-0.0)));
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
    SCOPED_TRACE(c.a.dump() + " == " + c.b.dump());
    EXPECT_EQ(values_equal(c.a, c.b), c.equal);
    EXPECT_EQ(values_equal(c.b, c.a), c.equal);
  }
}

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
    std::string out = ">";
    write_value(c.v, out);
    EXPECT_EQ(out, std::string(">") + c.text);
  }
}

}  // namespace
}  // namespace tmpl
