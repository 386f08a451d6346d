// SPDX-License-Identifier: GPL-3.0-or-later
#include "search/reuse.h"

#include <algorithm>
#include <atomic>
#include <utility>

#include "search/inputs.h"
#include "search/manifest.h"

namespace search {

std::optional<std::vector<File>> reuse_index(std::size_t count, const EpisodeAt& episode_at,
                                             const Describe& describe, const ParallelFor& parallel,
                                             const ReadIndexFile& read, const IndexLimits& limits) {
  std::optional<std::string> bytes = read("index.json");
  if (!bytes || bytes->size() > kMostIndexFileBytes) {
    return std::nullopt;
  }
  const std::optional<Manifest> manifest = read_manifest(
      *bytes, [&] { return index_inputs(count, episode_at, describe, parallel, limits); });
  if (!manifest) {
    return std::nullopt;
  }
  // Sealed, so written by build_index as it stands: the files it lists, in its writing order.
  std::vector<std::string> listed = listed_files(*manifest);
  // The seal is a digest, not a signature: a name build_index does not write could lead the plan
  // out of search/.
  if (!std::all_of(listed.begin(), listed.end(), is_index_file_name)) {
    return std::nullopt;
  }
  std::vector<File> files(listed.size());
  std::atomic<bool> whole = true;
  parallel(listed.size(), [&](std::size_t k) {
    if (!whole.load(std::memory_order_relaxed)) {
      return;
    }
    std::optional<std::string> file = read(listed[k]);
    if (!file || file->size() > kMostIndexFileBytes) {
      whole.store(false, std::memory_order_relaxed);
      return;
    }
    files[k] = File{std::move(listed[k]), std::move(*file)};
  });
  // Every byte checked: a file edited since, even to the same token, is not the index.
  if (!whole.load() || files_digest(files, parallel) != manifest->files) {
    return std::nullopt;
  }
  files.push_back(File{"index.json", std::move(*bytes)});
  return files;
}

}  // namespace search
