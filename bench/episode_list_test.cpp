// SPDX-License-Identifier: GPL-3.0-or-later
// The engine benchmark's two sides write the same bytes: the site's episode list as the engine
// renders it from the compiled-in templates, and its hand-written twin. A template change that
// the twin does not follow fails here, not only as a row missing from the benchmark's table.
#include "episode_list.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace episode_list {
namespace {

std::size_t count(std::string_view text, std::string_view part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string_view::npos;
       at = text.find(part, at + part.size())) {
    ++n;
  }
  return n;
}

TEST(EpisodeList, TheHandWrittenListWritesTheEnginesBytes) {
  struct Case {
    const char* name;
    Station station;
    bool show_all_items;
    std::size_t tiles;
  };
  const Case cases[] = {
      {"the home page's list stops at its limit", {3, 8, "5", false}, false, 5},
      {"the episode index shows every tile", {3, 8, "5", false}, true, 24},
      {"a limit past the end of the list", {2, 3, "10", false}, false, 6},
      {"a limit of zero leaves the list empty", {2, 3, "0", false}, false, 0},
      {"names and titles that every escape changes", {7, 12, "1000", true}, false, 84},
      {"the benchmark's page", benchmark_station(), false, 50000},
  };
  const auto engine = Engine::make();
  ASSERT_TRUE(engine) << engine.error().to_string();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const tmpl::Value data = make_station(c.station);
    const auto rendered = engine->render(data, c.show_all_items);
    ASSERT_TRUE(rendered) << rendered.error().to_string();
    const std::string hand = hand_written(data, c.show_all_items);
    EXPECT_EQ(first_difference(*rendered, hand), "");
    EXPECT_EQ(count(hand, "<div class=\"single_serie\">"), c.tiles);
  }
}

// The comparison above only means something if the stations take every road of the tile and
// give the escapes something to do.
TEST(EpisodeList, TheStationsTakeEveryRoadOfTheTile) {
  const auto engine = Engine::make();
  ASSERT_TRUE(engine) << engine.error().to_string();
  const auto page = engine->render(make_station({7, 12, "1000", true}), false);
  ASSERT_TRUE(page) << page.error().to_string();
  const struct {
    const char* road;
    const char* text;
  } roads[] = {
      {"a date", "<p>Le 3 mai 2024 dans <a"},
      {"no date, or the empty one", "<p>Dans <a"},
      {"a photo", "/webpL/photo-"},
      {"no photo, or the empty one", "/img/earth.svg\" alt=\"image par défaut\">"},
      {"audio", "<audio controls=\"controls\""},
      {"an address escape", "%2520%231%3Fx=y"},
      {"a script escape of a quote, escaped for HTML", "l\\&#x27;été \\&quot;en direct\\&quot;"},
      {"a script escape of U+2028", "\\u2028ligne"},
  };
  for (const auto& r : roads) {
    EXPECT_NE(page->find(r.text), std::string::npos) << r.road;
  }
  EXPECT_LT(count(*page, "<audio"), count(*page, "<div class=\"single_serie\">"))
      << "no tile without audio";
}

}  // namespace
}  // namespace episode_list
