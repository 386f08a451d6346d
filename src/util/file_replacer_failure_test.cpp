// SPDX-License-Identifier: GPL-3.0-or-later
// The replacer when the platform fails it, and the hidden names its writers take.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <string>
#include <thread>
#include <vector>

#include "support/files.h"
#include "support/process.h"
#include "util/file_replacer.h"
#include "util/file_replacer_test_support.h"

namespace util {
namespace {

using namespace replacer_test;
using test_support::in_child;
using test_support::read_file;

// ---------------------------------------------------------------------------------------------
// Failures of the platform, on every road.

TEST_F(Replacer, FailuresNameTheCauseAndLeaveNoTemporaryFile) {
  ::mkdir(path("dir").c_str(), 0777);
  ::mkdir(path("dir/target").c_str(), 0777);
  // A regular file standing where a path needs a directory: looking up "file/page.html" then fails
  // with ENOTDIR, not ENOENT.
  write("file", "x");
  const struct {
    const char* name;
    std::string path;
    ErrorKind kind;
  } cases[] = {
      {"missing directory", path("nope/page.html"), ErrorKind::NotFound},
      {"target is a directory", path("dir/target"), ErrorKind::IsADirectory},
      {"parent is a regular file", path("file/page.html"), ErrorKind::NotADirectory},
  };
  for (const auto& config : kConfigs) {
    for (const Call how : kCalls) {
      for (const auto& c : cases) {
        SCOPED_TRACE(std::string(config.name) + ": " + c.name);
        // A replacer remembers once it finds unnamed files or /proc missing, so each case gets a
        // new one and has to meet the platform afresh.
        FileReplacer replacer(config.options);
        auto got = call(replacer, how, c.path, "content");
        ASSERT_FALSE(got);
        EXPECT_EQ(got.error().kind, c.kind);
      }
    }
  }
  // Nothing is removed between the cases, so a temporary file left by any one of the runs above
  // would still show up here.
  EXPECT_EQ(entries(), (std::vector<std::string>{"dir", "file"}));
  EXPECT_EQ(entries("dir"), std::vector<std::string>{"target"});
  EXPECT_EQ(read_file(path("file")), "x");
}

TEST_F(Replacer, AnUnnamedFileRefusedForAnotherReasonIsAnError) {
  // EACCES is not one of the errnos that mean "no unnamed files here", so there is no fallback to
  // a hidden file. The target must be missing: for an existing one Auto takes the hidden road and
  // would not open an unnamed file at all.
  FileReplacer replacer(options(WriteMode::Auto, {.tmpfile_error = EACCES}));
  auto got = replacer.replace(path("page.html"), "content");
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(), OsError::from_errno(EACCES));
  EXPECT_TRUE(entries().empty());
}

TEST_F(Replacer, AShortWriteKeepsTheOldFile) {
  write("page.html", "old page");
  const std::string target = path("page.html");
  for (const auto& config : kConfigs) {
    for (const Call how : kCalls) {
      SCOPED_TRACE(config.name);
      // The signal disposition and the size limit belong to the whole process, and an unprivileged
      // process cannot raise a lowered hard limit again. The child takes both with it when it
      // exits.
      const int status = in_child([&] {
        ::signal(SIGXFSZ, SIG_IGN);  // a write past the limit then fails with EFBIG
        // Soft and hard limit of 16 bytes: of the 1000 bytes to write at most the first 16 fit,
        // and a write starting at offset 16 fails. The failure therefore comes with the new file
        // already partly written.
        const rlimit limit{16, 16};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        FileReplacer replacer(config.options);
        auto got = call(replacer, how, target, std::string(1000, 'n'));
        // The exit status tells the outcomes apart: 1 for a write that succeeded despite the
        // limit, 2 for a failure of another kind.
        if (got) {
          return 1;
        }
        return got.error().kind == ErrorKind::FileTooLarge ? 0 : 2;
      });
      EXPECT_EQ(status, 0);
      EXPECT_EQ(read_file(target), "old page");
      EXPECT_EQ(entries(), std::vector<std::string>{"page.html"});
    }
  }
}

TEST_F(Replacer, TakesNamesUpToTheLimit) {
  // Hidden names are built from process id, writer and number, not from the target's name, so a
  // target that already fills NAME_MAX leaves them no longer than usual.
  const std::string longest(NAME_MAX, 'n');
  for (const auto& config : kConfigs) {
    SCOPED_TRACE(config.name);
    FileReplacer replacer(config.options);
    ASSERT_TRUE(replacer.replace(path(longest), "new"));
    // The first call creates a missing target and this one replaces an existing one; in Auto these
    // are two different ways of writing. The bytes differ, as equal ones would end in Unchanged
    // without a write.
    ASSERT_TRUE(replacer.replace(path(longest), "again"));
    EXPECT_EQ(read_file(path(longest)), "again");
    EXPECT_EQ(entries(), std::vector<std::string>{longest});
    ::unlink(path(longest).c_str());
  }
}

TEST_F(Replacer, APathWithoutDirectoryIsInTheWorkingDirectory) {
  const std::string dir = dir_;
  for (const auto& config : kConfigs) {
    SCOPED_TRACE(config.name);
    // The working directory is shared by the whole process, so only a child may change it; the
    // parent goes on using its own.
    const int status = in_child([&] {
      if (::chdir(dir.c_str()) != 0) {
        return 3;
      }
      FileReplacer replacer(config.options);
      return replacer.replace("plain.txt", "here") && replacer.replace("plain.txt", "there") ? 0
                                                                                             : 1;
    });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(read_file(path("plain.txt")), "there");
    EXPECT_EQ(entries(), std::vector<std::string>{"plain.txt"});
    ::unlink(path("plain.txt").c_str());
  }
}

// ---------------------------------------------------------------------------------------------
// Hidden names.

TEST_F(Replacer, HiddenNamesFollowTheDocumentedPattern) {
  // Every name the replacer may try is taken: the write fails, and touches none of them.
  write("page.html", "old");
  std::vector<std::string> taken;
  // The numbers 0 to 99 are all a replacer tries before it gives up with AlreadyExists; if it were
  // to try more, this loop has to grow with it.
  for (unsigned n = 0; n < 100; ++n) {
    taken.push_back(hidden_name(7, n));
    write(taken.back(), "another's file");
    EXPECT_TRUE(is_replacer_temporary(taken.back())) << taken.back();
  }
  const std::vector<std::string> before = entries();
  // UnnamedFile meets the hidden names too: linkat cannot replace the existing page.html, so the
  // file must first be linked under a hidden name and then renamed.
  for (const auto mode : {WriteMode::HiddenFile, WriteMode::UnnamedFile}) {
    FileReplacer replacer(options(mode, {}, 7));
    auto got = replacer.replace(path("page.html"), "new");
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().kind, ErrorKind::AlreadyExists);
    EXPECT_EQ(entries(), before);
    EXPECT_EQ(read_file(path("page.html")), "old");
  }
  // With the last one free, the write takes it and renames it away.
  ::unlink(path(taken.back()).c_str());
  // A new replacer counts from n = 0 again, so it has to pass the 99 taken names before it reaches
  // the free one, n = 99.
  FileReplacer replacer(options(WriteMode::HiddenFile, {}, 7));
  ASSERT_TRUE(replacer.replace(path("page.html"), "new"));
  EXPECT_EQ(read_file(path("page.html")), "new");
  taken.pop_back();
  for (const auto& name : taken) {
    EXPECT_EQ(read_file(path(name)), "another's file");
  }
  // One fewer than before: the name unlinked above is not back, since the rename moved the new
  // file onto page.html.
  EXPECT_EQ(entries().size(), before.size() - 1);
}

