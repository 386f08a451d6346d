// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/tree_snapshot.h"

#include <sys/stat.h>

#include <filesystem>

#include "support/files.h"

namespace fs = std::filesystem;

namespace test_support {

// Records the state of a directory tree so that two moments can be compared. Entries are examined
// with lstat, so a symbolic link is seen as itself and not as its target. Keys come from the path
// text alone, through lexically_relative, so no link is resolved in them either. Identities tell
// whether a file was replaced; snapshots also hold content, and both files_of and differences work
// on them.
std::map<std::string, Identity> identities(const std::string& root) {
  std::map<std::string, Identity> all;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::end(it);
       it.increment(ec)) {
    struct stat st {};
    if (::lstat(it->path().c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
      all[it->path().lexically_relative(root).string()] =
          Identity{st.st_ino,
                   static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
    }
  }
  return all;
}

Tree snapshot(const std::string& root, const std::set<std::string>& skip) {
  Tree tree;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::end(it);
       it.increment(ec)) {
    const std::string relative = it->path().lexically_relative(root).string();
    if (skip.count(relative) != 0) {
      // Cancels the descent that the loop's increment would otherwise make, so nothing below a
      // skipped directory is visited.
      it.disable_recursion_pending();
      continue;
    }
    struct stat st {};
    if (::lstat(it->path().c_str(), &st) != 0) {
      continue;
    }
    Node node;
    node.mode = st.st_mode;
    // Seconds are widened to 64 bits before scaling: 2 s and 5 ns give 2000000005.
    node.mtime_ns = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    if (S_ISREG(st.st_mode)) {
      node.kind = Node::Kind::File;
      node.bytes = read_file(it->path().string());
    } else if (S_ISDIR(st.st_mode)) {
      node.kind = Node::Kind::Directory;
    } else if (S_ISLNK(st.st_mode)) {
      node.kind = Node::Kind::Link;
      node.bytes = fs::read_symlink(it->path(), ec).string();
    }
    tree.emplace(relative, std::move(node));
  }
  return tree;
}

std::map<std::string, std::string> files_of(const std::string& root) {
  std::map<std::string, std::string> files;
  for (auto& [path, node] : snapshot(root)) {
    if (node.kind == Node::Kind::File) {
      // The snapshot is a temporary that lives as long as the loop, so its bytes can be moved out
      // instead of copied.
      files.emplace(path, std::move(node.bytes));
    }
  }
  return files;
}

std::string differences(const Tree& before, const Tree& after) {
  std::string text;
  for (const auto& [path, node] : before) {
    const auto found = after.find(path);
    if (found == after.end()) {
      text += "- " + path + "\n";
    } else if (!(found->second == node)) {
      // Mode and time count as well as content: a file added to an existing directory can show as
      // "~ dir" and then "+ dir/file", since the directory's own time changes.
      text += "~ " + path + "\n";
    }
  }
  for (const auto& [path, node] : after) {
    if (before.count(path) == 0) {
      text += "+ " + path + "\n";
    }
  }
  return text;
}

}  // namespace test_support
