// SPDX-License-Identifier: GPL-3.0-or-later
// The search index the site's search page queries: build_index, and through the headers below all
// its users need: what it is built from, its lists, the digest of its inputs, its reuse.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "search/index_types.h"
#include "search/inputs.h"
#include "search/postings.h"
#include "search/reuse.h"

namespace search {

/// The index of `count` episodes, numbered in the order given (oldest first, so that a new
/// episode changes only the last chunk and the shards of its words). The files, in writing order,
/// each but index.json named "{stem}.{token}" and its extension (index_file_name), the token a
/// hash of its bytes, so that an address never changes what it holds and a browser may keep a
/// file for good:
/// - e{k}.{token}.json: the display data of the chunk_episodes episodes from k*chunk_episodes on,
///   {"series":[[filename,title],…],"episodes":[[filename,title,date,photo,series,audio],…]}
///   with `series` an index into the chunk's series and `audio` 1 or 0;
/// - {shard}.{token}.txt, {shard}-{first word}.{token}.txt: the words whose first two folded
///   characters are the shard's (one-character words are not indexed), sorted, a line each: the
///   word, then for the title, the series title and the rest, the episodes where that is the
///   word's best field, each list after a tab (empty lists at the end left out) and written as
///   posting_list writes them; cut into parts of at most part_bytes (a part holds at least one
///   word) at cuts chosen by the words, so that a lengthened line leaves the other parts as they
///   were;
/// - u-{prefix}.{token}.txt: for each prefix whose words lie in more than two parts, one line as
///   above of the prefix and every episode of its words under its best field among them, so that
///   a query's last word, also matched as a prefix, fetches at most two parts or one union;
/// - index.json, last, the only file whose name stays: {"version":3,"seal":digest,
///   "files":digest,"episodes":n,"chunk":chunk_episodes,"chunks":[name,…],
///   "shards":{prefix:[[first word,name],…]},"unions":{prefix:name},
///   "folding":rows of the folding table}, naming the other files. The seal is the SHA-256 of the
///   index's inputs (index_inputs) and of the file's other bytes, "files" the SHA-256 of the other
///   files' bytes (files_digest): together they tell a later build whether it may reuse the index
///   as it is (reuse_index).
/// Every text is JSON-escaped with < > & U+2028 U+2029 as \u escapes, ill-formed UTF-8 repaired.
/// The bytes depend only on the arguments, not on the threads.
std::vector<File> build_index(std::size_t count, const EpisodeAt& episode_at,
                              const Describe& describe, const ParallelFor& parallel,
                              const IndexLimits& limits = {});

/// build_index of episodes held in a span.
inline std::vector<File> build_index(std::span<const Episode> episodes, const Describe& describe,
                                     const ParallelFor& parallel, const IndexLimits& limits = {}) {
  return build_index(
      episodes.size(), [episodes](std::size_t i) { return episodes[i]; }, describe, parallel,
      limits);
}

}  // namespace search
