// SPDX-License-Identifier: GPL-3.0-or-later
// The bytes of a small index, recorded with the kFormat they were written under: a change to the
// index's bytes must come with a new kFormat, or a rebuild would take back an index of the older
// form as if it were current.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <deque>
#include <functional>
#include <iterator>
#include <span>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "search/digest.h"
#include "search/index.h"

namespace search {
namespace {

// Printed by the test when the bytes differ: paste its lines here once kFormat is bumped.
constexpr std::string_view kRecordedFormat = "search index 3.1";
struct Recorded {
  const char* name;
  // Hash of the file's bytes. The other names already carry it, but index.json keeps its name, so
  // there only this value shows a change.
  const char* token;
};
// In the order build_index writes them, since the test compares place by place. Shards are sorted
// by the bytes of their prefix, not by file name, so _3a9__3bc_ comes after vo.
constexpr Recorded kRecorded[] = {
    {"e0.7548f36d966e6c6e.json", "7548f36d966e6c6e"},
    {"e1.a2143cc6a1710eb8.json", "a2143cc6a1710eb8"},
    {"e2.eb4627b90bc3b9da.json", "eb4627b90bc3b9da"},
    {"05.1afd76923611beab.txt", "1afd76923611beab"},
    {"10.87a5501043b7e568.txt", "87a5501043b7e568"},
    {"13.310753f3b1cd4c76.txt", "310753f3b1cd4c76"},
    {"16.9df23a1b67c221c4.txt", "9df23a1b67c221c4"},
    {"19.e076557e531608a8.txt", "e076557e531608a8"},
    {"20.caf31629d5d675c6.txt", "caf31629d5d675c6"},
    {"ci.2f3e162c6146725b.txt", "2f3e162c6146725b"},
    {"cl.c857929bc9158213.txt", "c857929bc9158213"},
    {"du.eafef4a0ad903b74.txt", "eafef4a0ad903b74"},
    {"es.2b7a8c57017fa719.txt", "2b7a8c57017fa719"},
    {"et.c66ce8ecb929f3fd.txt", "c66ce8ecb929f3fd"},
    {"ja.109e42558c84557d.txt", "109e42558c84557d"},
    {"le.172c65379af570a3.txt", "172c65379af570a3"},
    {"ma.084c272f5ce9c691.txt", "084c272f5ce9c691"},
    {"mo.ca6732b840cf4f8c.txt", "ca6732b840cf4f8c"},
    {"mo-mot12.e247edd43bb171e7.txt", "e247edd43bb171e7"},
    {"mo-mot16.931d27f97d990f80.txt", "931d27f97d990f80"},
    {"mo-mot23.636c43f958777d82.txt", "636c43f958777d82"},
    {"mo-mot7.7893ec19c760c449.txt", "7893ec19c760c449"},
    {"qu.9353638dea791856.txt", "9353638dea791856"},
    {"ra.f98480318ba903db.txt", "f98480318ba903db"},
    {"ra-rare5.45d7848e9d3b84da.txt", "45d7848e9d3b84da"},
    {"ra-rare9.3314bdbebcd4181e.txt", "3314bdbebcd4181e"},
    {"so.6aaf5b4ad05b4e41.txt", "6aaf5b4ad05b4e41"},
    {"un.875e4cd4aa04294a.txt", "875e4cd4aa04294a"},
    {"vo.59bf3bf428d85ddc.txt", "59bf3bf428d85ddc"},
    {"_3a9__3bc_.64c2e828d021a58d.txt", "64c2e828d021a58d"},
    {"_65e5__672c_.62635b57099cde65.txt", "62635b57099cde65"},
    {"u-mo.d4d6a85e87e6fca4.txt", "d4d6a85e87e6fca4"},
    {"u-mot.ca6f9eb4e5941474.txt", "ca6f9eb4e5941474"},
    {"u-mot1.b8d63310a9ada431.txt", "b8d63310a9ada431"},
    {"u-ra.6bb6cf2a656f53b0.txt", "6bb6cf2a656f53b0"},
    {"u-rar.f8742ad55dc31e81.txt", "f8742ad55dc31e81"},
    {"u-rare.d2f164bc20ffb4d9.txt", "d2f164bc20ffb4d9"},
    {"index.json", "505db30eabed37fe"},
};

// Returns only when every body has run, which build_index counts on: its merging round reads the
// terms the round before it stored. On one thread, a single thread_local TermCollector serves all
// the episodes.
void in_order(std::size_t n, const std::function<void(std::size_t)>& body) {
  for (std::size_t i = 0; i < n; ++i) {
    body(i);
  }
}

// A station with a bit of everything the index writes: several chunks, series shown and listed,
// pictures and audio, dense and sparse lists, parts, unions, characters beyond ASCII in words and
// shard names, and texts that need escaping.
struct GoldenStation {
  // Owns strings the episodes view. A deque keeps its elements in place as it grows at the end,
  // where a vector could move short strings and leave earlier views dangling.
  std::deque<std::string> texts;
  std::vector<std::string_view> serie_titles;
  std::vector<Episode> episodes;
  std::vector<std::string> descriptions;

