// SPDX-License-Identifier: GPL-3.0-or-later
#include "search/site_search.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace site {
namespace {

using nlohmann::json;

TEST(SearchEpisodes, OldestFirstByTheTimeCreationReadsAsTiesByKey) {
  // Times that order differently as text and as numbers, ties, a text that reads as no time, an
  // episode in two series and one without a page of its own.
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
  EXPECT_EQ(order, (std::vector<std::string>{"none", "e9", "tie-a", "tie-b", "e100"}));
  EXPECT_EQ(descriptions, (std::vector<std::string_view>{"", "", "", "", "t100"}));
  const search::Episode shared = found.episode(4);
  EXPECT_EQ(shared.serie_filename, "b") << "the series whose page of it is written last";
  EXPECT_EQ(std::vector<std::string_view>(shared.serie_titles.begin(), shared.serie_titles.end()),
            (std::vector<std::string_view>{"A", "B"}));
  EXPECT_EQ(found.episode(0).serie_titles.size(), 1u);
  EXPECT_EQ(shared.title, "Cent");
  EXPECT_TRUE(shared.audio);
}

}  // namespace
}  // namespace site
