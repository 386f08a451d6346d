// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <string_view>
#include <tl/expected.hpp>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

#include "tavu_helpers/args.h"
#include "tavu_helpers/fault.h"
#include "tavu_helpers/fic.h"
#include "tavu_helpers/program_grid.h"
#include "tavu_helpers/read_ahead.h"
#include "util/failure_policy.h"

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

/// How a load goes on past what it cannot read.
struct LoadOptions {
  /// A series, an episode, a custom page or a programme slot that cannot be read (an episode
  /// without Creation too) is left out, as if no list named it, instead of ending the load. The
  /// series index and the site configuration still end it.
  util::OnFailure on_unreadable = util::OnFailure::Stop;
};

/// Something a keep-going build leaves out of the site, and why.
struct LeftOut {
  FicPlace place;     ///< a Serie, an Episode, a Page or a Slot
  std::string why{};  ///< in plain words, naming the fic at fault (fault.h)
  /// For a series: the keys of the episodes that go with it, when known (they are not when its
  /// own fic could not be read).
  std::vector<std::string> episodes{};
  bool episodes_known = true;

  friend bool operator==(const LeftOut&, const LeftOut&) = default;
};

/// A list that holds an empty name.
struct EmptyName {
  std::string listing;       ///< as listing_of names it: "fic/s.fic's Episodes"
  bool read_as_fic = false;  ///< Pages reads it, as the fic fic.fic; the other lists skip it

  friend bool operator==(const EmptyName&, const EmptyName&) = default;
};

/// A value of a fic the load read that a second separator cut.
struct CutLine {
  FicPlace place;
  CutValue cut;

  friend bool operator==(const CutLine&, const CutLine&) = default;
};

/// What a load met besides the catalogue it built, in the order of the walk.
struct LoadReport {
  std::vector<LeftOut> left_out;  ///< with keep-going only
  std::vector<EmptyName> empty_names;
  std::vector<CutLine> cut_values;
};

/// How a load ended when it could not go on: the error, whose line the driver prints first
/// (error_line), and what it means in plain words, naming the fic at fault and what lists it.
struct LoadFailure {
  LoadError error;
  std::string explanation;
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
  /// order, then ranks. Ends at the first failing read with its error (FicError) or with a Stop,
  /// unless `options` lets it leave the item out; call once. With `ahead`, the fics it read ahead
  /// are taken from it, in the same order.
  [[nodiscard]] tl::expected<LoadReport, LoadFailure> load(const NoticeSink& notice,
                                                           ReadAhead* ahead = nullptr,
                                                           LoadOptions options = {});
  /// As load above, each fic read through `read`.
  [[nodiscard]] tl::expected<LoadReport, LoadFailure> load(const FicReader& read,
                                                           LoadOptions options = {});

  /// Takes the series, episodes and pages of `items` out of a loaded catalogue, then counts and
  /// ranks again: the catalogue is the one a soundbase whose lists never named them would give.
  void leave_out(const std::vector<LeftOut>& items);
};

/// The error line of a failed load, as error_line gives it for its error.
std::string error_line(const LoadFailure& failure);

/// The names of a list value, cut at every single space; empty entries are dropped unless
/// `keep_empty`.
std::vector<std::string_view> split_names(std::string_view list, bool keep_empty);

}  // namespace tavu