TEST_F(Replacer, WritersInThreadsNeverMeet) {
  const struct {
    const char* name;
    unsigned writers[2];
    WriteMode mode;
  } cases[] = {
      {"hidden files, writers 1 and 2", {1, 2}, WriteMode::HiddenFile},
      {"auto, writers 1 and 2", {1, 2}, WriteMode::Auto},
      {"unnamed files, writers 1 and 2", {1, 2}, WriteMode::UnnamedFile},
      // The same number by mistake: names meet, and each moves on to the next free one.
      {"hidden files, both writer 0", {0, 0}, WriteMode::HiddenFile},
  };
  constexpr int kRounds = 300;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Files of the case before would otherwise be able to satisfy the checks below.
    clear();
    std::vector<std::string> shared_versions;
    // The two versions differ in their last 5000 bytes, so a mixture of both would equal neither.
    for (char t : {'0', '1'}) {
      shared_versions.push_back("shared, the whole version of thread " + std::string(5000, t));
    }
    // Each thread writes only its own element, and they are read after both joins, so no lock is
    // needed.
    int failures[2] = {0, 0};
    const auto work = [&](std::size_t t) {
      // One replacer per thread, because a replacer keeps its current name and number without
      // guarding them.
      FileReplacer replacer(options(c.mode, {}, c.writers[t]));
      for (int i = 0; i < kRounds; ++i) {
        const std::string name = "t" + std::to_string(t) + "-" + std::to_string(i % 10) + ".html";
        const std::string bytes = "thread " + std::to_string(t) + " round " + std::to_string(i);
        // i and i % 10 are both even or both odd, so names ending in an even digit always go
        // through replace() and the others through Call::Staged.
        const bool done = i % 2 == 0 ? replacer.replace(path(name), bytes).has_value()
                                     : call(replacer, Call::Staged, path(name), bytes).has_value();
        failures[t] += done ? 0 : 1;
        // Both threads aim at one target here, in 60 of the 300 rounds each (0, 5, ... 295), so a
        // target may appear or change between the comparison and the rename.
        if (i % 5 == 0) {
          failures[t] += replacer.replace(path("shared.html"), shared_versions[t]) ? 0 : 1;
        }
      }
    };
    std::thread first(work, std::size_t{0});
    std::thread second(work, std::size_t{1});
    first.join();
    second.join();
    EXPECT_EQ(failures[0], 0);
    EXPECT_EQ(failures[1], 0);
    std::vector<std::string> want = {"shared.html"};
    for (int t = 0; t < 2; ++t) {
      for (int k = 0; k < 10; ++k) {
        const std::string name = "t" + std::to_string(t) + "-" + std::to_string(k) + ".html";
        want.push_back(name);
        // The last round that wrote name k: with 300 rounds and k = 3 it is 293, the highest i
        // below 300 with i % 10 == 3.
        const int last = kRounds - 10 + k;
        EXPECT_EQ(read_file(path(name)),
                  "thread " + std::to_string(t) + " round " + std::to_string(last));
      }
    }
    std::sort(want.begin(), want.end());
    // The exact list also shows that no hidden file is left, even where both writers used the same
    // number.
    EXPECT_EQ(entries(), want);
    const std::string shared = read_file(path("shared.html"));
    // Which thread wrote last is up to the scheduler; what counts is that one version is there
    // whole.
    EXPECT_TRUE(shared == shared_versions[0] || shared == shared_versions[1]);
  }
}

}  // namespace
}  // namespace util
