// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The site's list of episode tiles, last_episodes.html with single_episode.html as compiled into
// the program, beside a hand-written function that writes the same bytes from the same `data`.
// The engine benchmark times both; a test of the suite checks that they still agree, so that the
// ratio always compares like with like.

#include <string>
#include <string_view>
#include <tl/expected.hpp>

#include "tmpl/environment.h"
#include "tmpl/error.h"
#include "tmpl/value.h"

namespace episode_list {

/// What make_station() builds.
struct Station {
  int series = 1;
  int episodes_per_serie = 1;
  /// data.config.LastEpisodesInHome: how many tiles the home page shows.
  std::string home_limit = "3";
  /// Series and episode names with every byte that an address, a script string or HTML must
  /// escape (space, %, #, ?, quotes, backslash, <, &, /, accents, U+2028), instead of plain ones.
  bool odd_names = false;
};

/// The station the benchmark renders: 50,500 episodes, of which the home page list shows 50,000
/// before its `break`.
Station benchmark_station();

/// The `data` value that the episode tiles read, shaped as the program makes it: every series'
/// `fic` and `episodes`, `episodes_by_date` newest first, the configuration and the prefixes.
/// Episodes take every road of the tile: with and without a date, a photo, an audio file.
tmpl::Value make_station(const Station& station);

/// The compiled-in templates, registered as the program registers them.
class Engine {
 public:
  /// Fails when the compiled-in set does not register.
  [[nodiscard]] static tl::expected<Engine, tmpl::Error> make();

  /// last_episodes.html against `data`: the home page's list, or with `show_all_items` set, the
  /// whole list as the episode index shows it. `data` must outlive the call only.
  [[nodiscard]] tl::expected<std::string, tmpl::Error> render(const tmpl::Value& data,
                                                              bool show_all_items) const;

 private:
  Engine() = default;
  tmpl::Environment env_;
};

/// The same list written by hand, as a person would: the prefixes escaped once, each name
/// escaped once for all the places that show it. Throws std::invalid_argument when `data` lacks
/// a value the tiles need (the engine would fail to render it).
std::string hand_written(const tmpl::Value& data, bool show_all_items);

/// "" when the two texts are equal; otherwise the first byte where they differ and some bytes of
/// each from a little before it.
std::string first_difference(std::string_view engine, std::string_view hand);

}  // namespace episode_list
