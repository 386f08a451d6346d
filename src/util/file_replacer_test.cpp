// SPDX-License-Identifier: GPL-3.0-or-later
#include "util/file_replacer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "support/dir_fixture.h"
#include "support/fake_reads.h"
#include "support/files.h"
#include "support/process.h"

namespace util {
namespace {

using test_support::FakeReads;
using test_support::in_child;
using test_support::read_file;
using TempDir = test_support::TempDirTest;
using S = WriteStep;

// Holds all of WriteStep but None, which the tests put in front themselves for the run without a
// failure. A step added to WriteStep must be added here as well, or no test makes it fail.
constexpr WriteStep kSteps[] = {S::OpenUnnamed, S::OpenHidden, S::Write, S::Close,
                                S::LinkTarget,  S::LinkHidden, S::Rename};

const char* step_name(WriteStep step) {
  // There is no default label, so a compiler that checks switches over enums can point out a
  // missing step. The "?" after the switch is reached just by a value that is no enumerator.
  switch (step) {
    case S::None:
      return "nothing";
    case S::OpenUnnamed:
      return "open unnamed";
    case S::OpenHidden:
      return "open hidden";
    case S::Write:
      return "write";
    case S::Close:
      return "close";
    case S::LinkTarget:
      return "link to target";
    case S::LinkHidden:
      return "link to hidden name";
    case S::Rename:
      return "rename";
  }
  return "?";
}

// The documented name of a replacer's temporary file in this process.
std::string hidden_name(unsigned writer, unsigned n) {
  // Spelled out here rather than asked of the replacer, so that a change of the pattern in the
  // implementation shows up as a failing test. In process 1234, writer 3 and n 0 give
  // ".drovik2-1234-3-0.tmp". The pid is that of the calling process, so a forked child would get
  // other names than its parent.
  return ".drovik2-" + std::to_string(::getpid()) + "-" + std::to_string(writer) + "-" +
         std::to_string(n) + ".tmp";
}

// The ways a caller asks for a write.
enum class Call { Replace, ToldMissing, ToldDiffers, Staged };

// Sends one write down the entry point that a test asks for, with one result type for them all.
// Replace lets the replacer compare; the two Told calls pass on a claim that may be false, which
// is how the tests play a target that appeared or vanished after the comparison.
tl::expected<Replaced, OsError> call(FileReplacer& replacer, Call how, const std::string& path,
                                     std::string_view bytes) {
  switch (how) {
    case Call::Replace:
      return replacer.replace(path, bytes);
    case Call::ToldMissing:
      return replacer.replace(path, bytes, OnDisk::Missing);
    case Call::ToldDiffers:
      return replacer.replace(path, bytes, OnDisk::Differs);
    case Call::Staged:
      break;
  }
  // Staged by one replacer, committed once that replacer is gone: the staged file needs nothing
  // of it.
  auto staged = FileReplacer(replacer).stage(path, bytes, compare_file(path, bytes));
  // The staging was done by a copy of the replacer that died with the statement above, so nothing
  // it learned gets back to the caller's one: the next staged call starts again from the caller's
  // number. A failure to stage is handed on as it is, so that the tests need not care which half
  // of the write failed.
  if (!staged) {
    return tl::make_unexpected(std::move(staged.error()));
  }
  return commit(std::move(*staged));
}

ReplacerOptions options(WriteMode mode, Platform platform = {}, unsigned writer = 3) {
  // Designated initializers must follow the order in which ReplacerOptions declares its fields,
  // which is why writer stands before platform here but after it in the parameters. The default
  // writer 3 ends up in the hidden names that the tests take beforehand.
  return ReplacerOptions{.mode = mode, .writer = writer, .platform = platform};
}

// EOPNOTSUPP is one of the errnos that count as "no such feature" and lead to the hidden file;
// compare the EACCES test below, where the write fails instead.
const Platform kNoTmpfile{.tmpfile_error = EOPNOTSUPP};
// Opening an unnamed file would still work here, but there is no way to give it a name afterwards,
// so the replacer has to find this out before it relies on one.
const Platform kNoProc{.proc_fd = false};

// The replacer's configurations, for the tests that hold for every road.
const struct {
  const char* name;
  ReplacerOptions options;
} kConfigs[] = {
    {"auto", options(WriteMode::Auto)},
    {"unnamed file", options(WriteMode::UnnamedFile)},
    {"hidden file", options(WriteMode::HiddenFile)},
    {"auto without O_TMPFILE", options(WriteMode::Auto, kNoTmpfile)},
    {"unnamed file without /proc", options(WriteMode::UnnamedFile, kNoProc)},
};
// The two Told calls are left out because the tests that use this list write to missing and
// existing targets alike, and a fixed claim would be false for some of them.
constexpr Call kCalls[] = {Call::Replace, Call::Staged};

mode_t mode_of(const std::string& path) {
  // The zeroed struct makes a failed stat return mode 0 after the reported failure instead of
  // reading garbage. The mask 07777 keeps setuid, setgid and sticky bits along with the
  // permissions, so a stray one fails a comparison too.
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

// ---------------------------------------------------------------------------------------------
// Every road, and a failure at each of its steps.

const std::vector<WriteStep> kUnnamedNew = {S::OpenUnnamed, S::Write, S::LinkTarget, S::Close};
// LinkTarget belongs to this road although the target exists: linkat never replaces a name, so the
// attempt ends in EEXIST and the file goes through a hidden name and a rename instead. An EIO from
// that first link is a real failure and must not lead on to the hidden name.
const std::vector<WriteStep> kUnnamedOver = {S::OpenUnnamed, S::Write, S::LinkTarget,
                                             S::LinkHidden,  S::Close, S::Rename};
// Close comes before Rename so that a write error reported late, by close, is known while the
// target still has its old version. The test looks up steps by membership alone; their order in
// these lists documents the road and is not checked.
const std::vector<WriteStep> kHidden = {S::OpenHidden, S::Write, S::Close, S::Rename};

// One row of the table below: a starting state, a way to call, and the steps that the write is
// expected to take. The steps work in both directions: a failure of one listed must fail the
// write, and a failure of one not listed must make no difference, which proves that the step was
// not taken.
struct Road {
  const char* name;
  ReplacerOptions options;
  bool existing;  // whether the target holds an old version
  Call call;
  unsigned names_taken;  // this writer's hidden names 0 .. names_taken - 1 exist (another's files)
  std::vector<WriteStep> steps;  // what the road does: a failure of any of these fails the write
};

// Each of the 17 rows runs with 8 settings of the failing step, 136 writes in all. The rows
// without O_TMPFILE or /proc expect kHidden, which has no OpenUnnamed: falling back must not count
// as having taken that step. The rows copy the step vectors during dynamic initialization, so
// those must stay defined above this table.
const Road kRoads[] = {
    {"auto, new file", options(WriteMode::Auto), false, Call::Replace, 0, kUnnamedNew},
    {"auto, changed file", options(WriteMode::Auto), true, Call::Replace, 0, kHidden},
    {"auto, changed file, hidden names taken", options(WriteMode::Auto), true, Call::Replace, 2,
     kHidden},
    {"unnamed, new file", options(WriteMode::UnnamedFile), false, Call::Replace, 0, kUnnamedNew},
    {"unnamed, changed file", options(WriteMode::UnnamedFile), true, Call::Replace, 0,
     kUnnamedOver},
    {"unnamed, changed file, hidden names taken", options(WriteMode::UnnamedFile), true,
     Call::Replace, 2, kUnnamedOver},
    {"hidden, new file", options(WriteMode::HiddenFile), false, Call::Replace, 0, kHidden},
    {"hidden, changed file", options(WriteMode::HiddenFile), true, Call::Replace, 0, kHidden},
    {"no O_TMPFILE (EOPNOTSUPP), new file", options(WriteMode::Auto, kNoTmpfile), false,
     Call::Replace, 0, kHidden},
    {"no O_TMPFILE (EISDIR), unnamed, new file",
     options(WriteMode::UnnamedFile, {.tmpfile_error = EISDIR}), false, Call::Replace, 0, kHidden},
    {"no O_TMPFILE (EINVAL), unnamed, changed file",
     options(WriteMode::UnnamedFile, {.tmpfile_error = EINVAL}), true, Call::Replace, 1, kHidden},
    {"no /proc, new file", options(WriteMode::Auto, kNoProc), false, Call::Replace, 0, kHidden},
    {"no /proc, unnamed, changed file", options(WriteMode::UnnamedFile, kNoProc), true,
     Call::Replace, 0, kHidden},
    {"told missing, yet the file exists", options(WriteMode::Auto), true, Call::ToldMissing, 0,
     kUnnamedOver},
    {"told it differs, yet nothing is there", options(WriteMode::Auto), false, Call::ToldDiffers, 0,
     kHidden},
    {"staged, then committed elsewhere, new file", options(WriteMode::Auto), false, Call::Staged, 0,
     kUnnamedNew},
    {"staged, then committed elsewhere, changed file", options(WriteMode::Auto), true, Call::Staged,
     1, kHidden},
};

class Replacer : public TempDir {
 protected:
  // The loops below run many cases inside one test and so share one temporary directory. This
  // empties it but keeps the directory itself, and remove_all also handles entries that are
  // directories.
  void clear() const {
    for (const auto& name : entries()) {
      std::filesystem::remove_all(path(name));
    }
  }
};

TEST_F(Replacer, EveryRoadWritesWholeFilesAndEachFailureLeavesTheTargetAsItWas) {
  const std::string page = path("page.html");
  const std::string fresh = "<p>new version</p>\n";
  // With a umask of 022 this is 0644, which differs from the 0600 given to the old version below;
  // that difference tells an inherited mode from a new file's.
  const mode_t new_mode = 0666 & ~current_umask();
  // None comes first, so that each road is also shown to work when nothing fails.
  std::vector<WriteStep> failures = {S::None};
  failures.insert(failures.end(), std::begin(kSteps), std::end(kSteps));
  for (const Road& road : kRoads) {
    for (const WriteStep fail : failures) {
      SCOPED_TRACE(std::string(road.name) + ", failing: " + step_name(fail));
      clear();
      if (road.existing) {
        write("page.html", "old version");
        ASSERT_EQ(::chmod(page.c_str(), 0600), 0);
      }
      // With names_taken 2 the names 0 and 1 exist, so a replacer that needs a hidden name has to
      // move on to 2. The content lets the end of the loop check that it neither wrote to nor
      // removed them.
      for (unsigned n = 0; n < road.names_taken; ++n) {
        write(hidden_name(road.options.writer, n), "another's file");
      }
      // Taken after the whole setup, so it includes the occupied hidden names; a failed write must
      // bring the directory back to exactly this list.
      const std::vector<std::string> before = entries();
      ReplacerOptions opts = road.options;
      // Sets the failing step alone and keeps the road's own tmpfile_error and proc_fd, so a
      // missing feature and a failure can be combined.
      opts.platform.fail = fail;
      // A replacer remembers its hidden number and whether unnamed files work, so a fresh one is
      // needed here to keep one case from steering the next.
      FileReplacer replacer(opts);

      auto got = call(replacer, road.call, page, fresh);

      // No list holds None, so the run without a failure falls into the success branch. So does a
      // failure off the road: "hidden, new file" with LinkTarget failing must still be written.
      const bool on_road =
          std::find(road.steps.begin(), road.steps.end(), fail) != road.steps.end();
      if (on_road) {
        ASSERT_FALSE(got);
        EXPECT_EQ(got.error().code, EIO) << got.error().to_string();
        EXPECT_EQ(entries(), before);
        if (road.existing) {
          EXPECT_EQ(read_file(page), "old version");
          EXPECT_EQ(mode_of(page), 0600u);
        }
      } else {
        ASSERT_TRUE(got) << got.error().to_string();
        EXPECT_EQ(*got, Replaced::Written);
        EXPECT_EQ(read_file(page), fresh);
        // A new file gets the usual mode; a new version of one keeps the mode it replaces,
        // unless the target appeared after the comparison.
        const bool told_missing = road.call == Call::ToldMissing;
        // Told that the target is missing, the replacer has no old mode to keep, so the file ends
        // up with new_mode although a 0600 one was there.
        EXPECT_EQ(mode_of(page), road.existing && !told_missing ? 0600u : new_mode);
        // An existing target keeps its name, so the listing stays equal to the one before. A new
        // one adds a name, and the sort puts it where the sorted listing has it.
        std::vector<std::string> after = before;
        if (!road.existing) {
          after.push_back("page.html");
          std::sort(after.begin(), after.end());
        }
        EXPECT_EQ(entries(), after);
      }
      for (unsigned n = 0; n < road.names_taken; ++n) {
        EXPECT_EQ(read_file(path(hidden_name(road.options.writer, n))), "another's file");
      }
    }
  }
}

// One replacer handles six writes in a row, so its hidden number and what it learned about the
// platform carry over from file to file. Name 0 is occupied throughout: a replacer's first hidden
// file has to take number 1, and in the staged variant each copy of the replacer meets the
// occupied name afresh.
TEST_F(Replacer, ARunOfFilesThroughOneReplacerMixesNewAndExistingOnes) {
  for (const auto& config : kConfigs) {
    for (const Call how : kCalls) {
      SCOPED_TRACE(std::string(config.name) + (how == Call::Staged ? ", staged" : ", replaced"));
      clear();
      write(hidden_name(config.options.writer, 0), "another's file");
      write("b.html", "old b");
      FileReplacer replacer(config.options);
      const char* order[] = {"a.html", "b.html", "c.html", "a.html", "d.html", "b.html"};
      // The old content of b.html is here for completeness; round 1 overwrites it in the map and
      // on disk.
      std::map<std::string, std::string> want = {{"b.html", "old b"}};
      int round = 0;
      for (const char* name : order) {
        // The round number makes each content unique, so no call can end as Unchanged. The last
        // writes win: a.html ends with round 3 and b.html with round 5.
        const std::string bytes = std::string(name) + " round " + std::to_string(round++);
        auto got = call(replacer, how, path(name), bytes);
        ASSERT_TRUE(got) << name << ": " << got.error().to_string();
        want[name] = bytes;
      }
      for (const auto& [name, bytes] : want) {
        EXPECT_EQ(read_file(path(name)), bytes) << name;
      }
      // The occupied hidden name sorts first, since '.' comes before the letters. Nothing else
      // hidden may be left over.
      EXPECT_EQ(entries(), (std::vector<std::string>{hidden_name(config.options.writer, 0),
                                                     "a.html", "b.html", "c.html", "d.html"}));
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Unchanged files stay untouched; any difference replaces.

TEST_F(Replacer, SameBytesLeaveTheFileUntouched) {
  const std::string page = path("page.html");
  const std::string bytes = "<html>same</html>\n";
  std::vector<WriteStep> failures = {S::None};
  failures.insert(failures.end(), std::begin(kSteps), std::end(kSteps));
  for (const auto& config : kConfigs) {
    // Whichever step fails, none is taken: no file is opened for writing, none renamed.
    for (const WriteStep fail : failures) {
      // Covers both overloads: one compares by itself, the other is told OnDisk::Same. Neither may
      // reach the armed failure.
      for (const bool compared_first : {false, true}) {
        SCOPED_TRACE(std::string(config.name) + ", failing: " + step_name(fail) +
                     (compared_first ? ", compared by the caller" : ""));
        clear();
        write("page.html", bytes);
        ASSERT_EQ(::chmod(page.c_str(), 0600), 0);
        // Access and modification times lie far in the past, so a rewrite would visibly move them
        // to the present. The nanoseconds of the second one also catch a time restored to whole
        // seconds.
        const timespec times[2] = {{1000000000, 0}, {1000000000, 123456789}};
        ASSERT_EQ(::utimensat(AT_FDCWD, page.c_str(), times, 0), 0);
        // Must come after chmod and utimensat, since both update the change time that is compared
        // below.
        struct stat before {};
        ASSERT_EQ(::stat(page.c_str(), &before), 0);

        ReplacerOptions opts = config.options;
        opts.platform.fail = fail;
        FileReplacer replacer(opts);
        auto got = compared_first ? replacer.replace(page, bytes, compare_file(page, bytes))
                                  : replacer.replace(page, bytes);
        ASSERT_TRUE(got) << got.error().to_string();
        EXPECT_EQ(*got, Replaced::Unchanged);

        struct stat after {};
        ASSERT_EQ(::stat(page.c_str(), &after), 0);
        // A rename over the target would bring another inode number. The change time is the
        // strictest of these checks, because a program cannot set it back as it can the
        // modification time.
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_mode, before.st_mode);
        EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
        EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
        EXPECT_EQ(after.st_ctim.tv_sec, before.st_ctim.tv_sec);
        EXPECT_EQ(after.st_ctim.tv_nsec, before.st_ctim.tv_nsec);
        EXPECT_EQ(read_file(page), bytes);
        EXPECT_EQ(entries(), std::vector<std::string>{"page.html"});
      }
    }
  }
}

TEST_F(Replacer, AnyDifferenceReplacesTheFile) {
  // This is 204803 bytes, an odd number, so the last chunk is a partial one for any even chunk
  // size. The changed byte of big_last lies in that tail.
  const std::string big(200 * 1024 + 3, 'b');  // several chunks of the comparison
  std::string big_last = big;
  big_last.back() = 'x';
  std::string big_middle = big;
  big_middle[100 * 1024] = 'x';
  const struct {
    const char* name;
    std::string old_bytes;
    std::string new_bytes;
    Replaced want;
  } cases[] = {
      {"shorter", "abcdef", "abc", Replaced::Written},
      {"longer", "abc", "abcdef", Replaced::Written},
      {"empty before", "", "abc", Replaced::Written},
      {"empty after", "abc", "", Replaced::Written},
      {"only the last byte differs", "abcdef", "abcdeg", Replaced::Written},
      {"only the first byte differs", "abcdef", "bbcdef", Replaced::Written},
      {"large, the last byte differs", big, big_last, Replaced::Written},
      {"large, a middle byte differs", big, big_middle, Replaced::Written},
      {"large and the same", big, big, Replaced::Unchanged},
      {"empty and the same", "", "", Replaced::Unchanged},
  };
  const std::string page = path("page.html");
  for (const auto& config : kConfigs) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(config.name) + ": " + c.name);
      clear();
      write("page.html", c.old_bytes);
      struct stat before {};
      ASSERT_EQ(::stat(page.c_str(), &before), 0);
      FileReplacer replacer(config.options);
      auto got = replacer.replace(page, c.new_bytes);
      ASSERT_TRUE(got) << got.error().to_string();
      EXPECT_EQ(*got, c.want);
      EXPECT_EQ(read_file(page), c.new_bytes);
      struct stat after {};
      ASSERT_EQ(::stat(page.c_str(), &after), 0);
      // The new file is made while the old one still exists, so the two cannot share an inode
      // number. An equal number therefore means that the file was not replaced.
      EXPECT_EQ(after.st_ino == before.st_ino, c.want == Replaced::Unchanged);
      EXPECT_EQ(entries(), std::vector<std::string>{"page.html"});
    }
  }
}

TEST_F(Replacer, ComparesTypeAndSizeThenContents) {
  const std::string big(200 * 1024 + 3, 'b');
  std::string big_last = big;
  big_last.back() = 'x';
  write("same.html", "abc");
  write("empty.html", "");
  write("big.html", big);
  ::mkdir(path("dir").c_str(), 0777);
  // The link's text is relative, so it resolves next to the link and leads to the very bytes that
  // are compared. The answer must still be Differs, because the target itself is not a regular
  // file.
  ASSERT_EQ(::symlink("same.html", path("link.html").c_str()), 0);
  // Opening a pipe for reading blocks until a writer comes, so a comparison that opened it before
  // looking at its type would hang the test. Its size is 0 and the case passes empty bytes, which
  // leaves the type as the one thing that tells them apart.
  ASSERT_EQ(::mkfifo(path("pipe.html").c_str(), 0666), 0);
  const struct {
    const char* name;
    std::string path;
    std::string bytes;
    OnDisk want;
  } cases[] = {
      {"the same bytes", path("same.html"), "abc", OnDisk::Same},
      {"other bytes of the same size", path("same.html"), "abd", OnDisk::Differs},
      {"fewer bytes", path("same.html"), "ab", OnDisk::Differs},
      {"more bytes", path("same.html"), "abcd", OnDisk::Differs},
      {"empty and empty", path("empty.html"), "", OnDisk::Same},
      {"large and the same", path("big.html"), big, OnDisk::Same},
      {"large, the last byte differs", path("big.html"), big_last, OnDisk::Differs},
      {"nothing there", path("nope.html"), "abc", OnDisk::Missing},
      {"below a missing directory", path("nope/x.html"), "abc", OnDisk::Missing},
      {"below a regular file", path("same.html/x.html"), "abc", OnDisk::Differs},
      {"a directory", path("dir"), "", OnDisk::Differs},
      {"a link to the same bytes", path("link.html"), "abc", OnDisk::Differs},
      {"a named pipe, never opened", path("pipe.html"), "", OnDisk::Differs},
  };
  // Two of the paths cannot be reached, with different answers: below a missing directory the
  // lookup gives ENOENT and counts as Missing, below a regular file it gives ENOTDIR and counts as
  // Differs.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(compare_file(c.path, c.bytes), c.want);
  }
}

TEST_F(Replacer, ComparesAcrossShortReads) {
  std::string text;
  // Builds "0,1,2," and so on up to "26851,", 150002 bytes in all. The numbers never repeat, so a
  // chunk compared at the wrong offset after a short read does not match by chance.
  for (int i = 0; text.size() < 150000; ++i) {
    text += std::to_string(i) + ",";
  }
  write("page.html", text);
  const struct {
    const char* name;
    // In portions of 1000 bytes the text takes at least 151 reads, so a short_calls of 1 << 30
    // covers them all. The calls set to -1 are the ones a case does without.
    std::size_t portion;
    int short_calls;
    int interrupt_call;
    int fail_call;
    std::string appended;
    OnDisk want;
  } cases[] = {
      {"reads of 1000 bytes", 1000, 1 << 30, -1, -1, "", OnDisk::Same},
      {"one short read", 7, 1, -1, -1, "", OnDisk::Same},
      {"an interrupted read", 0, 0, 1, -1, "", OnDisk::Same},
      {"a failed read", 1000, 1 << 30, -1, 5, "", OnDisk::Differs},
      {"grown since its size was taken", 0, 0, -1, -1, "x", OnDisk::Differs},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Written anew for each case, because the one that appends to the file would otherwise spoil
    // the text for a case after it.
    write("page.html", text);
    // The read function is passed as a plain pointer and carries no object, so its settings are
    // static and outlive a case. After the reset, each setting is assigned again here.
    FakeReads::reset(path("page.html"));
    FakeReads::portion = c.portion;
    FakeReads::short_calls = c.short_calls;
    FakeReads::interrupt_call = c.interrupt_call;
    FakeReads::fail_call = c.fail_call;
    FakeReads::append_at_first = c.appended;
    // In the last case the file has the expected size when it is looked at and all the expected
    // bytes match; the difference shows when reading goes on to the end of the file.
    EXPECT_EQ(detail::compare_file(AT_FDCWD, path("page.html"), text, &FakeReads::read), c.want);
  }
}

// ---------------------------------------------------------------------------------------------
// Failures of the platform, on every road.

TEST_F(Replacer, FailuresNameTheCauseAndLeaveNoTemporaryFile) {
  ::mkdir(path("dir").c_str(), 0777);
  ::mkdir(path("dir/target").c_str(), 0777);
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
  // The directory is not cleared between the 5 * 2 * 3 = 30 failing calls, so the listings after
  // the loops catch a temporary file left by any one of them.
  for (const auto& config : kConfigs) {
    for (const Call how : kCalls) {
      for (const auto& c : cases) {
        SCOPED_TRACE(std::string(config.name) + ": " + c.name);
        FileReplacer replacer(config.options);
        auto got = call(replacer, how, c.path, "content");
        ASSERT_FALSE(got);
        EXPECT_EQ(got.error().kind, c.kind);
      }
    }
  }
  EXPECT_EQ(entries(), (std::vector<std::string>{"dir", "file"}));
  EXPECT_EQ(entries("dir"), std::vector<std::string>{"target"});
  EXPECT_EQ(read_file(path("file")), "x");
}

TEST_F(Replacer, AnUnnamedFileRefusedForAnotherReasonIsAnError) {
  // EACCES does not mean that the feature is missing, so the replacer must report it and not try
  // the hidden file.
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
      // The file-size limit and the signal's disposition belong to the whole process, and an
      // unprivileged process cannot raise a hard limit again, so this runs in a child. The child
      // reports by exit status: 1 for a write that succeeded, 2 for another error than the
      // expected one.
      const int status = in_child([&] {
        ::signal(SIGXFSZ, SIG_IGN);  // a write past the limit then fails with EFBIG
        // Of the 1000 bytes the kernel takes up to 16 and returns a short count; the error comes
        // with the write of the rest. The replacer must therefore go on after a short write and
        // may not take it for success.
        const rlimit limit{16, 16};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        FileReplacer replacer(config.options);
        auto got = call(replacer, how, target, std::string(1000, 'n'));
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
  // A hidden name formed by adding to the target's own name would be too long here. The pattern
  // does not contain the target's name, so it fits whatever the target is called.
  const std::string longest(NAME_MAX, 'n');
  for (const auto& config : kConfigs) {
    SCOPED_TRACE(config.name);
    FileReplacer replacer(config.options);
    // The first call makes the file and the second replaces it, so both ways of a mode see the
    // longest name. The unlink at the end of the loop makes the target missing again for the next
    // configuration.
    ASSERT_TRUE(replacer.replace(path(longest), "new"));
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
    // The working directory belongs to the whole process, so the change is made in a child. Exit
    // status 3 means that chdir failed, 1 that one of the two writes did.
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
  // The numbers 0 to 99 are as many as a replacer tries for one file. If that bound were raised,
  // the writes below would find number 100 free and succeed, so this count must follow it.
  for (unsigned n = 0; n < 100; ++n) {
    taken.push_back(hidden_name(7, n));
    write(taken.back(), "another's file");
    EXPECT_TRUE(is_replacer_temporary(taken.back())) << taken.back();
  }
  const std::vector<std::string> before = entries();
  // The two modes meet the taken names in different calls, one when it creates the hidden file and
  // the other when it links its unnamed file to a hidden name. Both must give up with the same
  // kind of error.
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
  FileReplacer replacer(options(WriteMode::HiddenFile, {}, 7));
  ASSERT_TRUE(replacer.replace(path("page.html"), "new"));
  EXPECT_EQ(read_file(path("page.html")), "new");
  // Number 99 was unlinked, used by the write and renamed away again, so it must be gone: 101
  // entries before, 100 now.
  taken.pop_back();
  for (const auto& name : taken) {
    EXPECT_EQ(read_file(path(name)), "another's file");
  }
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
  // Must stay a multiple of 10, as the names go round with i % 10 and the check below computes the
  // last round of each name from it.
  constexpr int kRounds = 300;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    clear();
    std::vector<std::string> shared_versions;
    for (char t : {'0', '1'}) {
      // Both versions have the same length and differ in their 5000 last characters, so a mixture
      // of the two would equal neither.
      shared_versions.push_back("shared, the whole version of thread " + std::string(5000, t));
    }
    // Each thread writes to its own element and the main thread reads them after both joins, so no
    // lock is needed. Counting also keeps the test assertions out of the threads.
    int failures[2] = {0, 0};
    const auto work = [&](std::size_t t) {
      FileReplacer replacer(options(c.mode, {}, c.writers[t]));
      for (int i = 0; i < kRounds; ++i) {
        const std::string name = "t" + std::to_string(t) + "-" + std::to_string(i % 10) + ".html";
        const std::string bytes = "thread " + std::to_string(t) + " round " + std::to_string(i);
        // Since i % 10 has the parity of i, names with an even digit go through replace() and
        // those with an odd one are staged and committed.
        const bool done = i % 2 == 0 ? replacer.replace(path(name), bytes).has_value()
                                     : call(replacer, Call::Staged, path(name), bytes).has_value();
        failures[t] += done ? 0 : 1;
        // Every fifth round, 60 times per thread, both threads go for the same target; this is the
        // case where one rename lands on the other's file.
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
        // For k = 7 this is 300 - 10 + 7 = 297, the last i below 300 that ends in 7.
        const int last = kRounds - 10 + k;
        EXPECT_EQ(read_file(path(name)),
                  "thread " + std::to_string(t) + " round " + std::to_string(last));
      }
    }
    std::sort(want.begin(), want.end());
    EXPECT_EQ(entries(), want);
    const std::string shared = read_file(path("shared.html"));
    // Which thread writes last is open, so either version passes, provided that it is whole.
    EXPECT_TRUE(shared == shared_versions[0] || shared == shared_versions[1]);
  }
}

// ---------------------------------------------------------------------------------------------
// Leftovers of killed runs.

TEST(ReplacerTemporaryName, MatchesExactlyThePattern) {
  // Numbers are accepted just as std::to_string writes them, hence no sign, no empty part and no
  // leading zero, while a plain 0 is valid. 4294967295 is the largest 32-bit value and still
  // matches; the process id with 11 digits does not.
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
  // The child leaves through _exit, so it neither flushes the test program's buffers a second time
  // nor runs its exit handlers. The waitpid matters as well: until it is reaped, an ended child
  // keeps its process id and would still look alive.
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
  // Gives the directory some content, so the listing and this file together show that a matching
  // name alone does not get a directory removed.
  write(gone_dir + "/inside", "x");
  // The name matches the pattern and its process cannot exist, so the type alone saves this link.
  // Neither the link nor the file it points to may go.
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
  // The expected rest is the full listing less the leftovers. Each leftover was written above
  // under its own name, so find always hits; erasing end() would be undefined.
  std::vector<std::string> kept = entries();
  for (const auto& name : leftovers) {
    kept.erase(std::find(kept.begin(), kept.end(), name));
  }

  auto removed = remove_leftover_temporaries(dir_);
  ASSERT_TRUE(removed) << removed.error().error.to_string();
  std::vector<std::string> want = leftovers;
  // The names come back in byte order, in which the process ids compare as text and not as
  // numbers, so the expected list is sorted in the same way.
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
  // Process id 0 needs care, as kill(2) takes 0 for the caller's own process group and would find
  // it alive. No run can have had that id, so the file counts as a leftover.
  EXPECT_TRUE(made_by_a_gone_process(".drovik2-0-0-0.tmp"));
  // Cut down to a 32-bit pid_t, this number becomes -1, which kill(2) takes for all the processes
  // it may signal. It has to be recognised as an id that no process has.
  EXPECT_TRUE(made_by_a_gone_process(".drovik2-4294967295-0-0.tmp"));
  // A name outside the pattern has no process id at all, and the answer must be false, since true
  // would mark the file for removal.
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
    // The error carries the directory as the caller spelled it, so a message can name it.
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
    // The new version has 36 bytes and the limit is 8, so the write cannot be completed.
    const rlimit limit{8, 8};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    FileReplacer replacer(options(WriteMode::HiddenFile, {}, 4));
    (void)replacer.replace(target, "a new version, longer than the limit");
    return 0;
  });
  // The child's death by a signal arrives as 100 plus the signal's number. A status of 0 would
  // mean that the write returned and the process was not killed.
  EXPECT_EQ(status, 100 + SIGXFSZ);
  const std::vector<std::string> after = entries();
  ASSERT_EQ(after.size(), 2u);
  // The hidden name starts with '.' and sorts before page.html, so it is the first entry. It holds
  // the child's process id, which is why the test recognises it by pattern and does not compute it
  // with hidden_name.
  EXPECT_TRUE(is_replacer_temporary(after[0])) << after[0];
  auto removed = remove_leftover_temporaries(dir_);
  ASSERT_TRUE(removed);
  EXPECT_EQ(*removed, std::vector<std::string>{after[0]});
  EXPECT_EQ(entries(), std::vector<std::string>{"page.html"});
  EXPECT_EQ(read_file(target), "old");
}

}  // namespace
}  // namespace util