  GoldenStation() {
    const std::string_view series[] = {"Le Club Jazz", "Voix du quartier", "Ωμέγα & <Cie>"};
    for (std::size_t i = 0; i < 12; ++i) {
      Episode e;
      e.filename = texts.emplace_back("episode-" + std::to_string(i));
      // Some words fall under two fields: mot1 is in the titles of episodes 1 and 10 (10 % 9 = 1)
      // and in the descriptions of 1, 4, 7 and 10, so its line has 1 and 10 as title, 4 and 7 as
      // the rest.
      e.title = texts.emplace_back(i % 4 == 0 ? "Matinale du " + std::to_string(i)
                                              : "Mot" + std::to_string(i % 9) + " été");
      e.date = i % 3 == 0
                   ? std::string_view(texts.emplace_back(std::to_string(10 + i) + "/05/2024"))
                   : std::string_view();
      e.photo = i % 5 == 0 ? std::string_view(texts.emplace_back("photo-" + std::to_string(i)))
                           : std::string_view();
      e.audio = i % 2 == 1;
      // Each chunk numbers its series by first appearance: the second chunk begins at episode 5,
      // so serie-2 is number 0 there.
      e.serie_filename = texts.emplace_back("serie-" + std::to_string(i % 3));
      e.serie_title = series[i % 3];
      episodes.push_back(e);
      std::string text = "<p>Un soir &agrave; l&rsquo;Estaque, \"quote\" \u2028 ";
      for (std::size_t w = 0; w < 24; ++w) {
        // Eight words per episode, each word in four episodes three apart: mot5 is in 2, 5, 8 and
        // 11.
        if (w % 3 == i % 3) {
          text += "mot" + std::to_string(w) + " ";
        }
      }
      descriptions.push_back(text + "日本語 rare" + std::to_string(i) + "</p>");
    }
    for (const Episode& e : episodes) {
      serie_titles.push_back(e.serie_title);
    }
    // Only once serie_titles is full: a push_back that reallocates would invalidate spans already
    // taken.
    for (std::size_t i = 0; i < episodes.size(); ++i) {
      episodes[i].serie_titles = std::span<const std::string_view>(serie_titles).subspan(i, 1);
    }
  }

  std::vector<File> index() const {
    IndexLimits limits;
    // Twelve episodes give chunks of 5, 5 and 2.
    limits.chunk_episodes = 5;
    // Small enough to cut shard mo into five parts. Two later parts start with mot1 (mot12,
    // mot16); with the part where a query begins that makes three, above kUnionParts, hence
    // u-mot1. For mot2 only mot23 counts, two parts in all, hence no union.
    limits.part_bytes = 120;
    limits.builder = "golden 1";
    return build_index(
        episodes, [this](std::size_t i) { return descriptions[i]; }, in_order, limits);
  }
};

// The lines to paste into kRecorded.
std::string recording(const std::vector<File>& files) {
  std::ostringstream out;
  for (const File& f : files) {
    // The token is computed from the bytes, not cut from the name, so that index.json gets one
    // too.
    out << "    {\"" << f.name << "\", \"" << token(f.bytes) << "\"},\n";
  }
  return out.str();
}

TEST(IndexGolden, TheBytesChangeOnlyWithTheFormat) {
  const std::vector<File> files = GoldenStation().index();
  // Fatal, so that bytes of one format are not compared with a recording of another.
  ASSERT_EQ(kFormat, kRecordedFormat)
      << "kFormat changed: re-record this golden with kRecordedFormat = \"" << kFormat
      << "\" and kRecorded =\n"
      << recording(files);
  std::vector<std::string> changed;
  // Runs to the longer list, so missing and extra files count as changed; the bounds are tested
  // before either list is read. One inserted file shifts, and so reports, those after it.
  for (std::size_t k = 0; k < std::max(files.size(), std::size(kRecorded)); ++k) {
    if (k >= files.size() || k >= std::size(kRecorded) || files[k].name != kRecorded[k].name ||
        token(files[k].bytes) != kRecorded[k].token) {
      changed.push_back(k < files.size() ? files[k].name : kRecorded[k].name);
    }
  }
  EXPECT_TRUE(changed.empty())
      << "the index's bytes changed: bump kFormat and re-record this golden (files "
      << ::testing::PrintToString(changed) << "); the new kRecorded =\n"
      << recording(files);
}

}  // namespace
}  // namespace search
