// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tl/expected.hpp>
#include <vector>

#include "search/postings.h"

namespace search {

/// One episode as the index offers it to queries and shows it among the results. The texts are
/// borrowed: they must outlive build_index.
struct Episode {
  /// Its fic's `_filename`: its page, its audio.
  std::string_view filename;
  /// `TextePod`, matched as the title.
  std::string_view title;
  /// `Date`, "" for none; matched with the description.
  std::string_view date;
  /// `PhotoPod`, "" for the default picture.
  std::string_view photo;
  /// Whether its tile offers the audio (`Ogg` is "ok").
  bool audio = false;
  /// The series its page shows: `_filename` and `Titre`.
  std::string_view serie_filename;
  std::string_view serie_title;
  /// The `Titre` of every series that lists it, matched as the series title.
  std::span<const std::string_view> serie_titles;
};

/// A file of the index: its name below search/ and its bytes.
struct File {
  std::string name;
  std::string bytes;
};

/// Runs body(i) for every i below n, on any threads, and returns once all are done.
using ParallelFor =
    std::function<void(std::size_t n, const std::function<void(std::size_t)>& body)>;
/// Episode i, whose texts must outlive build_index; called on the threads of ParallelFor, more
/// than once for an episode.
using EpisodeAt = std::function<Episode(std::size_t i)>;
/// The HTML of the description of episode i ("" for none); called on the threads of ParallelFor.
using Describe = std::function<std::string(std::size_t i)>;

/// Sizes of the index's files.
struct IndexLimits {
  /// Episodes per chunk of display data: a query fetches the chunks of the results it shows, so
  /// the smaller, the fewer bytes; the larger, the fewer files. With 100, twenty two-word queries
  /// on 50,000 episodes fetched a median 98 KB of the index compressed (200: 128 KB) and nearly as
  /// many files (the fifty results shown lie in forty-odd chunks either way).
  std::size_t chunk_episodes = 100;
  /// A shard beyond this many bytes is cut into parts at word boundaries (a part holds at least
  /// one word), so a word's query fetches only the part that holds it.
  std::size_t part_bytes = 24 * 1024;
  /// The program that builds the index, with its version: part of what seals the index, so that
  /// another program or version reuses none of it (reuse_index).
  std::string_view builder;
};

/// The index of `count` episodes, numbered in the order given (oldest first, so that a new
/// episode changes only the last chunk and the shards of its words). The files, in writing order:
/// - e{k}.json: the display data of the chunk_episodes episodes from k*chunk_episodes on,
///   {"series":[[filename,title],…],"episodes":[[filename,title,date,photo,series,audio],…]}
///   with `series` an index into the chunk's series and `audio` 1 or 0;
/// - {shard}.txt, {shard}-{first word}.txt: the words whose first two folded characters are the
///   shard's (one-character words are not indexed), sorted, a line each: the word, then for the
///   title, the series title and the rest, the episodes where that is the word's best field, each
///   list after a tab (empty lists at the end left out) and written as posting_list writes them;
///   cut into parts of at most part_bytes (a part holds at least one word) at cuts chosen by the
///   words, so that a lengthened line leaves the other parts as they were;
/// - u-{prefix}.txt: for each prefix whose words lie in more than two parts, one line as above of
///   the prefix and every episode of its words under its best field among them, so that a query's
///   last word, also matched as a prefix, fetches at most two parts or one union;
/// - index.json, last: {"version":2,"seal":digest,"episodes":n,"chunk":chunk_episodes,
///   "chunks":[token,…],"shards":{prefix:[[first word,file stem,token],…]},
///   "unions":{prefix:[file stem,token]},
///   "folding":rows of the folding table}, each token a hash of its file's bytes, which the script
///   puts into the file's address so that a browser may keep a file for as long as its address
///   holds. The seal is a digest of the index's inputs (index_inputs) and of the file's other
///   bytes: it tells a later build whether it may reuse the index as it is (reuse_index).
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

/// A digest of everything the bytes of build_index depend on: the episodes with their
/// descriptions, the limits, the folding table and the index's format. Reads each description
/// once, and costs a small part of building the index.
std::string index_inputs(std::size_t count, const EpisodeAt& episode_at, const Describe& describe,
                         const ParallelFor& parallel, const IndexLimits& limits = {});

/// The bytes of a file of an earlier index by its name below search/, no value when it cannot be
/// read (a link is not read); called on the threads of ParallelFor.
using ReadIndexFile = std::function<std::optional<std::string>(const std::string& name)>;

/// The files build_index would return for these arguments, read back from an earlier index
/// instead of built: when its index.json was sealed for inputs with the same index_inputs and was
/// not changed since, and every file it lists still has the bytes of its token. No value
/// otherwise (nothing there, another station or program, a file changed or gone), and then the
/// index must be built. Costs about what index_inputs costs and reading the files.
std::optional<std::vector<File>> reuse_index(std::size_t count, const EpisodeAt& episode_at,
                                             const Describe& describe, const ParallelFor& parallel,
                                             const ReadIndexFile& read,
                                             const IndexLimits& limits = {});

/// Whether `name` is one build_index may give a file below search/: a stem of a-z 0-9 _ and -,
/// then ".txt" or ".json". A name from an earlier index is used only if it is.
bool is_index_file_name(std::string_view name);

}  // namespace search
