// SPDX-License-Identifier: GPL-3.0-or-later
#include "util/tree_walk.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <optional>
#include <set>

#include "util/fd.h"
#include "util/fs.h"
#include "util/threads.h"

namespace util {
namespace {

std::int64_t nanoseconds(const struct timespec& t) {
  return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

NodeIdentity identity_of(const struct stat& st, NodeIdentity::Kind kind) {
  NodeIdentity id;
  id.kind = kind;
  id.device = static_cast<std::uint64_t>(st.st_dev);
  id.inode = static_cast<std::uint64_t>(st.st_ino);
  id.size = static_cast<std::uint64_t>(st.st_size);
  id.modified_ns = nanoseconds(st.st_mtim);
  id.changed_ns = nanoseconds(st.st_ctim);
  return id;
}

NodeIdentity::Kind kind_of(mode_t mode) {
  if (S_ISREG(mode)) {
    return NodeIdentity::Kind::Regular;
  }
  if (S_ISDIR(mode)) {
    return NodeIdentity::Kind::Directory;
  }
  if (S_ISLNK(mode)) {
    return NodeIdentity::Kind::Link;
  }
  return NodeIdentity::Kind::Other;
}

// The directory `path` below the open `root_fd` ("" for the root itself), opened for listing.
tl::expected<detail::Fd, OsError> open_listable(int root_fd, const std::string& path, Links links) {
  const int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | (links == Links::Keep ? O_NOFOLLOW : 0);
  const int fd = ::openat(root_fd, path.empty() ? "." : path.c_str(), flags);
  if (fd < 0) {
    return tl::make_unexpected(OsError::from_errno(errno));
  }
  return detail::Fd(fd);
}

std::string joined(const std::string& dir, const std::string& name) {
  return dir.empty() ? name : dir + "/" + name;
}

// Lists the directory `dir.path` and asks the identity of each entry, or says why not.
std::optional<PathError> list_and_ask(int root_fd, WalkedDirectory& dir, Links links) {
  auto opened = open_listable(root_fd, dir.path, links);
  if (!opened) {
    return PathError{opened.error(), dir.path};
  }
  auto entries = list_directory(opened->get());
  if (!entries) {
    return PathError{entries.error(), dir.path};
  }
  dir.entries.reserve(entries->size());
  for (DirEntry& entry : *entries) {
    auto id = node_identity(opened->get(), entry.name, links);
    if (!id) {
      return PathError{id.error(), joined(dir.path, entry.name)};
    }
    dir.entries.emplace_back(std::move(entry.name), *id);
  }
  return std::nullopt;
}

}  // namespace

tl::expected<NodeIdentity, OsError> node_identity(int dir_fd, const std::string& name,
                                                  Links links) {
  struct stat st {};
  const int flags = links == Links::Keep ? AT_SYMLINK_NOFOLLOW : 0;
  if (::fstatat(dir_fd, name.c_str(), &st, flags) == 0) {
    return identity_of(st, kind_of(st.st_mode));
  }
  const int code = errno;
  if (code != ENOENT && code != ENOTDIR) {
    return tl::make_unexpected(OsError::from_errno(code));
  }
  if (links == Links::Follow && ::fstatat(dir_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
    return identity_of(st, NodeIdentity::Kind::Dangling);
  }
  return NodeIdentity{};
}

tl::expected<WalkedTree, PathError> walk_tree(const std::string& root, Links links,
                                              std::size_t threads) {
  WalkedTree tree;
  auto root_id = node_identity(AT_FDCWD, root, Links::Follow);
  if (!root_id) {
    return tl::make_unexpected(PathError{root_id.error(), root});
  }
  tree.root = *root_id;
  if (tree.root.kind != NodeIdentity::Kind::Directory) {
    return tree;
  }
  auto root_dir = open_listable(AT_FDCWD, root, Links::Follow);
  if (!root_dir) {
    return tl::make_unexpected(PathError{root_dir.error(), root});
  }
  std::set<std::pair<std::uint64_t, std::uint64_t>> seen{{tree.root.device, tree.root.inode}};
  std::vector<WalkedDirectory> level(1);
  while (!level.empty()) {
    std::vector<std::optional<PathError>> failed(level.size());
    parallel_for(level.size(), threads, [&](std::size_t i) {
      failed[i] = list_and_ask(root_dir->get(), level[i], links);
    });
    std::vector<WalkedDirectory> next;
    for (std::size_t i = 0; i < level.size(); ++i) {
      if (failed[i]) {
        failed[i]->path = joined(root, failed[i]->path);
        return tl::make_unexpected(std::move(*failed[i]));
      }
      for (const auto& [name, id] : level[i].entries) {
        // Walked in order, so the first path to a directory is always the same one.
        if (id.kind == NodeIdentity::Kind::Directory && seen.emplace(id.device, id.inode).second) {
          next.push_back(WalkedDirectory{joined(level[i].path, name), {}});
        }
      }
      tree.directories.push_back(std::move(level[i]));
    }
    level = std::move(next);
  }
  return tree;
}

bool tree_unchanged(const std::string& root, const WalkedTree& tree, Links links,
                    std::size_t threads, const std::function<bool(const NodeIdentity&)>& trusted) {
  const auto root_id = node_identity(AT_FDCWD, root, Links::Follow);
  if (!root_id || *root_id != tree.root || !trusted(*root_id)) {
    return false;
  }
  if (tree.directories.empty()) {
    return true;
  }
  auto root_dir = open_listable(AT_FDCWD, root, Links::Follow);
  if (!root_dir) {
    return false;
  }
  std::atomic<bool> same = true;
  parallel_for(tree.directories.size(), threads, [&](std::size_t i) {
    if (!same.load(std::memory_order_relaxed)) {
      return;
    }
    const WalkedDirectory& dir = tree.directories[i];
    auto opened = open_listable(root_dir->get(), dir.path, links);
    if (!opened) {
      same = false;
      return;
    }
    for (const auto& [name, recorded] : dir.entries) {
      const auto id = node_identity(opened->get(), name, links);
      if (!id || *id != recorded || !trusted(*id)) {
        same = false;
        return;
      }
    }
  });
  return same;
}

}  // namespace util
