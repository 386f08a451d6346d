// SPDX-License-Identifier: GPL-3.0-or-later
// What the index is built from and what it gives: shared by the builder, the digest of its inputs
// and the reuse of an earlier index.
#pragma once

#include <cstddef>
#include <functional>
#include <span>
#include <string>
#include <string_view>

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

}  // namespace search
