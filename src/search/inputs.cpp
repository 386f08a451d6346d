// SPDX-License-Identifier: GPL-3.0-or-later
#include "search/inputs.h"

#include <vector>

#include "search/digest.h"
#include "search/fold.h"

namespace search {

// Feeds all that the index's bytes depend on into digests, in a fixed order. index_inputs digests
// the episodes in parallel and hands the results, in episode order, to inputs_digest, which adds
// format, limits and folding rows.
std::uint64_t episode_digest(const Episode& episode, std::string_view description) {
  Digest d;
  d.add_text(episode.filename);
  d.add_text(episode.title);
  d.add_text(episode.date);
  d.add_text(episode.photo);
  d.add_number(episode.audio ? 1 : 0);
  d.add_text(episode.serie_filename);
  d.add_text(episode.serie_title);
  // The count marks where the titles end and the description begins.
  d.add_number(episode.serie_titles.size());
  for (const std::string_view title : episode.serie_titles) {
    d.add_text(title);
  }
  d.add_text(description);
  return d.value();
}

std::string inputs_digest(std::span<const std::uint64_t> episodes, const IndexLimits& limits) {
  Digest d;
  d.add_text(kFormat);
  d.add_text(limits.builder);
  d.add_number(limits.chunk_episodes);
  d.add_number(limits.part_bytes);
  d.add_text(FoldTable::builtin().rows());
  d.add_number(episodes.size());
  for (const std::uint64_t episode : episodes) {
    d.add_number(episode);
  }
  return d.hex();
}

std::string index_inputs(std::size_t count, const EpisodeAt& episode_at, const Describe& describe,
                         const ParallelFor& parallel, const IndexLimits& limits) {
  std::vector<std::uint64_t> digests(count);
  // Each call writes only its own element of a vector sized beforehand, so threads need no lock
  // and finishing order leaves no trace.
  parallel(count, [&](std::size_t i) { digests[i] = episode_digest(episode_at(i), describe(i)); });
  return inputs_digest(digests, limits);
}

}  // namespace search
