// SPDX-License-Identifier: GPL-3.0-or-later
#include "util/tree_walk.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "support/dir_fixture.h"

namespace util {
namespace {

// The C type whose name the function stat(2) hides.
using StatBuf = struct stat;

namespace stdfs = std::filesystem;
using TreeWalk = test_support::TempDirTest;

// Accepts any identity, so that tree_unchanged answers from the comparison of identities alone.
const auto kTrustAll = [](const NodeIdentity&) { return true; };

// Every path the walk found below the root, "dir/name", in walk order.
std::vector<std::string> paths_of(const WalkedTree& tree) {
  std::vector<std::string> paths;
  for (const WalkedDirectory& dir : tree.directories) {
    for (const auto& [name, id] : dir.entries) {
      paths.push_back(dir.path.empty() ? name : dir.path + "/" + name);
    }
  }
  return paths;
}

TEST_F(TreeWalk, FindsEveryEntryParentsFirstAndFollowsLinksToFilesAndDirectories) {
  write("root/b.txt", "b");
  write("root/a/deep/c.txt", "c");
  write("outside/d.txt", "d");
  stdfs::create_directory_symlink(path("outside"), path("root/linked"));
  stdfs::create_symlink("missing", path("root/dangling"));
  auto tree = walk_tree(path("root"), Links::Follow, 3);
  ASSERT_TRUE(tree) << tree.error().path;
  // The walk goes level by level, not depth first: the root's entries come first, then those of
  // "a" and "linked", and only then those of "a/deep". That is why "linked/d.txt" stands before
  // "a/deep/c.txt".
  EXPECT_EQ(paths_of(*tree), (std::vector<std::string>{"a", "b.txt", "dangling", "linked", "a/deep",
                                                       "linked/d.txt", "a/deep/c.txt"}));
  EXPECT_EQ(tree->directories[0].entries[2].second.kind, NodeIdentity::Kind::Dangling);
  EXPECT_EQ(tree->directories[0].entries[3].second.kind, NodeIdentity::Kind::Directory);

  // With links kept, "linked" is of kind Link rather than Directory, so it is listed but never
  // entered, and d.txt does not appear.
  auto kept = walk_tree(path("root"), Links::Keep, 1);
  ASSERT_TRUE(kept);
  EXPECT_EQ(paths_of(*kept), (std::vector<std::string>{"a", "b.txt", "dangling", "linked", "a/deep",
                                                       "a/deep/c.txt"}));
  EXPECT_EQ(kept->directories[0].entries[3].second.kind, NodeIdentity::Kind::Link);
}

TEST_F(TreeWalk, WalksEachDirectoryOnceThroughALoopOfLinks) {
  write("root/sub/f", "f");
  stdfs::create_directory_symlink(path("root"), path("root/sub/back"));
  auto tree = walk_tree(path("root"), Links::Follow, 2);
  ASSERT_TRUE(tree);
  // "sub/back" leads to the root, whose device and inode are marked as seen before the walk
  // begins. It is therefore listed as an entry but not walked again.
  EXPECT_EQ(paths_of(*tree), (std::vector<std::string>{"sub", "sub/back", "sub/f"}));
}

TEST_F(TreeWalk, ARootThatIsAFileOrMissingHasNoDirectories) {
  write("file", "x");
  auto file = walk_tree(path("file"), Links::Follow, 1);
  ASSERT_TRUE(file);
  EXPECT_EQ(file->root.kind, NodeIdentity::Kind::Regular);
  EXPECT_TRUE(file->directories.empty());
  auto missing = walk_tree(path("none"), Links::Follow, 1);
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->root.kind, NodeIdentity::Kind::Missing);
  // A missing root is a result like any other: Missing equals Missing, and with no directories
  // recorded there is nothing more to ask.
  EXPECT_TRUE(tree_unchanged(path("none"), *missing, Links::Follow, 1, kTrustAll));
  write("none", "now here");
  EXPECT_FALSE(tree_unchanged(path("none"), *missing, Links::Follow, 1, kTrustAll));
}

// Sets the modification time of `p` back to `ns`, as a copy that keeps times does.
void restore_mtime(const std::string& p, std::int64_t ns) {
  // The first element is the access time, left as it is by UTIME_OMIT; the second is the
  // modification time, split into seconds and the rest. 1500000000 ns becomes 1 s and 500000000
  // ns.
  const timespec times[2] = {{0, UTIME_OMIT}, {ns / 1000000000, ns % 1000000000}};
  ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, 0), 0);
}

