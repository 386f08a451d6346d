// SPDX-License-Identifier: GPL-3.0-or-later
// The index's manifest, index.json, written and read here only, so that what a build writes and
// what a later build takes back cannot drift apart. Its bytes are laid out in build_index's
// description (search/index.h).
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "search/index_types.h"

namespace search {

/// A part of a shard: its first word and the name of its file (index_file_name).
struct ManifestPart {
  std::string first_word;
  std::string name;
  bool operator==(const ManifestPart&) const = default;
};

/// The parts of the shard of the words beginning with `prefix`, in the order of their words.
struct ManifestShard {
  std::string prefix;
  std::vector<ManifestPart> parts;
  bool operator==(const ManifestShard&) const = default;
};

/// The union of the words beginning with `prefix`: the name of its file (index_file_name).
struct ManifestUnion {
  std::string prefix;
  std::string name;
  bool operator==(const ManifestUnion&) const = default;
};

/// What index.json holds besides its seal.
struct Manifest {
  /// files_digest of the files it lists: what a later build checks the files it reads back
  /// against, since the token in a name is too short to vouch for every byte.
  std::string files;
  std::size_t episodes = 0;
  /// Episodes per chunk.
  std::size_t chunk = 0;
  /// The name of each chunk's file, in the chunks' order.
  std::vector<std::string> chunks;
  /// By prefix, in byte order.
  std::vector<ManifestShard> shards;
  /// In the order of their shards, then of their prefixes.
  std::vector<ManifestUnion> unions;
  /// The rows of the folding table the words were folded with.
  std::string folding;
  bool operator==(const Manifest&) const = default;
};

/// The bytes of index.json for `manifest`, sealed with the SHA-256 of `inputs` (index_inputs) and
/// of its other bytes.
std::string write_manifest(const Manifest& manifest, std::string_view inputs);

/// The manifest of the bytes of an index.json that write_manifest wrote for the same inputs,
/// unchanged since; no value for any other bytes. inputs() gives them (index_inputs), called only
/// once the bytes are found to hold a seal, for it costs a read of every description.
std::optional<Manifest> read_manifest(std::string_view bytes,
                                      const std::function<std::string()>& inputs);

/// The name below search/ of a file of the index other than index.json: "{stem}.{token}" and
/// `extension` (".txt", ".json"), with the token of its bytes (token()). Named by its bytes, an
/// address never changes what it holds, so a browser may keep it for good, and a build writing
/// new files leaves those an earlier manifest names as they were.
std::string index_file_name(std::string_view stem, std::string_view bytes,
                            std::string_view extension);

/// Whether `name` is one index_file_name gives: a stem of a-z 0-9 _ and -, a dot, 16 hexadecimal
/// digits in lower case, then ".txt" or ".json". Only such names are taken from a manifest, or
/// removed as an older generation of the index.
bool is_index_file_name(std::string_view name);

/// The files of a manifest other than index.json, in the order build_index gives them: the
/// chunks, the parts shard by shard, the unions.
std::vector<std::string> listed_files(const Manifest& manifest);

/// The files an index.json that write_manifest wrote (for whatever inputs) names, the names
/// is_index_file_name refuses left out; none for any other bytes. What a page loaded with it may
/// still fetch, whether or not a later build may reuse it.
std::vector<std::string> named_files(std::string_view bytes);

/// The files an index.json of the format before files were named by their bytes (version 2)
/// names: e{k}.json and {stem}.txt; none for any other bytes. Removed once a manifest of today's
/// format is written, since nothing names them again.
std::vector<std::string> earlier_format_files(std::string_view bytes);

/// The digest of the bytes of `files` in their order, as Manifest::files holds it: the SHA-256 of
/// the SHA-256 of each, those computed on the threads of `parallel`.
std::string files_digest(const std::vector<File>& files, const ParallelFor& parallel);

}  // namespace search
