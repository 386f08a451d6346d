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
constexpr std::string_view kRecordedFormat = "search index 2.3";
struct Recorded {
  const char* name;
  const char* token;
};
constexpr Recorded kRecorded[] = {
    {"e0.json", "846d2e24"},          {"e1.json", "1561285b"},      {"e2.json", "5d5f19b5"},
    {"05.txt", "1f4f74a3"},           {"10.txt", "ef5d47f6"},       {"13.txt", "d66fc198"},
    {"16.txt", "a6994b3e"},           {"19.txt", "7167a404"},       {"20.txt", "ab2704da"},
    {"ci.txt", "b5701628"},           {"cl.txt", "fd04b00b"},       {"du.txt", "c94122ca"},
    {"es.txt", "acf17fba"},           {"et.txt", "38e757be"},       {"ja.txt", "400aa77a"},
    {"le.txt", "6939941c"},           {"ma.txt", "3188494e"},       {"mo.txt", "f8d2cb65"},
    {"mo-mot12.txt", "85f9c275"},     {"mo-mot16.txt", "6e929535"}, {"mo-mot23.txt", "b0e9a770"},
    {"mo-mot7.txt", "4fdf772d"},      {"qu.txt", "a73c292f"},       {"ra.txt", "ee46ee73"},
    {"ra-rare5.txt", "38bbd991"},     {"ra-rare9.txt", "9f721591"}, {"so.txt", "412b691f"},
    {"un.txt", "52535cf5"},           {"vo.txt", "099541f7"},       {"_3a9__3bc_.txt", "3b605dc1"},
    {"_65e5__672c_.txt", "03bdc18e"}, {"u-mo.txt", "60cb7173"},     {"u-mot.txt", "1e6e3cd5"},
    {"u-mot1.txt", "056eb6bb"},       {"u-ra.txt", "b3f771b3"},     {"u-rar.txt", "2bbb5145"},
    {"u-rare.txt", "23899e90"},       {"index.json", "189f5b6f"},
};

void in_order(std::size_t n, const std::function<void(std::size_t)>& body) {
  for (std::size_t i = 0; i < n; ++i) {
    body(i);
  }
}

// A station with a bit of everything the index writes: several chunks, series shown and listed,
// pictures and audio, dense and sparse lists, parts, unions, characters beyond ASCII in words and
// shard names, and texts that need escaping.
struct GoldenStation {
  std::deque<std::string> texts;
  std::vector<std::string_view> serie_titles;
  std::vector<Episode> episodes;
  std::vector<std::string> descriptions;

  GoldenStation() {
    const std::string_view series[] = {"Le Club Jazz", "Voix du quartier", "Ωμέγα & <Cie>"};
    for (std::size_t i = 0; i < 12; ++i) {
      Episode e;
      e.filename = texts.emplace_back("episode-" + std::to_string(i));
      e.title = texts.emplace_back(i % 4 == 0 ? "Matinale du " + std::to_string(i)
                                              : "Mot" + std::to_string(i % 9) + " été");
      e.date = i % 3 == 0
                   ? std::string_view(texts.emplace_back(std::to_string(10 + i) + "/05/2024"))
                   : std::string_view();
      e.photo = i % 5 == 0 ? std::string_view(texts.emplace_back("photo-" + std::to_string(i)))
                           : std::string_view();
      e.audio = i % 2 == 1;
      e.serie_filename = texts.emplace_back("serie-" + std::to_string(i % 3));
      e.serie_title = series[i % 3];
      episodes.push_back(e);
      std::string text = "<p>Un soir &agrave; l&rsquo;Estaque, \"quote\" \u2028 ";
      for (std::size_t w = 0; w < 24; ++w) {
        if (w % 3 == i % 3) {
          text += "mot" + std::to_string(w) + " ";
        }
      }
      descriptions.push_back(text + "日本語 rare" + std::to_string(i) + "</p>");
    }
    for (const Episode& e : episodes) {
      serie_titles.push_back(e.serie_title);
    }
    for (std::size_t i = 0; i < episodes.size(); ++i) {
      episodes[i].serie_titles = std::span<const std::string_view>(serie_titles).subspan(i, 1);
    }
  }

  std::vector<File> index() const {
    IndexLimits limits;
    limits.chunk_episodes = 5;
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
    out << "    {\"" << f.name << "\", \"" << token(f.bytes) << "\"},\n";
  }
  return out.str();
}

TEST(IndexGolden, TheBytesChangeOnlyWithTheFormat) {
  const std::vector<File> files = GoldenStation().index();
  ASSERT_EQ(kFormat, kRecordedFormat)
      << "kFormat changed: re-record this golden with kRecordedFormat = \"" << kFormat
      << "\" and kRecorded =\n"
      << recording(files);
  std::vector<std::string> changed;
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
