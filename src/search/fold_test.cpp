// SPDX-License-Identifier: GPL-3.0-or-later
#include "search/fold.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/files.h"

namespace search {
namespace {

// The cases the browser test runs through the site's script too: both must split alike.
TEST(Fold, SharedCases) {
  const auto cases = nlohmann::json::parse(
      test_support::read_file(DROVIK_SOURCE_DIR "/src/search/testdata/fold_cases.json"));
  ASSERT_TRUE(cases.is_array());
  // A floor on the count, so that an emptied file of cases cannot pass by checking nothing.
  ASSERT_GE(cases.size(), 10u);
  for (const auto& c : cases) {
    SCOPED_TRACE(c["name"].get<std::string>());
    EXPECT_EQ(folded_words(c["text"].get<std::string>()),
              c["words"].get<std::vector<std::string>>());
  }
}

TEST(Fold, CompiledTableParsesAndReadsBackAsItsRows) {
  const std::string source = test_support::read_file(DROVIK_SOURCE_DIR "/src/search/folding.tsv");
  const auto table = FoldTable::parse(source);
  ASSERT_TRUE(table) << table.error();
  // Fails when the table compiled into the program differs from the one in the source tree.
  EXPECT_EQ(table->rows(), FoldTable::builtin().rows());
  // The rows the script gets parse to the same table.
  const auto again = FoldTable::parse(table->rows());
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(again->rows(), table->rows());
  // Characters from both sides of 0x800, so that the direct table (U+00E9, U+0301) and the binary
  // search (U+2019, U+1EA1) are both compared.
  for (const char32_t c : {U'A', U'\u00E9', U'\u0153', U'\u2019', U'\u0301', U'\u1EA1', U'x'}) {
    SCOPED_TRACE(static_cast<std::uint32_t>(c));
    EXPECT_EQ(again->action(c).kind, table->action(c).kind);
    EXPECT_EQ(again->action(c).text, table->action(c).text);
  }
}

TEST(Fold, RowsOfEachKind) {
  const auto table =
      FoldTable::parse("# a comment\n\n0041\ta\n00C0..00C5\ta  # À..Å\n2019\tsplit\n0301\tdrop\n");
  ASSERT_TRUE(table) << table.error();
  // The codes and ranges come back as written, leading zeros included; only comments, blank lines
  // and the spaces before a comment are gone.
  EXPECT_EQ(table->rows(), "0041\ta\n00C0..00C5\ta\n2019\tsplit\n0301\tdrop\n");
  struct Case {
    char32_t c;
    FoldAction::Kind kind;
    std::string_view text;
  };
  // U+00C0 and U+00C5 are the two ends of the range and U+00C6 the first character past it. U+2019
  // and U+1F3B5 go through the search, one meeting its row and the other falling after the last.
  const Case cases[] = {
      {U'A', FoldAction::Kind::Replace, "a"},      {U'\u00C0', FoldAction::Kind::Replace, "a"},
      {U'\u00C5', FoldAction::Kind::Replace, "a"}, {U'\u00C6', FoldAction::Kind::Keep, ""},
      {U'\u2019', FoldAction::Kind::Split, ""},    {U'\u0301', FoldAction::Kind::Drop, ""},
      {U'\U0001F3B5', FoldAction::Kind::Keep, ""}, {U'b', FoldAction::Kind::Keep, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<std::uint32_t>(c.c));
    EXPECT_EQ(table->action(c.c).kind, c.kind);
    EXPECT_EQ(table->action(c.c).text, c.text);
  }
}

// In the overlapping case the later line starts lower, so the clash shows only if the rows are
// sorted before they are compared.
TEST(Fold, RefusesWhatIsNoRow) {
  const char* const bad[] = {
      "0041 a\n",                         // no tab
      "00G1\ta\n",                        // not hex
      "0042..0041\tsplit\n",              // backwards
      "0041\tA\n",                        // a replacement that folding would change again
      "0041\ta b\n",                      // nor a space in one
      "0041\tsplit\n0030..0045\tdrop\n",  // overlapping
      "110000\tsplit\n",                  // past the last code point
  };
  for (const char* text : bad) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(FoldTable::parse(text));
  }
}

TEST(Fold, IllFormedBytesSeparateWords) {
  // E9 alone is no UTF-8 sequence and splits, as does the space after it, yet no empty word comes
  // between. C3 A8 is well formed and folds to "e".
  EXPECT_EQ(folded_words("caf\xE9 cr\xC3\xA8me"), (std::vector<std::string>{"caf", "creme"}));
  // A lead byte cut off by the end of the text is a separator too.
  EXPECT_EQ(folded_words("a\xC3"), (std::vector<std::string>{"a"}));
}

}  // namespace
}  // namespace search
