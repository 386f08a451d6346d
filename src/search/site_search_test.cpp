// SPDX-License-Identifier: GPL-3.0-or-later
#include "search/site_search.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "support/files.h"

namespace site {
namespace {

using nlohmann::json;

TEST(SearchEpisodes, TheReverseOfTheSitesEpisodeOrder) {
  // Times that order differently as text and as numbers, ties, a text that reads as no time, an
  // episode in two series and one without a page of its own. The site's indexes list them newest
  // first with Creation compared as text, ties by series key then episode key: e9, none, tie-a,
  // tie-b, e100; the search numbers them the other way round, and shows the highest first.
  const json data = json::parse(R"({"series": {
    "a": {"fic": {"_filename": "a", "Titre": "A"}, "episodes": {
      "e100": {"_filename": "e100", "Creation": "100", "TextePod": "Cent", "Texte": "t100"},
      "e9": {"_filename": "e9", "Creation": "9"},
      "tie-b": {"_filename": "tie-b", "Creation": "50"},
      "tie-a": {"_filename": "tie-a", "Creation": "50"},
      "none": {"_filename": "none", "Creation": "8 mai"},
      "sub/x": {"_filename": "sub/x", "Creation": "1"}}},
    "b": {"fic": {"_filename": "b", "Titre": "B"}, "episodes": {
      "e100": {"_filename": "e100", "Creation": "100", "TextePod": "Cent", "Texte": "t100",
               "Ogg": "ok"}}}}})");
  const SearchEpisodes found = search_episodes(data);
  std::vector<std::string> order;
  std::vector<std::string_view> descriptions;
  for (std::size_t i = 0; i < found.size(); ++i) {
    order.emplace_back(found.episode(i).filename);
    descriptions.push_back(found.description(i));
  }
  EXPECT_EQ(order, (std::vector<std::string>{"e100", "tie-b", "tie-a", "none", "e9"}));
  EXPECT_EQ(descriptions, (std::vector<std::string_view>{"t100", "", "", "", ""}));
  const search::Episode shared = found.episode(0);
  EXPECT_EQ(shared.serie_filename, "b") << "the series whose page of it is written last";
  EXPECT_EQ(std::vector<std::string_view>(shared.serie_titles.begin(), shared.serie_titles.end()),
            (std::vector<std::string_view>{"A", "B"}));
  EXPECT_EQ(found.episode(4).serie_titles.size(), 1u);
  EXPECT_EQ(shared.title, "Cent");
  EXPECT_TRUE(shared.audio);
}

// Whatever the output holds under an index file's name, it is read only when it is a regular file
// within the bound, and never more of it than the bound.
TEST(ReadIndexFile, OnlyARegularFileWithinTheBound) {
  test_support::TempDir dir;
  struct Case {
    const char* name;
    std::function<void(const std::string& path)> make;
    std::size_t most;
    std::optional<std::string> read;
  };
  const auto bytes = [](std::string text) {
    return [text](const std::string& path) { test_support::write_file(path, text); };
  };
  const auto sized = [](off_t size) {
    return [size](const std::string& path) {
      test_support::write_file(path, "");
      ASSERT_EQ(::truncate(path.c_str(), size), 0) << path;
    };
  };
  const Case cases[] = {
      {"at the bound", bytes("0123456789"), 10, "0123456789"},
      {"empty", bytes(""), 10, ""},
      {"a byte over the bound", bytes("0123456789a"), 10, std::nullopt},
      {"64 GB, sparse", sized(off_t{64} << 30), search::kMostIndexFileBytes, std::nullopt},
      {"a directory", [](const std::string& path) { std::filesystem::create_directory(path); }, 10,
       std::nullopt},
      {"a named pipe", [](const std::string& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0); },
       10, std::nullopt},
      {"a link to a file",
       [&dir](const std::string& path) {
         test_support::write_file(dir / "target", "bytes");
         std::filesystem::create_symlink(dir / "target", path);
       },
       10, std::nullopt},
      {"nothing there", [](const std::string&) {}, 10, std::nullopt},
  };
  const int fd = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  for (std::size_t k = 0; k < std::size(cases); ++k) {
    const Case& c = cases[k];
    SCOPED_TRACE(c.name);
    const std::string name = "f" + std::to_string(k) + ".txt";
    c.make(dir / name);
    EXPECT_EQ(read_index_file(fd, name, c.most), c.read);
  }
  ::close(fd);
}

}  // namespace
}  // namespace site
