// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Snapshots of directory trees, to show that a run changed nothing outside its output directory
// and that every output file is a whole version of itself.

#include <cstdint>
#include <map>
#include <set>
#include <string>

namespace test_support {

/// One entry of a tree, not following symbolic links.
struct Node {
  enum class Kind { File, Directory, Link, Other };
  Kind kind = Kind::Other;
  std::string bytes;          ///< a file's content, a link's target
  std::uint32_t mode = 0;     ///< kind and permissions
  std::int64_t mtime_ns = 0;  ///< modification time: a rewrite with the same bytes still shows
  friend bool operator==(const Node&, const Node&) = default;
};

/// Every entry below `root` by path relative to it; the relative paths in `skip` ("site",
/// "disk/site") and what lies below them are left out.
using Tree = std::map<std::string, Node>;
Tree snapshot(const std::string& root, const std::set<std::string>& skip = {});

/// What a rebuild that changes a file's bytes replaces, and one that does not leaves: the file's
/// inode and modification time.
struct Identity {
  std::uint64_t inode = 0;
  std::int64_t mtime_ns = 0;
  friend bool operator==(const Identity&, const Identity&) = default;
};

/// The identity of every regular file below `root` (links not followed), by relative path.
std::map<std::string, Identity> identities(const std::string& root);

/// The regular files below `root` with their bytes, by relative path; unlike read_tree, links
/// are not followed.
std::map<std::string, std::string> files_of(const std::string& root);

/// The entries that differ between two snapshots, one per line ("+ added", "- removed",
/// "~ changed"); empty when they are equal.
std::string differences(const Tree& before, const Tree& after);

}  // namespace test_support
