#pragma once

#include <string>
#include <string_view>
#include <tl/expected.hpp>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

#include "tavu_helpers/args.h"
#include "tavu_helpers/fic.h"
#include "tavu_helpers/program_grid.h"
#include "tavu_helpers/read_ahead.h"

namespace tavu {

/// The options as the catalogue and each series hold them.
struct Tavu {
  Args args;
};

/// One series: its own fic (with `EpisodeNumber` once loaded) and its episodes by listed name.
struct Serie {
  Tavu tavu;
  std::string filename;  ///< the series key, as listed in "PodcastsStatiques"
  Fic fic;
  std::unordered_map<std::string, Fic> episodes;
  std::string last_episode_time = "0";
};

/// The soundbase catalogue: everything the site is built from.
struct DataManager {
  Tavu tavu;
  std::unordered_map<std::string, Serie> series;
  /// (series key, last episode time), latest first.
  std::vector<std::pair<std::string, std::string>> series_by_last_episode;
  /// (series key, episode key, Creation), latest first.
  std::vector<std::tuple<std::string, std::string, std::string>> episodes_by_date;
  std::unordered_map<std::string, Fic> pages;
  Fic config;
  ProgramTable program_table;

  /// An empty catalogue holding its own copy of the options.
  explicit DataManager(Args args);

  /// Reads the soundbase below `tavu.args.soundbase_path`: the series index, each series and its
  /// episodes, the site configuration, the custom pages and the programme grid, in walk_load's
  /// order, then ranks. Ends at the first failing read with its error (FicError) or with a Stop;
  /// call once. With `ahead`, the fics it read ahead are taken from it, in the same order.
  [[nodiscard]] tl::expected<void, LoadError> load(const NoticeSink& notice,
                                                   ReadAhead* ahead = nullptr);
  /// As load above, each fic read through `read`.
  [[nodiscard]] tl::expected<void, LoadError> load(const FicReader& read);
};

/// The names of a list value, cut at every single space; empty entries are dropped unless
/// `keep_empty`.
std::vector<std::string_view> split_names(std::string_view list, bool keep_empty);

}  // namespace tavu
