// SPDX-License-Identifier: GPL-3.0-or-later
#include "util/tree_walk.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <mutex>
#include <optional>
#include <set>

#include "util/fd.h"
#include "util/fs.h"
#include "util/threads.h"

namespace util {
namespace {

// The C type whose name the function stat(2) hides.
using StatBuf = struct stat;

// Entries asked by one thread in a row: enough to make opening their directory again cheap.
constexpr std::size_t kSliceEntries = 2048;

std::int64_t nanoseconds(const timespec& t) {
  return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

NodeIdentity identity_of(const StatBuf& st, NodeIdentity::Kind kind) {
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

// Lists the directory `dir.path` into its entries, their identities still to be asked, or says
// why it cannot.
std::optional<PathError> list_names(int root_fd, WalkedDirectory& dir, Links links) {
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
    dir.entries.emplace_back(std::move(entry.name), NodeIdentity{});
  }
  return std::nullopt;
}

// A run of entries of one directory, asked by one thread.
struct Slice {
  std::size_t dir;
  std::size_t begin;
  std::size_t end;
};

// The entries of `dirs` in slices: a station keeps tens of thousands of files in each of a few
// directories, which asked whole would leave all but a few threads idle.
std::vector<Slice> slices_of(const std::vector<WalkedDirectory>& dirs) {
  std::vector<Slice> slices;
  for (std::size_t d = 0; d < dirs.size(); ++d) {
    const std::size_t size = dirs[d].entries.size();
    for (std::size_t begin = 0; begin < size; begin += kSliceEntries) {
      slices.push_back(Slice{d, begin, std::min(size, begin + kSliceEntries)});
    }
  }
  return slices;
}

// Runs `ask(dir_fd, dir, entry)` on every entry of `dirs`, slice by slice on up to `threads`
// threads, until one returns false; false then, or when a directory cannot be opened.
template <class Directories, class Ask>
bool ask_all(int root_fd, Directories& dirs, Links links, std::size_t threads, const Ask& ask) {
  const std::vector<Slice> slices = slices_of(dirs);
  std::atomic<bool> all = true;
  parallel_for(slices.size(), threads, [&](std::size_t i) {
    if (!all.load(std::memory_order_relaxed)) {
      return;
    }
    auto& dir = dirs[slices[i].dir];
    auto opened = open_listable(root_fd, dir.path, links);
    for (std::size_t e = slices[i].begin; opened && e < slices[i].end; ++e) {
      if (!ask(opened->get(), dir, dir.entries[e])) {
        all = false;
        return;
      }
    }
    if (!opened) {
      all = false;
    }
  });
  return all;
}

// Lists each directory of `level` and asks the identity of each entry; the first path that
// could not be listed or asked when one fails.
std::optional<PathError> walk_level(int root_fd, std::vector<WalkedDirectory>& level, Links links,
                                    std::size_t threads) {
  std::vector<std::optional<PathError>> failed(level.size());
  parallel_for(level.size(), threads,
               [&](std::size_t i) { failed[i] = list_names(root_fd, level[i], links); });
  for (std::optional<PathError>& error : failed) {
    if (error) {
      return std::move(error);
    }
  }
  std::mutex mutex;
  std::optional<PathError> first;
  const bool asked = ask_all(root_fd, level, links, threads, [&](int fd, auto& dir, auto& entry) {
    auto id = node_identity(fd, entry.first, links);
    if (!id) {
      const std::lock_guard lock(mutex);
      first = PathError{id.error(), joined(dir.path, entry.first)};
      return false;
    }
    entry.second = *id;
    return true;
  });
  if (!asked && !first) {
    // A directory listed a moment ago that cannot be opened now: gone or replaced meanwhile.
    first = PathError{OsError::from_errno(ENOENT), ""};
  }
  return first;
}

}  // namespace

tl::expected<NodeIdentity, OsError> node_identity(int dir_fd, const std::string& name,
                                                  Links links) {
  StatBuf st{};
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
    if (auto failed = walk_level(root_dir->get(), level, links, threads)) {
      failed->path = joined(root, failed->path);
      return tl::make_unexpected(std::move(*failed));
    }
    std::vector<WalkedDirectory> next;
    for (std::size_t i = 0; i < level.size(); ++i) {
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
  return ask_all(root_dir->get(), tree.directories, links, threads,
                 [&](int fd, const auto&, const auto& entry) {
                   const auto id = node_identity(fd, entry.first, links);
                   return id && *id == entry.second && trusted(*id);
                 });
}

}  // namespace util
