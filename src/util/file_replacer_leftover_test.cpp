// SPDX-License-Identifier: GPL-3.0-or-later
// The temporary files killed runs leave, and their removal.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <string>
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
// Leftovers of killed runs.

TEST(ReplacerTemporaryName, MatchesExactlyThePattern) {
  const struct {
    const char* name;
    bool matches;
  } cases[] = {
      {".drovik2-1-2-3.tmp", true},
      {".drovik2-0-0-0.tmp", true},
      {".drovik2-4194304-4294967295-4294967295.tmp", true},
      {".drovik2-1-2.tmp", false},
      {".drovik2-1-2.tmpx", false},
      {".drovik2-1-2-3.tmpx", false},
      {".drovik2-1-2-3.tmp.html", false},
      {"drovik2-1-2-3.tmp", false},
      {"x.drovik2-1-2-3.tmp", false},
      {".drovik2-1-2-3-4.tmp", false},
      {".drovik2--2-3.tmp", false},
      {".drovik2-1--3.tmp", false},
      {".drovik2-1-2-.tmp", false},
      {".drovik2-01-2-3.tmp", false},
      {".drovik2-1-2-03.tmp", false},
      {".drovik2-+1-2-3.tmp", false},
      {".drovik2-a-2-3.tmp", false},
      {".drovik2-12345678901-2-3.tmp", false},
      {".drovik2-1-2-3.TMP", false},
      {".Drovik2-1-2-3.tmp", false},
      {"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(is_replacer_temporary(c.name), c.matches);
  }
}

// The number of a process that has ended.
pid_t gone_pid() {
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return pid;
}

std::string temporary_of(long long pid, unsigned writer, unsigned n) {
  return ".drovik2-" + std::to_string(pid) + "-" + std::to_string(writer) + "-" +
         std::to_string(n) + ".tmp";
}

TEST_F(Replacer, RemovesOnlyTheTemporaryFilesOfRunsThatAreGone) {
  // Left by runs whose process is gone: one that ended, this very process before it stages
  // anything, and a number no process can have.
  const std::vector<std::string> leftovers = {temporary_of(gone_pid(), 2, 3),
                                              temporary_of(4194304, 0, 17), hidden_name(0, 0)};
  for (const auto& name : leftovers) {
    write(name, "half a page");
  }
  // A live process's, another run writing here now (the process with the number 1 always runs).
  write(temporary_of(1, 2, 3), "a running build's staged page");
  write("page.html", "a page");
  write("target.html", "a page a link points to");
  // Each of these stays: not a regular file, or a name close to the pattern but not it.
  const std::string gone_dir = temporary_of(gone_pid(), 6, 7);
  ::mkdir(path(gone_dir).c_str(), 0777);
  write(gone_dir + "/inside", "x");
  ASSERT_EQ(::symlink("target.html", path(temporary_of(4194304, 9, 10)).c_str()), 0);
  ASSERT_EQ(::mkfifo(path(temporary_of(4194304, 7, 7)).c_str(), 0666), 0);
  const std::vector<std::string> close_names = {".drovik2-1-2.tmpx", "drovik2-1-2-3.tmp",
                                                ".drovik2-1-2.tmp", ".drovik2-01-2-3.tmp",
                                                ".drovik2-1-2-3.tmp~"};
  for (const std::string& name : close_names) {
    write(name, "not ours");
  }
  ::mkdir(path("serie").c_str(), 0777);
  write("serie/" + temporary_of(4194304, 2, 3), "below: not this call's business");
  std::vector<std::string> kept = entries();
  for (const auto& name : leftovers) {
    kept.erase(std::find(kept.begin(), kept.end(), name));
  }

  auto removed = remove_leftover_temporaries(dir_);
  ASSERT_TRUE(removed) << removed.error().error.to_string();
  std::vector<std::string> want = leftovers;
  std::sort(want.begin(), want.end());
  EXPECT_EQ(*removed, want);
  EXPECT_EQ(entries(), kept);
  EXPECT_EQ(read_file(path(temporary_of(1, 2, 3))), "a running build's staged page");
  EXPECT_EQ(read_file(path("target.html")), "a page a link points to");
  EXPECT_EQ(entries("serie"), std::vector<std::string>{temporary_of(4194304, 2, 3)});

  removed = remove_leftover_temporaries(dir_);  // nothing left to remove
  ASSERT_TRUE(removed);
  EXPECT_TRUE(removed->empty());
}

TEST(ReplacerTemporaryName, TellsWhoseItIs) {
  EXPECT_EQ(replacer_temporary_pid(".drovik2-123-4-5.tmp"), 123u);
  EXPECT_EQ(replacer_temporary_pid(".drovik2-123-4.tmp"), std::nullopt);
  EXPECT_FALSE(made_by_a_gone_process(".drovik2-1-0-0.tmp"));
  EXPECT_TRUE(made_by_a_gone_process(temporary_of(::getpid(), 0, 0)));
  EXPECT_TRUE(made_by_a_gone_process(temporary_of(gone_pid(), 0, 0)));
  EXPECT_TRUE(made_by_a_gone_process(".drovik2-0-0-0.tmp"));
  EXPECT_TRUE(made_by_a_gone_process(".drovik2-4294967295-0-0.tmp"));
  EXPECT_FALSE(made_by_a_gone_process("page.html"));
}

TEST_F(Replacer, RemovingLeftoversNamesTheDirectoryAtFault) {
  write("file", "x");
  const struct {
    const char* name;
    std::string dir;
    ErrorKind kind;
  } cases[] = {
      {"missing", path("nope"), ErrorKind::NotFound},
      {"a regular file", path("file"), ErrorKind::NotADirectory},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = remove_leftover_temporaries(c.dir);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().error.kind, c.kind);
    EXPECT_EQ(got.error().path, c.dir);
  }
}

// A writer killed between making its hidden file and renaming it leaves the file; the cleanup
// recognises it.
TEST_F(Replacer, AKilledWritersFileIsRemovedAsALeftover) {
  write("page.html", "old");
  const std::string target = path("page.html");
  const int status = in_child([&] {
    // Writing past the file-size limit raises SIGXFSZ, which kills the process with its hidden
    // file made and not yet renamed.
    ::signal(SIGXFSZ, SIG_DFL);
    const rlimit limit{8, 8};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    FileReplacer replacer(options(WriteMode::HiddenFile, {}, 4));
    (void)replacer.replace(target, "a new version, longer than the limit");
    return 0;
  });
  EXPECT_EQ(status, 100 + SIGXFSZ);
  const std::vector<std::string> after = entries();
  ASSERT_EQ(after.size(), 2u);
  EXPECT_TRUE(is_replacer_temporary(after[0])) << after[0];
  auto removed = remove_leftover_temporaries(dir_);
  ASSERT_TRUE(removed);
  EXPECT_EQ(*removed, std::vector<std::string>{after[0]});
  EXPECT_EQ(entries(), std::vector<std::string>{"page.html"});
  EXPECT_EQ(read_file(target), "old");
}

}  // namespace
}  // namespace util
