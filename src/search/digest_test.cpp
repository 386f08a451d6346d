// SPDX-License-Identifier: GPL-3.0-or-later
#include "search/digest.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace search {
namespace {

// Published FNV-1a values: a change here renames every file of every index.
TEST(Digest, HashesAreFnv1a) {
  EXPECT_EQ(fnv1a(""), 0x811c9dc5u);
  EXPECT_EQ(fnv1a("a"), 0xe40c292cu);
  EXPECT_EQ(fnv1a("foobar"), 0xbf9cf968u);
  EXPECT_EQ(Digest().hex(), "cbf29ce484222325");
}

// Published SHA-256 values: a change here renames every file of every index.
TEST(Digest, TokensBeginTheSha256OfTheBytes) {
  EXPECT_EQ(token("foobar"), "c3ab8ff13720e8ad");
  EXPECT_EQ(token(""), "e3b0c44298fc1c14");
}

TEST(Digest, HexDigitsKeepTheLastDigitsWithLeadingZeros) {
  EXPECT_EQ(hex_digits(0, 4), "0000");
  EXPECT_EQ(hex_digits(0xAB, 4), "00ab");
  EXPECT_EQ(hex_digits(0x123456789ABCDEF0ull, 16), "123456789abcdef0");
  EXPECT_EQ(hex_digits(0x12345, 2), "45");
}

TEST(Digest, NumbersAreMixedAsEightBytesLeastSignificantFirst) {
  Digest number;
  number.add_number(0x0102030405060708ull);
  Digest text;
  // The same eight bytes, framed as a text of eight.
  text.add_number(8);
  text.add_number(0x0102030405060708ull);
  Digest framed;
  framed.add_text("\x08\x07\x06\x05\x04\x03\x02\x01");
  EXPECT_EQ(framed.value(), text.value());
  EXPECT_NE(number.value(), text.value());
}

TEST(Digest, TextsAreFramedSoThatTheirCutsCount) {
  const auto of = [](const std::vector<std::string>& texts) {
    Digest d;
    for (const std::string& t : texts) {
      d.add_text(t);
    }
    return d.hex();
  };
  EXPECT_NE(of({"ab", "c"}), of({"a", "bc"}));
  EXPECT_NE(of({"abc"}), of({"abc", ""}));
  EXPECT_EQ(of({"ab", "c"}), of({"ab", "c"}));
}

}  // namespace
}  // namespace search
