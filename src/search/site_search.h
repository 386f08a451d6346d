// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "output/plan.h"
#include "search/index.h"
#include "tavu_helpers/args.h"
#include "util/threads.h"

namespace site {

/// The episodes a search finds, as the index numbers them: one per episode page (an episode
/// listed in two series is one page), numbered in the reverse of the site's episode order
/// (tavu::comes_before, with the series its page shows), so the newest has the highest number.
/// Each shows the series its page shows, the last by key, and matches the titles of all of them.
/// Refers into `data`.
class SearchEpisodes {
 public:
  std::size_t size() const { return pages_.size(); }
  /// Episode i, its texts borrowed from `data`.
  search::Episode episode(std::size_t i) const;
  /// The name of episode i's description snippet (`Texte`), "" for none.
  std::string_view description(std::size_t i) const;

 private:
  friend SearchEpisodes search_episodes(const nlohmann::json& data);
  struct Page {
    const nlohmann::json* episode;
    const nlohmann::json* serie_fic;
    std::uint32_t first_title;  // in titles_
    std::uint32_t titles;
  };
  std::vector<Page> pages_;
  std::vector<std::string_view> titles_;
};

/// The episodes of `data` that have a page of their own (no slash in the key).
SearchEpisodes search_episodes(const nlohmann::json& data);

/// The files of the search index of `data` (search::build_index), each description read from
/// the soundbase of `args` as the episode's page reads it, on `jobs` threads. A snippet that
/// cannot be read counts as none: its page reports it. No files when unwritable_index says so.
std::vector<search::File> search_index(const nlohmann::json& data, const tavu::Args& args,
                                       unsigned jobs);

/// The bytes of the regular file `name` of the open directory `dir_fd`, never through a symbolic
/// link; no value when it is anything else, cannot be read or holds more than `most` bytes, of
/// which it then reads at most `most` + 1.
std::optional<std::string> read_index_file(int dir_fd, const std::string& name, std::size_t most);

/// The warning to print when the output holds a directory where the index's manifest,
/// search/index.json, goes: the index cannot be written, and the run writes none rather than
/// fail. None when it can be written.
std::optional<std::string> unwritable_index(const tavu::Args& args);

/// search_index(data, args, jobs) on a thread of its own, started at once: the pages leave most
/// processors idle while they are written. `data` must outlive the build; the destructor waits.
class SearchIndexBuild {
 public:
  SearchIndexBuild(const nlohmann::json& data, const tavu::Args& args, unsigned jobs);
  SearchIndexBuild(const SearchIndexBuild&) = delete;
  SearchIndexBuild& operator=(const SearchIndexBuild&) = delete;

  /// Waits for the index and hands its files over (once).
  std::vector<search::File> take();
  /// After take(): whether the index is the one the output holds, every file read back and
  /// checked, so that there is nothing to write.
  bool reused() const { return reused_; }

 private:
  std::vector<search::File> files_;
  bool reused_ = false;
  std::optional<util::ThreadGroup> thread_;
};

/// The plan of the search index: search/, then the files of `index` in their order (the
/// manifest last, naming those before it). The plan keeps their bytes. Written after the site's
/// plan: the index is built beside the pages.
SitePlan plan_search(std::vector<search::File> index);

/// The manifest (index.json) of a plan of plan_search, moved into a plan of its own after search/,
/// to be written only once every file it names is: the manifest on disk then never names a file
/// that does not hold its bytes. Its bytes stay with `plan`, which must outlive it. An empty plan
/// when `plan` holds no manifest.
SitePlan take_manifest(SitePlan& plan);

/// What the index.json below the directory `output` names, none when there is none or it cannot
/// be read.
struct PreviousIndex {
  /// Its files (search::named_files): the generation a page loaded before this run may still
  /// fetch from.
  std::vector<std::string> named;
  /// The files of an index.json of the earlier format (search::earlier_format_files), whose
  /// names no later manifest gives.
  std::vector<std::string> earlier;
};
PreviousIndex previous_index(const std::string& output);

/// The warnings of remove_old_index_files, one for each file that could not be removed.
using IndexRemovalWarnings = std::vector<std::string>;

/// Removes from search/ below the directory `output` the regular files named as the index names its
/// files (search::is_index_file_name) that `kept` does not name: the generations before the
/// manifest just written and the one it replaced, which no page can fetch from any more, and the
/// regular files `earlier` names (an index of the earlier format's). Every other file, directory
/// and link stays. A file that cannot be removed costs only its room.
IndexRemovalWarnings remove_old_index_files(const std::string& output,
                                            const std::vector<std::string>& kept,
                                            const std::vector<std::string>& earlier = {});

}  // namespace site
