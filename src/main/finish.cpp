// SPDX-License-Identifier: GPL-3.0-or-later
#include "layout/page_kinds.h"
#include "main/phases.h"
#include "output/prune.h"
#include "podcast/artwork_files.h"
#include "site/buildable.h"

namespace site {
namespace {

// The directories --prune looks into, as the site's layout has them, but search/: the index looks
// after its own files, removing those of older generations whenever it writes a new manifest
// (write_search_index). A file there that no manifest names may be one that a page loaded before
// the last change still fetches, so --prune has no more to remove.
std::vector<PrunedDirectory> pruned_directories() {
  std::vector<PrunedDirectory> directories;
  for (const PageKindRow& row : page_kinds()) {
    if (row.prunable && row.kind != PageKind::SearchFile) {
      directories.push_back(PrunedDirectory{row.directory, row.pruned});
    }
  }
  return directories;
}

// Removes the site's own files that the build did not write; the pages of what it left out are
// still the site's.
int prune(Console& console, const Prepared& prepared, Executed& executed, int status) {
  std::vector<std::string> kept;
  if (!pages_left_out(prepared.report.left_out, kept)) {
    console.warn(
        "Warning: --prune removed nothing: a series left out could not be read, so the pages of "
        "its episodes are not known");
    return status;
  }
  const std::vector<PrunedDirectory> directories = pruned_directories();
  PruneOutcome pruned = prune_site(executed.plan, *executed.output, directories, kept);
  prune_artwork(executed.plan, *executed.output, pruned);
  executed.removed = !pruned.removed.empty() || !pruned.failed.empty();
  for (const std::string& path : pruned.removed) {
    console.progress("Removed " + path);
  }
  for (const util::PathError& failed : pruned.failed) {
    console.fail("Error: " + failed.error.diagnostic() + " (removing " + failed.path + ")");
    status = kFailed;
  }
  return status;
}

}  // namespace

int finish(const RunPolicy& policy, Console& console, Prepared& prepared, Executed& executed,
           int status) {
  // What was learned of the media is kept (--check writes nothing); only a run that rendered
  // every page knows which kept facts are no longer needed.
  if (policy.write) {
    if (auto saved = prepared.facts->save(status == 0); !saved) {
      console.warn(saved.error());
    }
  }
  // Only a build that wrote its site knows which pages are no longer the site's.
  if (policy.prune && status != kFailed) {
    status = prune(console, prepared, executed, status);
  }
  return status;
}

}  // namespace site
