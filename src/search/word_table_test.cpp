// SPDX-License-Identifier: GPL-3.0-or-later
#include "search/word_table.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace search {
namespace {

struct Word {
  std::uint32_t hash;
  std::string text;
  int count = 0;
};

// A table whose hashes the test chooses, so that words may share one and fill its slots.
template <typename Entries>
struct Counter {
  WordTable<Word, Entries> table;

  // Adds one to the count of `text`, made with hash `hash` if new; whether it was new.
  bool count(std::uint32_t hash, const std::string& text) {
    auto [word, added] = table.find_or_add(
        hash, [&](const Word& w) { return w.text == text; },
        [&] {
          return Word{hash, text};
        });
    ++word.count;
    return added;
  }
};

template <typename Entries>
void counts_words(const char* name) {
  SCOPED_TRACE(name);
  Counter<Entries> c;
  // Distinct words of one hash, of hashes one slot apart, and of hashes that meet once masked.
  const struct {
    std::uint32_t hash;
    const char* text;
  } adds[] = {{7, "a"}, {7, "b"}, {8, "c"}, {7 + 1024, "d"}, {7, "a"}, {8, "c"}, {7, "b"}};
  std::vector<bool> added;
  for (const auto& a : adds) {
    added.push_back(c.count(a.hash, a.text));
  }
  EXPECT_EQ(added, (std::vector<bool>{true, true, true, true, false, false, false}));
  const auto& words = c.table.entries();
  ASSERT_EQ(words.size(), 4u);
  EXPECT_EQ(words[0].text, "a");
  EXPECT_EQ(words[3].text, "d");
  EXPECT_EQ(words[0].count, 2);
  EXPECT_EQ(words[3].count, 1);
}

TEST(WordTable, FindsEachWordWhateverItsHashMeets) {
  counts_words<std::vector<Word>>("vector");
  counts_words<std::deque<Word>>("deque");
}

TEST(WordTable, GrowingKeepsEveryWordFoundAndInItsOrder) {
  Counter<std::deque<Word>> c;
  c.count(0, "w0");
  const Word& first = c.table.entries().front();
  // Many words on few hashes: long runs of taken slots, through several doublings.
  for (int i = 1; i < 5000; ++i) {
    ASSERT_TRUE(c.count(static_cast<std::uint32_t>(i % 37), "w" + std::to_string(i)));
  }
  for (int i = 0; i < 5000; ++i) {
    ASSERT_FALSE(c.count(static_cast<std::uint32_t>(i % 37), "w" + std::to_string(i))) << i;
  }
  EXPECT_EQ(&first, &c.table.entries().front()) << "a deque's entries do not move";
  for (std::size_t i = 0; i < 5000; ++i) {
    EXPECT_EQ(c.table.entries()[i].text, "w" + std::to_string(i));
    EXPECT_EQ(c.table.entries()[i].count, 2);
  }
}

TEST(WordTable, ClearForgetsEveryWord) {
  Counter<std::vector<Word>> c;
  for (int i = 0; i < 3000; ++i) {
    c.count(static_cast<std::uint32_t>(i), "w" + std::to_string(i));
  }
  c.table.clear();
  EXPECT_TRUE(c.table.entries().empty());
  EXPECT_TRUE(c.count(5, "w5"));
  EXPECT_TRUE(c.count(6, "w6"));
  EXPECT_FALSE(c.count(5, "w5"));
  EXPECT_EQ(c.table.entries().size(), 2u);
}

}  // namespace
}  // namespace search
