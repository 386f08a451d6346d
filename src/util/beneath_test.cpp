// SPDX-License-Identifier: GPL-3.0-or-later
#include "util/beneath.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>
#include <thread>

#include "support/dir_fixture.h"
#include "util/file_range.h"

namespace util {
namespace {

using TempDir = test_support::TempDirTest;

// A root "sb" beside a file "outside/secret" and a root "sb2" whose name begins like it.
class Beneath : public TempDir {
 protected:
  // "sb2" begins with the same bytes as "sb", so a prefix comparison without the closing "/" would
  // admit sb2/file as lying below the root.
  void SetUp() override {
    write("outside/secret", "MARKER");
    write("sb/in/file", "inside");
    write("sb2/file", "MARKER2");
  }
  // The target is stored as written and need not exist yet. A relative one is resolved from the
  // directory holding the link, so "in/file" placed at sb/relative leads to sb/in/file.
  void link(const std::string& target, const std::string& rel) const {
    ASSERT_EQ(::symlink(target.c_str(), path(rel).c_str()), 0) << rel;
  }
};

TEST_F(Beneath, ReadsWhatLiesBelowTheRootAndRefusesWhatLiesOutside) {
  link("in/file", "sb/relative");
  link(path("sb/in/file"), "sb/absolute");
  // Absolute links are refused by the kernel's beneath resolution even when they end inside, so
  // these rows reach check_beneath.
  link(path("sb"), "sb/in/root_again");
  link(path("outside/secret"), "sb/out_absolute");
  link("../outside/secret", "sb/out_relative");
  link("../sb2/file", "sb/prefix_sibling");
  // The last part of sb/out_dir/secret is no link itself, which selects the "on its way" wording
  // of the error.
  link(path("outside"), "sb/out_dir");
  // This chain goes from sb to outside/back and returns to sb/in/file. It is accepted because
  // check_beneath looks at where the open file lies, not at the route taken.
  link(path("outside/back"), "sb/round_trip");
  link(path("sb/in/file"), "outside/back");
  // The missing target gives ENOENT, which is not one of the errors left to the check, so it is
  // reported directly.
  link("nowhere", "sb/dangling");
  struct Case {
    const char* name;
    std::string path;
    std::string bytes;  // empty: refused with `error`
    std::string error;
  } const cases[] = {
      {"a plain file", "sb/in/file", "inside", ""},
      {"a relative link inside", "sb/relative", "inside", ""},
      {"an absolute link inside", "sb/absolute", "inside", ""},
      {"a directory link back to the root", "sb/in/root_again/in/file", "inside", ""},
      {"a chain that leaves and comes back", "sb/round_trip", "inside", ""},
      {"an absolute link outside", "sb/out_absolute", "",
       "it is a symbolic link leading outside the tree, to " + path("outside/secret")},
      {"a relative link outside", "sb/out_relative", "",
       "it is a symbolic link leading outside the tree, to " + path("outside/secret")},
      {"a sibling whose name begins like the root", "sb/prefix_sibling", "",
       "it is a symbolic link leading outside the tree, to " + path("sb2/file")},
      {"a file below a linked directory", "sb/out_dir/secret", "",
       "it leads outside the tree through a symbolic link on its way, to " +
           path("outside/secret")},
      {"a dangling link", "sb/dangling", "", "No such file or directory (os error 2)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = read_file_beneath(path("sb"), path(c.path), "the tree");
    // Empty bytes mark a row as a refusal, so a file that is empty but readable cannot be listed
    // here.
    if (c.bytes.empty()) {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error().to_string(), c.error);
    } else {
      ASSERT_TRUE(got) << got.error().to_string();
      EXPECT_EQ(got->bytes, c.bytes);
    }
  }
}

TEST_F(Beneath, KeepsTheTimesAndErrorsOfThePlainReader) {
  // The first entry is the access time and the second the modification time; different values
  // expose a mix-up.
  const timespec times[2] = {{5, 0}, {123456789, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path("sb/in/file").c_str(), times, 0), 0);
  link("in/file", "sb/link");
  auto got = read_file_beneath(path("sb"), path("sb/link"), "the tree");
  ASSERT_TRUE(got);
  // The read went through the link, so the time must be that of the file it leads to and not of
  // the link.
  EXPECT_EQ(got->times.modified, 123456789);
  // Nothing ever writes to this pipe, so an open without O_NONBLOCK would hang the test here.
  ASSERT_EQ(::mkfifo(path("sb/pipe").c_str(), 0644), 0);
  for (const std::string rel : {"sb/in", "sb/pipe", "sb/missing"}) {
    SCOPED_TRACE(rel);
    auto beneath = read_file_beneath(path("sb"), path(rel), "the tree");
    auto plain = read_file_with_times(path(rel));
    ASSERT_FALSE(beneath);
    ASSERT_FALSE(plain);
    EXPECT_EQ(beneath.error(), plain.error());
  }
}

// The root's canonical path is that of sb, where the opened file really lies, so comparing against
// the text "sb_link" would refuse it.
TEST_F(Beneath, ARootGivenThroughALinkAdmitsItsOwnFiles) {
  link(path("sb"), "sb_link");
  link("in/file", "sb/via");
  auto got = read_file_beneath(path("sb_link"), path("sb_link/via"), "the tree");
  ASSERT_TRUE(got) << got.error().to_string();
  EXPECT_EQ(got->bytes, "inside");
}

TEST_F(Beneath, ChecksAnOpenDescriptor) {
  link(path("outside/secret"), "sb/out");
  for (const auto& [rel, inside] : {std::pair{"sb/in/file", true}, std::pair{"sb/out", false}}) {
    SCOPED_TRACE(rel);
    // open follows the link, so for sb/out the descriptor is already on outside/secret when it is
    // checked.
    const int fd = ::open(path(rel).c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(check_beneath(fd, path("sb"), path(rel), "the tree").has_value(), inside);
    ::close(fd);
  }
}

TEST_F(Beneath, OpensARangeOnlyBelowTheRoot) {
  link("in/file", "sb/inside");
  link(path("outside/secret"), "sb/out");
  auto inside = FileRange::open_beneath(path("sb"), path("sb/inside"), "the tree");
  ASSERT_TRUE(inside) << inside.error().to_string();
  // The file has only 6 bytes, fewer than the 100 passed; a failed read turns into "" and shows up
  // as a mismatch.
  EXPECT_EQ(inside->read(0, 100).value_or(""), "inside");
  auto out = FileRange::open_beneath(path("sb"), path("sb/out"), "the tree");
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error().to_string(),
            "it is a symbolic link leading outside the tree, to " + path("outside/secret"));
}

// The kernel gives up a ".." it resolves beneath the root when a rename anywhere on the system
// races it (EAGAIN): such a read is tried again, or left to the check, and never fails for it.
TEST_F(Beneath, ARenameElsewhereNeverFailsARead) {
  // The link goes up from sb/in to sb and down again: it stays below the root but contains the
  // ".." that a rename can disturb.
  link("../in/file", "sb/in/up_and_back");
  write("renamed/a", "x");
  std::atomic<bool> done{false};
  std::thread renamer([&] {
    const std::string a = path("renamed/a");
    const std::string b = path("renamed/b");
    while (!done.load()) {
      ::rename(a.c_str(), b.c_str());
      ::rename(b.c_str(), a.c_str());
    }
  });
  // Failures are counted instead of asserted in the loop: a fatal assertion would return while the
  // thread is still joinable, and its destructor would then end the program.
  std::size_t failed = 0;
  std::string last;
  for (int i = 0; i < 20000; ++i) {
    auto read = read_file_beneath(path("sb"), path("sb/in/up_and_back"), "the tree");
    if (!read || read->bytes != "inside") {
      ++failed;
      last = read ? read->bytes : read.error().to_string();
    }
  }
  // This must come before join, because the renamer loops until it sees the flag.
  done = true;
  renamer.join();
  EXPECT_EQ(failed, 0u) << last;
}

}  // namespace
}  // namespace util
