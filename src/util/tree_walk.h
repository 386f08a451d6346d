// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <tl/expected.hpp>
#include <utility>
#include <vector>

#include "util/os_error.h"

namespace util {

/// What tells one state of a directory entry from another without reading it. The change time
/// moves with every write, rename or change of mode, and cannot be set back: a file rewritten
/// with its size kept and its modification time restored still shows.
struct NodeIdentity {
  /// Dangling: a symbolic link whose target is missing, when links are followed.
  enum class Kind : std::uint8_t { Missing, Regular, Directory, Link, Dangling, Other };
  Kind kind = Kind::Missing;
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint64_t size = 0;
  std::int64_t modified_ns = 0;
  std::int64_t changed_ns = 0;

  friend bool operator==(const NodeIdentity&, const NodeIdentity&) = default;
};

/// Whether symbolic links are looked through (the identity is the target's) or taken as they are.
enum class Links : std::uint8_t { Follow, Keep };

/// The identity of `name` in the directory `dir_fd` (AT_FDCWD: a path). With Links::Follow a link
/// whose target is missing is Dangling, with the link's own identity. Missing when nothing is
/// there; an error when it cannot be asked (EACCES, ELOOP...).
[[nodiscard]] tl::expected<NodeIdentity, OsError> node_identity(int dir_fd, const std::string& name,
                                                                Links links);

/// One directory of a walked tree and its entries, by name in byte order.
struct WalkedDirectory {
  /// Below the root: "" for the root, "a/b" for a directory two levels down.
  std::string path;
  std::vector<std::pair<std::string, NodeIdentity>> entries;

  friend bool operator==(const WalkedDirectory&, const WalkedDirectory&) = default;
};

/// A tree as a walk found it: the root's identity, and when it is a directory every directory
/// below it with its entries, parents before their children.
struct WalkedTree {
  NodeIdentity root;
  std::vector<WalkedDirectory> directories;

  friend bool operator==(const WalkedTree&, const WalkedTree&) = default;
};

/// Walks `root` on up to `threads` threads, one directory at a time each. With Links::Follow a
/// link to a directory is walked as the directory, each directory once (the first path that
/// reaches it, in walk order), so that a loop of links ends. Fails with the path below the root
/// that could not be listed or asked.
[[nodiscard]] tl::expected<WalkedTree, PathError> walk_tree(const std::string& root, Links links,
                                                            std::size_t threads);

/// Whether every entry of `tree` below `root` still has the identity the walk found, and `trusted`
/// accepts each of them (the root's too), asked on up to `threads` threads, one directory each.
/// A directory whose identity is unchanged gained or lost no entry, so nothing is listed.
[[nodiscard]] bool tree_unchanged(const std::string& root, const WalkedTree& tree, Links links,
                                  std::size_t threads,
                                  const std::function<bool(const NodeIdentity&)>& trusted);

}  // namespace util