TEST_F(TreeWalk, NoticesEveryChangeBelowTheRoot) {
  struct Case {
    const char* name;
    std::function<void()> change;
  };
  const Case cases[] = {
      {"nothing", [] {}},
      {"same size, mtime restored",
       [this] {
         StatBuf st{};
         ::stat(path("root/a/f").c_str(), &st);
         const std::int64_t ns = st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec;
         ::usleep(10000);
         // The new content has the same length and the modification time is put back below, so the
         // change time has to show the rewrite. The pause before this write lets the file system's
         // clock move on.
         write("root/a/f", "F");
         restore_mtime(path("root/a/f"), ns);
       }},
      {"entry added", [this] { write("root/a/new", "n"); }},
      {"entry removed", [this] { stdfs::remove(path("root/a/f")); }},
      {"directory removed", [this] { stdfs::remove_all(path("root/a")); }},
      {"link's target rewritten", [this] { write("target", "other bytes"); }},
      {"dangling link's target made", [this] { write("root/missing", "m"); }},
      {"root removed", [this] { stdfs::remove_all(path("root")); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case damages the tree, so it is rebuilt from nothing. The link's target lies beside the
    // root and survives this call, which is why it is written again below.
    stdfs::remove_all(path("root"));
    write("root/a/f", "f");
    write("target", "t");
    stdfs::create_symlink(path("target"), path("root/link"));
    // The relative target resolves from the link's own directory, so creating root/missing is what
    // gives this link a target.
    stdfs::create_symlink("missing", path("root/dangling"));
    auto tree = walk_tree(path("root"), Links::Follow, 2);
    ASSERT_TRUE(tree);
    c.change();
    // The name is compared as a std::string because comparing two const char* would compare
    // addresses. Only the first case expects the tree to be unchanged.
    EXPECT_EQ(tree_unchanged(path("root"), *tree, Links::Follow, 2, kTrustAll),
              std::string(c.name) == "nothing");
  }
}

TEST_F(TreeWalk, AnEntryTheCallerDoesNotTrustIsAChange) {
  write("root/a", "a");
  write("root/b", "b");
  auto tree = walk_tree(path("root"), Links::Keep, 2);
  ASSERT_TRUE(tree);
  // Entries are in byte order, so index 1 is "b".
  const std::uint64_t b_inode = tree->directories[0].entries[1].second.inode;
  // Nothing on disk has changed; refusing that one inode is enough to make the answer false.
  EXPECT_FALSE(tree_unchanged(path("root"), *tree, Links::Keep, 2,
                              [&](const NodeIdentity& id) { return id.inode != b_inode; }));
}

TEST_F(TreeWalk, APipeIsAnotherKindAndAPathThroughAFileIsMissing) {
  write("root/f", "f");
  // The walk asks for a pipe's identity without opening it, which matters because opening a pipe
  // to read can block until a writer comes.
  ASSERT_EQ(::mkfifo(path("root/pipe").c_str(), 0600), 0);
  auto tree = walk_tree(path("root"), Links::Follow, 1);
  ASSERT_TRUE(tree);
  EXPECT_EQ(tree->directories[0].entries[1].second.kind, NodeIdentity::Kind::Other);
  // Going through a regular file fails with ENOTDIR, which node_identity reports as Missing and
  // not as an error.
  auto through = walk_tree(path("root/f/x"), Links::Follow, 1);
  ASSERT_TRUE(through);
  EXPECT_EQ(through->root.kind, NodeIdentity::Kind::Missing);
}

}  // namespace
}  // namespace util
