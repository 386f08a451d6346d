// SPDX-License-Identifier: GPL-3.0-or-later
#include "tavu_helpers/ordering.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace tavu {
namespace {

// Checks the per-series step and then the ranking built on it, using small series made in memory.
// This helper builds a series from pairs of episode key and `Creation`, with the name as its
// filename; a repeated key would overwrite the earlier episode, and so count once. The ranking
// test runs `finish_serie` on its series before `rank_catalogue`, as the ranking needs their last
// episode times.
Serie serie_with(std::string name, std::vector<std::pair<std::string, std::string>> creations) {
  Serie serie;
  serie.filename = std::move(name);
  for (auto& [episode, creation] : creations) {
    serie.episodes[episode] = Fic{{"_filename", episode}, {"Creation", creation}};
  }
  return serie;
}

TEST(FinishSerie, CountAndLastEpisodeTime) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> creations;
    std::string count;
    std::string last;
  };
  // The textual cases turn on the first differing byte: "999999999" beats "1700000000" because '9'
  // is above '1', and "2024-05-01" beats it because '2' is.
  const Case cases[] = {
      {"no episodes", {}, "0", "0"},
      {"one episode", {{"e", "1700000000"}}, "1", "1700000000"},
      {"latest wins",
       {{"a", "1600000000"}, {"b", "1700000000"}, {"c", "1650000000"}},
       "3",
       "1700000000"},
      {"textual: nine digits beat ten",
       {{"a", "999999999"}, {"b", "1700000000"}},
       "2",
       "999999999"},
      {"longer text is later than its prefix", {{"a", "17"}, {"b", "170"}}, "2", "170"},
      {"a calendar date is just text",
       {{"a", "2024-05-01"}, {"b", "1700000000"}},
       "2",
       "2024-05-01"},
      {"empty never becomes the last time", {{"a", ""}}, "1", "0"},
      {"equal to the start keeps it", {{"a", "0"}, {"b", ""}}, "2", "0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Serie serie = serie_with("s", c.creations);
    serie.fic["EpisodeNumber"] = "99";  // a file's own value is replaced
    // A stale value must be overwritten even when there are no episodes to take a time from.
    serie.last_episode_time = "garbage";
    ASSERT_TRUE(finish_serie(serie));
    EXPECT_EQ(serie.fic.at("EpisodeNumber"), c.count);
    EXPECT_EQ(serie.last_episode_time, c.last);
  }
}

TEST(FinishSerie, EpisodeWithoutCreationStops) {
  Serie serie = serie_with("s", {{"ok", "5"}});
  // Two episodes lack `Creation`, and the greater key goes in first, so naming the first one
  // inserted or the last in order would not pass by design.
  serie.episodes["zz"] = Fic{{"_filename", "zz"}};
  serie.episodes["b"] = Fic{{"_filename", "b"}};
  auto done = finish_serie(serie);
  ASSERT_FALSE(done);
  // The exact text first, then which key, episode and series; the least episode key is named.
  EXPECT_EQ(done.error().message,
            "no entry found for key \"Creation\" in episode \"b\" of series \"s\"");
}

TEST(RankCatalogue, LatestFirstWithTiesByKey) {
  DataManager catalogue{Args{}};
  // alpha and beta share the last time "1700000000", and alpha's two episodes share it too, so
  // both the series key and the episode key have to break ties.
  const std::vector<std::pair<std::string, Serie>> series = {
      {"beta", serie_with("beta", {{"b1", "1700000000"}, {"b2", "1600000000"}})},
      {"alpha", serie_with("alpha", {{"a2", "1700000000"}, {"a1", "1700000000"}})},
      {"gamma", serie_with("gamma", {{"g1", "999999999"}, {"g0", ""}})},
      {"empty", serie_with("empty", {})},
      {"delta", serie_with("delta", {{"d1", "1600000000"}})},
  };
  // Bound by value: the list is const, and the copy is what gets finished and moved into the
  // catalogue.
  for (auto [name, serie] : series) {
    ASSERT_TRUE(finish_serie(serie));
    catalogue.series.emplace(name, std::move(serie));
  }
  rank_catalogue(catalogue);

  const std::vector<std::pair<std::string, std::string>> want_series = {
      {"gamma", "999999999"},  {"alpha", "1700000000"}, {"beta", "1700000000"},
      {"delta", "1600000000"}, {"empty", "0"},
  };
  EXPECT_EQ(catalogue.series_by_last_episode, want_series);

  using T = std::tuple<std::string, std::string, std::string>;
  // g0 has an empty `Creation`, which is earlier than any other text, so it comes last although
  // its series ranks first.
  const std::vector<T> want_episodes = {
      T{"gamma", "g1", "999999999"}, T{"alpha", "a1", "1700000000"}, T{"alpha", "a2", "1700000000"},
      T{"beta", "b1", "1700000000"}, T{"beta", "b2", "1600000000"},  T{"delta", "d1", "1600000000"},
      T{"gamma", "g0", ""},
  };
  EXPECT_EQ(catalogue.episodes_by_date, want_episodes);
}

TEST(RankCatalogue, EmptyCatalogueGivesEmptyLists) {
  DataManager catalogue{Args{}};
  rank_catalogue(catalogue);
  EXPECT_TRUE(catalogue.series_by_last_episode.empty());
  EXPECT_TRUE(catalogue.episodes_by_date.empty());
}

}  // namespace
}  // namespace tavu
