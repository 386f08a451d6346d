// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "output/output_dir.h"
#include "output/plan.h"
#include "util/fs.h"
#include "util/os_error.h"

namespace site {

/// A directory below the output that holds the site's own files (one per series, episode, custom
/// page, feed, page of the episode index or file of the search index), and the kinds of file the
/// site writes there: the only files --prune looks at.
struct PrunedDirectory {
  std::string_view name;                         ///< "serie"
  std::span<const std::string_view> extensions;  ///< ".html", ".xml"
};

/// Of the entries of `directory`, the names of those --prune removes: regular files of its
/// kinds that `plan` does not write and `kept` does not name (paths relative to the output, e.g.
/// the pages of items a build left out). Directories, symbolic links and every other kind of file
/// stay, whatever their name.
std::vector<std::string> prunable(const SitePlan& plan, const PrunedDirectory& directory,
                                  const std::vector<util::DirEntry>& entries,
                                  const std::vector<std::string>& kept = {});

/// What --prune did.
struct PruneOutcome {
  std::vector<std::string> removed;     ///< output paths, in the order removed
  std::vector<util::PathError> failed;  ///< what could not be listed or removed
};

/// Removes, from each of `directories` below `output` in turn (not below them), the files
/// `prunable` names, each through its directory's descriptor. A directory that does not exist
/// holds nothing to remove, and one that is a symbolic link (unplanned: the plan refuses those
/// it makes) is not looked into.
PruneOutcome prune_site(const SitePlan& plan, const OutputDir& output,
                        std::span<const PrunedDirectory> directories,
                        const std::vector<std::string>& kept = {});

}  // namespace site
