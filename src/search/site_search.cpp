// SPDX-License-Identifier: GPL-3.0-or-later
#include "search/site_search.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <unordered_set>

#include "layout/page_kinds.h"
#include "search/manifest.h"
#include "tavu_helpers/episode_order.h"
#include "tavu_helpers/json_value.h"
#include "tavu_helpers/snippets.h"
#include "util/dates.h"
#include "util/dir.h"
#include "util/file_range.h"
#include "util/fs.h"
#include "util/threads.h"
#include "util/version.h"

namespace site {
using tavu::object_at;
using tavu::text_at;
namespace {

using nlohmann::json;

// The name of the index's manifest below search/.
constexpr std::string_view kManifest = "index.json";

// The output's path with a slash, as messages put it before a path below it.
std::string output_prefix(const std::string& output) {
  std::string path = output;
  // "out" becomes "out/" and "out/" stays as it is. An empty path stays empty, since a slash would
  // turn it into the root.
  if (!path.empty() && path.back() != '/') {
    path += '/';
  }
  return path;
}

// search/ below the output, never through a link; none when it is not there.
std::optional<util::Dir> open_search_directory(const std::string& path) {
  // A missing directory and one that cannot be opened give the same empty result here and below,
  // so callers treat both as no index.
  auto output = util::Dir::open(path);
  if (!output) {
    return std::nullopt;
  }
  auto search = output->open_below(page_directory(PageKind::SearchFile));
  if (!search) {
    return std::nullopt;
  }
  return std::move(*search);
}

}  // namespace

std::optional<std::string> read_index_file(int dir_fd, const std::string& name, std::size_t most) {
  // The reason of a failure is dropped: search_index answers it by building anew, previous_index
  // by naming no files.
  auto bytes = util::read_regular_file_at(dir_fd, name, most);
  return bytes ? std::optional<std::string>(std::move(*bytes)) : std::nullopt;
}

std::optional<std::string> unwritable_index(const tavu::Args& args) {
  const std::optional<util::Dir> search = open_search_directory(args.output);
  if (!search) {
    return std::nullopt;
  }
  const auto type = util::entry_type(search->fd(), kManifest);
  // Only a directory blocks the manifest. Nothing there, a type that cannot be read or any other
  // kind of entry gives no warning, and the run goes on.
  if (!type || *type != util::EntryType::Directory) {
    return std::nullopt;
  }
  return "Warning: " + output_prefix(args.output) +
         std::string(page_directory(PageKind::SearchFile)) + "/" + std::string(kManifest) +
         " is a directory: the site's search has no index until it is removed";
}

SearchEpisodes search_episodes(const json& data) {
  // Points to keys and values held in `data` rather than copying them, so `data` must stay alive
  // and unchanged.
  struct Found {
    const std::string* key;
    const json* episode;
    const std::string* serie_key;  // of the last series listing it: its page's
    const json* serie_fic;
    std::vector<std::string_view> serie_titles;
  };
  // Series by key, as the plan writes them: the page of an episode listed twice is the last one.
  std::map<std::string_view, Found> pages;
  for (const auto& [serie_key, serie] : object_at(data, "series").items()) {
    const json& fic = object_at(serie, "fic");
    for (const auto& [episode_key, episode] : object_at(serie, "episodes").items()) {
      if (!writable_key(episode_key)) {
        continue;
      }
      Found& page = pages[episode_key];
      // Overwritten by each later series that lists the episode, so the last by key remains, while
      // the titles below add up. An episode in series "a" and "b" ends with serie_key "b" and the
      // titles of both.
      page.key = &episode_key;
      page.episode = &episode;
      page.serie_key = &serie_key;
      page.serie_fic = &fic;
      page.serie_titles.push_back(text_at(fic, "Titre"));
    }
  }
  // Pointers into the map, whose nodes do not move: sorting swaps pointers, not whole entries with
  // their title lists.
  std::vector<Found*> order;
  order.reserve(pages.size());
  for (auto& [key, page] : pages) {
    order.push_back(&page);
  }
  // The site's order, reversed: the newest has the highest number.
  std::sort(order.begin(), order.end(), [](const Found* a, const Found* b) {
    // The reversal comes from passing `b` before `a`. Negating comes_before(a, b) instead would
    // call equal elements less than each other, which std::sort does not allow. Equal Creation
    // texts fall back on the series key, then the episode key, so the numbering is the same on
    // each run.
    return tavu::comes_before({text_at(*b->episode, "Creation"), *b->serie_key, *b->key},
                              {text_at(*a->episode, "Creation"), *a->serie_key, *a->key});
  });
  SearchEpisodes found;
  found.pages_.reserve(order.size());
  for (const Found* page : order) {
    // first_title is the size of titles_ before this page's titles are added, so the insert must
    // come after. If page 0 has two titles, it gets first_title 0 and titles 2, and page 1 starts
    // at 2. Positions stay right when titles_ grows and moves its storage, where pointers would
    // not.
    found.pages_.push_back(SearchEpisodes::Page{
        page->episode, page->serie_fic, static_cast<std::uint32_t>(found.titles_.size()),
        static_cast<std::uint32_t>(page->serie_titles.size())});
    found.titles_.insert(found.titles_.end(), page->serie_titles.begin(), page->serie_titles.end());
  }
  return found;
}

search::Episode SearchEpisodes::episode(std::size_t i) const {
  // Not checked: `i` must be below size().
  const Page& page = pages_[i];
  const json& e = *page.episode;
  search::Episode episode;
  episode.filename = text_at(e, "_filename");
  episode.title = text_at(e, "TextePod");
  episode.date = text_at(e, "Date");
  episode.photo = text_at(e, "PhotoPod");
  // Only the exact text "ok" counts as audio.
  episode.audio = text_at(e, "Ogg") == "ok";
  episode.serie_filename = text_at(*page.serie_fic, "_filename");
  episode.serie_title = text_at(*page.serie_fic, "Titre");
  // A view of this page's stretch of titles_, so the returned episode must not outlive this
  // SearchEpisodes, even while `data` lives on.
  episode.serie_titles =
      std::span<const std::string_view>(titles_).subspan(page.first_title, page.titles);
  return episode;
}

std::string_view SearchEpisodes::description(std::size_t i) const {
  return text_at(*pages_[i].episode, "Texte");
}

std::vector<search::File> search_index(const json& data, const tavu::Args& args, unsigned jobs,
                                       bool& reused) {
  // Checked before any work, as an index that cannot be written is not worth reading descriptions
  // for. `reused` stays as the caller set it.
  if (unwritable_index(args)) {
    return {};
  }
  // The functions below hold `found` by reference, so it has to live until reuse_index and
  // build_index have returned.
  const SearchEpisodes found = search_episodes(data);
  const auto episode_at = [&](std::size_t i) { return found.episode(i); };
  // Reads from disk at each call and keeps nothing. An episode that names no snippet is answered
  // without trying a read.
  const auto describe = [&](std::size_t i) -> std::string {
    const std::string_view name = found.description(i);
    if (name.empty()) {
      return {};
    }
    auto text = tavu::read_snippet(args, name);
    return text ? std::move(*text) : std::string();
  };
  const auto parallel = [jobs](std::size_t n, const std::function<void(std::size_t)>& body) {
    util::parallel_for(n, jobs, body);
  };
  // Names the program with its version, and goes with the limits to both reuse_index and
  // build_index.
  static const std::string builder =
      std::string(util::kProgramName) + " " + std::string(util::kVersion);
  search::IndexLimits limits;
  limits.builder = builder;
  // A station that did not change keeps its index: read back and checked, it costs a small part
  // of building it again. Read below the output as the executor reads it, never through a link.
  if (const std::optional<util::Dir> dir = open_search_directory(args.output)) {
    const auto read = [&dir](const std::string& name) {
      return read_index_file(dir->fd(), name, search::kMostIndexFileBytes);
    };
    // Takes the same count, functions and limits as build_index below. They must stay the same, or
    // an index would be kept that the build would not have produced.
    if (auto kept =
            search::reuse_index(found.size(), episode_at, describe, parallel, read, limits)) {
      reused = true;
      return std::move(*kept);
    }
  }
  return search::build_index(found.size(), episode_at, describe, parallel, limits);
}

SearchIndexBuild::SearchIndexBuild(const json& data, const tavu::Args& args, unsigned jobs) {
  // `data` and `args` are held by reference and must both outlive the thread; `jobs` is copied.
  // The thread starts here, once files_ and reused_ exist, and thread_ is declared after them so
  // that it is destroyed first.
  thread_.emplace(1, [this, &data, &args, jobs](std::size_t) {
    files_ = search_index(data, args, jobs, reused_);
  });
}

std::vector<search::File> SearchIndexBuild::take() {
  // The thread writes files_ and reused_ without a lock, so neither may be read before this join.
  thread_->join();
  return std::move(files_);
}

SitePlan plan_search(std::vector<search::File> index) {
  Planner plan;
  constexpr Group kSeries = Group::SeriesAndEpisodes;
  // Comes first so that search/ exists before its files, and because take_manifest takes the first
  // entry for the directory.
  plan.directory(kSeries, std::string(page_directory(PageKind::SearchFile)));
  for (search::File& file : index) {
    // The plan takes over the bytes and the entry refers to the string it owns, so a large file is
    // moved and not copied.
    const json& bytes = plan.own(std::move(file.bytes));
    plan.bytes(kSeries, page_path(PageKind::SearchFile, file.name),
               bytes.get_ref<const std::string&>());
  }
  return plan.take();
}

SitePlan take_manifest(SitePlan& plan) {
  SitePlan manifest;
  // A plan made from no files holds only the directory; the size is tested first, as back() needs
  // an entry.
  if (plan.entries.size() < 2 ||
      plan.entries.back().path != page_path(PageKind::SearchFile, kManifest)) {
    return manifest;
  }
  // Copied, while the manifest's entry is moved: both plans need the directory.
  manifest.entries.push_back(plan.entries.front());
  manifest.entries.push_back(std::move(plan.entries.back()));
  plan.entries.pop_back();
  return manifest;
}

PreviousIndex previous_index(const std::string& output) {
  const std::optional<util::Dir> search = open_search_directory(output);
  if (!search) {
    return {};
  }
  // Has to run before the new manifest is written, or the names of the generation it replaces are
  // lost.
  const std::optional<std::string> bytes =
      read_index_file(search->fd(), std::string(kManifest), search::kMostIndexFileBytes);
  if (!bytes) {
    return {};
  }
  return {search::named_files(*bytes), search::earlier_format_files(*bytes)};
}

IndexRemovalWarnings remove_old_index_files(const std::string& output,
                                            const std::vector<std::string>& kept,
                                            const std::vector<std::string>& earlier) {
  IndexRemovalWarnings warnings;
  const std::optional<util::Dir> search = open_search_directory(output);
  if (!search) {
    return warnings;
  }
  const std::string where =
      output_prefix(output) + std::string(page_directory(PageKind::SearchFile));
  auto entries = util::list_directory(search->fd());
  // Without a listing nothing is removed, and one warning stands for all the files.
  if (!entries) {
    warnings.push_back("Warning: " + entries.error().diagnostic() + " (listing " + where +
                       "/): the index's older files stay there, unused");
    return warnings;
  }
  // Views into `kept` and `earlier`, which last for the whole call.
  const std::unordered_set<std::string_view> keep(kept.begin(), kept.end());
  const std::unordered_set<std::string_view> earlier_files(earlier.begin(), earlier.end());
  for (const util::DirEntry& entry : *entries) {
    // A name in the index's own form is judged by `kept` alone, even if `earlier` lists it too;
    // any other name is old only when `earlier` lists it.
    const bool old = search::is_index_file_name(entry.name) ? !keep.contains(entry.name)
                                                            : earlier_files.contains(entry.name);
    if (entry.type != util::EntryType::Regular || !old) {
      continue;
    }
    // Removed only as a regular file: one that became anything else since the listing stays.
    if (auto removed = util::remove_regular_file(search->fd(), entry.name);
        !removed && removed.error().kind != util::ErrorKind::NotFound) {
      // A failure does not stop the loop. A file already gone is not reported, as that is the
      // result wanted.
      warnings.push_back("Warning: " + removed.error().diagnostic() + " (removing " + where + "/" +
                         entry.name + "): the file stays there, unused");
    }
  }
  return warnings;
}

}  // namespace site
