// SPDX-License-Identifier: GPL-3.0-or-later
#include "search/postings.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace search {
namespace {

// Counts from `from` up to but not including `to`: every(0, 12, 1) ends at 11 and every(1, 2, 1)
// holds only 1. The result is ascending, as posting_list needs. A step of 0 would not end, and
// `to` must leave room for one more step in 32 bits, or `e` wraps round.
std::vector<std::uint32_t> every(std::uint32_t from, std::uint32_t to, std::uint32_t step) {
  std::vector<std::uint32_t> list;
  for (std::uint32_t e = from; e < to; e += step) {
    list.push_back(e);
  }
  return list;
}

// The bytes the page's script reads: a change here is a change of the index's format.
TEST(Postings, ListsHaveTheirKnownBytesAndReadBack) {
  struct Case {
    const char* name;
    std::vector<std::uint32_t> episodes;
    std::string list;
  };
  // The gap form traced for {100, 200, 300}: the first number is 100 = 3 * 32 + 4, so the low
  // digit is 4 + 32 = 36, "k", then 3, "D"; the next two are 99 each, "jD". The last two cases sit
  // on either side of the choice of form: eight gap digits against "~" and seven bitmap digits is
  // a tie, which gaps win; one more episode makes nine against eight, and the bitmap wins.
  const Case cases[] = {
      {"empty", {}, ""},
      {"a single first episode", {0}, "A"},
      {"a single later episode", {7}, "H"},
      {"the largest gap of one digit", {31}, "f"},
      {"the smallest gap of two digits", {32}, "gB"},
      {"sparse: gaps less one", {100, 200, 300}, "kDjDjD"},
      {"large numbers", {5, 1000, 70000, 4000000}, "FifnsjCv893D"},
      {"the largest number", {4294967295u}, "______D"},
      {"the first and the largest", {0, 4294967295u}, "A-_____D"},
      {"dense: a bitmap", every(0, 12, 1), "~__"},
      {"every other one: a bitmap", every(0, 60, 2), "~VVVVVVVVVV"},
      {"a bitmap no shorter: gaps", every(0, 48, 6), "AFFFFFFF"},
      {"as long as its bitmap and mark: gaps", {0, 1, 6, 12, 18, 24, 30, 36}, "AAEFFFFF"},
      {"a digit shorter as a bitmap", {0, 1, 2, 6, 12, 18, 24, 30, 36}, "~HBBBBBB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(posting_list(c.episodes), c.list);
    // Reads the literal rather than what posting_list just returned, so a mistake shared by writer
    // and reader still shows.
    const auto back = decode_posting_list(c.list);
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(*back, c.episodes);
  }
}

TEST(Postings, ListsOfEveryShapeRoundTrip) {
  // Both forms and the top of the range: the run of 1000 is a bitmap, the steps of 7 take one
  // digit each, those of 64 and 997 take two, and the numbers above 4000000000 would not fit a
  // signed 32-bit integer.
  const std::vector<std::uint32_t> lists[] = {every(0, 1000, 1),
                                              every(3, 5000, 7),
                                              every(0, 100000, 997),
                                              every(1, 2, 1),
                                              {4000000000u, 4100000000u, 4294967294u, 4294967295u},
                                              every(63, 64 * 64, 64)};
  for (const auto& episodes : lists) {
    SCOPED_TRACE(posting_list(episodes));
    // value() throws when the list does not read back, which fails the test too; the trace above
    // then shows the encoded text.
    EXPECT_EQ(decode_posting_list(posting_list(episodes)).value(), episodes);
  }
}

TEST(Postings, TextsThatAreNoListAreErrors) {
  struct Case {
    const char* list;
    const char* error;
  };
  // "h" is 33 and "g" is 32: both have the bit that promises another digit, so a list ending in
  // one is cut. In "gggggggB" the shift has reached 35 when "B" comes, past the 30 allowed. "~"
  // marks a bitmap only in first place; after that it is a byte like any other that is no digit.
  const Case cases[] = {
      {"!", "not a list: !"},
      {"A B", "not a list: A B"},
      {"h", "a list cut in a number: h"},
      {"AAg", "a list cut in a number: AAg"},
      // Eight digits: more than any 32-bit number takes.
      {"gggggggB", "not a list: gggggggB"},
      {"~ab*", "not a digit: *"},
      {"~~", "not a digit: ~"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.list);
    const auto read = decode_posting_list(c.list);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error(), c.error);
  }
}

TEST(Postings, ForEachPostingGivesTheEpisodesBeforeAFault) {
  std::vector<std::uint32_t> seen;
  // "A" gives episode 0; "B" is a gap of 1, so the next is 0 + 1 + 1 = 2; "!" then ends the
  // reading with both already handed over.
  const auto read = for_each_posting("AB!", [&](std::uint32_t e) { seen.push_back(e); });
  EXPECT_FALSE(read);
  EXPECT_EQ(seen, (std::vector<std::uint32_t>{0, 2}));
}

TEST(Postings, LinesLeaveOutTheEmptyListsAtTheEnd) {
  struct Case {
    const char* name;
    Postings postings;
    std::string line;
  };
  // A list's field is told by its position alone, so "only the rest" keeps the tabs of the two
  // empty lists before it. In the last case 33 = 1 * 32 + 1 is written "hB".
  const Case cases[] = {
      {"no episodes", {}, "mot\n"},
      {"only the title", {{{0, 1}, {}, {}}}, "mot\tAA\n"},
      {"only the rest", {{{}, {}, {3}}}, "mot\t\t\tD\n"},
      {"every field", {{{0}, {2}, {33}}}, "mot\tA\tC\thB\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Text already in `out` must survive, as lines are appended to one string.
    std::string out = "before\n";
    append_posting_line(out, "mot", c.postings);
    EXPECT_EQ(out, "before\n" + c.line);
    const auto words = decode_shard(c.line);
    ASSERT_TRUE(words) << words.error();
    ASSERT_EQ(words->size(), 1u);
    EXPECT_EQ(words->at("mot"), c.postings);
  }
}

TEST(Postings, SplitLineCountsItsLists) {
  const PostingLine plain = split_posting_line("mot");
  EXPECT_EQ(plain.word, "mot");
  EXPECT_EQ(plain.count, 0u);
  // A tab at the end still begins a list, an empty one: it is counted, unlike a list that is left
  // out.
  const PostingLine two = split_posting_line("mot\tA\t");
  EXPECT_EQ(two.count, 2u);
  EXPECT_EQ(two.lists[0], "A");
  EXPECT_EQ(two.lists[1], "");
  EXPECT_FALSE(two.more);
  EXPECT_TRUE(split_posting_line("mot\tA\tB\tC\tD").more);
}

TEST(Postings, ShardsThatAreNoneAreErrorsNamingTheLine) {
  struct Case {
    const char* bytes;
    const char* error;
  };
  // Lines count from 1. A word without its line feed is refused even when its lists are good, so a
  // file cut short is noticed; a missing word and a repeated one share a message.
  const Case cases[] = {
      {"ab\tA\nac\tA", "line 2 has no end"},
      {"ab\tA\tA\tA\tA\n", "line 1 has too many lists"},
      {"ab\tA\nac\t!\n", "line 2: not a list: !"},
      {"\tA\n", "line 1: no word, or one again"},
      {"ab\tA\nab\tB\n", "line 2: no word, or one again"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    const auto words = decode_shard(c.bytes);
    ASSERT_FALSE(words);
    EXPECT_EQ(words.error(), c.error);
  }
  EXPECT_EQ(decode_shard("")->size(), 0u);
}

}  // namespace
}  // namespace search
