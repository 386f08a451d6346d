// SPDX-License-Identifier: GPL-3.0-or-later
#include "output/prune.h"

#include <algorithm>
#include <cerrno>
#include <unordered_set>
#include <utility>

namespace site {

// Works out which regular files in a site directory the current build does not account for, and
// removes them. `prune_site` takes the directories in turn, gets a descriptor for each, lists it
// and passes the listing to `prunable`, which only compares names and touches no file. Removal
// then goes through the descriptor that was listed. A failure is recorded in the outcome and the
// loop goes on, so one unreadable directory does not stop the others.
std::vector<std::string> prunable(const SitePlan& plan, const PrunedDirectory& directory,
                                  const std::vector<util::DirEntry>& entries,
                                  const std::vector<std::string>& kept) {
  // Views into the strings of `plan` and `kept`, which must stay unchanged while the set is used.
  // Under "episode/", "episode/kept.html" is held as "kept.html", the bare form a listing gives.
  std::unordered_set<std::string_view> written;
  const std::string prefix = std::string(directory.name) + "/";
  for (const OutputEntry& entry : plan.entries) {
    if (entry.kind != OutputEntry::Kind::MakeDirectory && entry.path.starts_with(prefix)) {
      written.insert(std::string_view(entry.path).substr(prefix.size()));
    }
  }
  for (const std::string& path : kept) {
    if (path.starts_with(prefix)) {
      written.insert(std::string_view(path).substr(prefix.size()));
    }
  }
  std::vector<std::string> names;
  for (const util::DirEntry& entry : entries) {
    const bool own_kind = std::any_of(
        directory.extensions.begin(), directory.extensions.end(),
        [&entry](std::string_view extension) { return entry.name.ends_with(extension); });
    if (entry.type == util::EntryType::Regular && own_kind && written.count(entry.name) == 0) {
      names.push_back(entry.name);
    }
  }
  return names;
}

PruneOutcome prune_site(const SitePlan& plan, const OutputDir& output,
                        std::span<const PrunedDirectory> directories,
                        const std::vector<std::string>& kept) {
  PruneOutcome outcome;
  for (const PrunedDirectory& pruned : directories) {
    const std::string_view directory = pruned.name;
    const std::string dir = output.path() + "/" + std::string(directory);
    // Declared outside the branch below, so that a directory opened there lasts as long as `fd`,
    // which is taken from it.
    util::Dir unplanned;
    int fd = output.fd_of(directory);
    if (fd < 0) {
      // Not planned (feed/ without an origin), or not there: looked for without following a link.
      auto opened = output.open_unplanned(directory);
      if (!opened) {
        const int code = opened.error().code;
        if (code != ENOENT && code != ENOTDIR) {
          outcome.failed.push_back(util::PathError{std::move(opened.error()), dir});
        }
        continue;
      }
      unplanned = std::move(*opened);
      fd = unplanned.fd();
    }
    auto entries = util::list_directory(fd);
    if (!entries) {
      outcome.failed.push_back(util::PathError{std::move(entries.error()), dir});
      continue;
    }
    for (const std::string& name : prunable(plan, pruned, *entries, kept)) {
      std::string path = dir + "/" + name;
      // Removes the entry itself, and only a regular file: should it have become a directory or
      // a link since the listing, it stays.
      if (auto gone = util::remove_regular_file(fd, name); !gone) {
        // Gone since the listing: nothing is left to do, so it counts neither as removed nor as
        // failed.
        if (gone.error().code != ENOENT) {
          outcome.failed.push_back(util::PathError{std::move(gone.error()), std::move(path)});
        }
        continue;
      }
      outcome.removed.push_back(std::move(path));
    }
  }
  return outcome;
}

}  // namespace site
