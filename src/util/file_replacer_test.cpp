// SPDX-License-Identifier: GPL-3.0-or-later
// The replacer's roads to a whole file, and how it tells a file on disk from the bytes wanted.
#include "util/file_replacer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "support/fake_reads.h"
#include "support/files.h"
#include "util/file_replacer_test_support.h"

namespace util {
namespace {

using namespace replacer_test;
using test_support::FakeReads;
using test_support::read_file;

using S = WriteStep;

// Each step that can be made to fail, in one list, so that the tests below try a failure at steps
// a road never takes as well as at those it does. S::None is left out; the tests put it in front
// themselves as the run where nothing fails.
constexpr WriteStep kSteps[] = {S::OpenUnnamed, S::OpenHidden, S::Write, S::Close,
                                S::LinkTarget,  S::LinkHidden, S::Rename};

// Words for the SCOPED_TRACE messages, so that a failed case tells which step was made to fail.
// The switch has no default, which lets a compiler that checks switches warn when a new WriteStep
// has no case here.
const char* step_name(WriteStep step) {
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
  // Reached only by a value that no case above lists; without it such a value would run off the
  // end of the function.
  return "?";
}

// The permission bits with the set-id and sticky bits; the mask drops the file type, so the result
// compares directly with a number like 0600. A failed stat is reported by EXPECT, since ASSERT
// cannot be used in a function that returns a value, and the zeroed struct then keeps the result
// from being garbage.
mode_t mode_of(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

// ---------------------------------------------------------------------------------------------
// Every road, and a failure at each of its steps.

const std::vector<WriteStep> kUnnamedNew = {S::OpenUnnamed, S::Write, S::LinkTarget, S::Close};
// A hard link cannot take a name that exists, so over an old version the link to the target gives
// way to a link under a hidden name, and the rename then replaces the target in one step. The test
// only looks steps up in these lists, so their order is for the reader and is not checked.
const std::vector<WriteStep> kUnnamedOver = {S::OpenUnnamed, S::Write, S::LinkTarget,
                                             S::LinkHidden,  S::Close, S::Rename};
// Also the road expected where unnamed files or /proc are lacking. OpenUnnamed is absent on
// purpose: on those roads a failure set for it must not fail the write.
const std::vector<WriteStep> kHidden = {S::OpenHidden, S::Write, S::Close, S::Rename};

// One row of the table below: options, existing and names_taken set the scene, call picks the way
// in, and steps says which failures must reach the caller.
struct Road {
  const char* name;
  ReplacerOptions options;
  bool existing;  // whether the target holds an old version
  Call call;
  unsigned names_taken;  // this writer's hidden names 0 .. names_taken - 1 exist (another's files)
  std::vector<WriteStep> steps;  // what the road does: a failure of any of these fails the write
};

// Auto is expected to take the unnamed road for a new file and the hidden one for a changed file.
// The two "told" rows give the replacer a wrong comparison result: told Missing, it starts unnamed
// and meets the old file at the link, hence kUnnamedOver; told Differs with nothing there, it goes
// the hidden way, whose rename needs no old file.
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

// Runs each road once without a failure and once for each entry of kSteps, 17 roads by 8 runs. A
// failure on the road must give an error and leave the directory as it was; one off the road must
// change nothing about a successful write.
TEST_F(Replacer, EveryRoadWritesWholeFilesAndEachFailureLeavesTheTargetAsItWas) {
  const std::string page = path("page.html");
  const std::string fresh = "<p>new version</p>\n";
  // What open gives a file created with 0666: under a umask of 022 this is 0644.
  const mode_t new_mode = 0666 & ~current_umask();
  // S::None is in no road's steps, so this first run always goes to the branch that expects
  // success.
  std::vector<WriteStep> failures = {S::None};
  failures.insert(failures.end(), std::begin(kSteps), std::end(kSteps));
  for (const Road& road : kRoads) {
    for (const WriteStep fail : failures) {
      SCOPED_TRACE(std::string(road.name) + ", failing: " + step_name(fail));
      clear();
      if (road.existing) {
        write("page.html", "old version");
        // Unlike the mode a new file gets under a usual umask, so the checks below can tell a kept
        // mode from a fresh one.
        ASSERT_EQ(::chmod(page.c_str(), 0600), 0);
      }
      // With names_taken 2, the names numbered 0 and 1 exist and 2 is the first one free. The
      // replacer has to pass over the taken ones without writing to them.
      for (unsigned n = 0; n < road.names_taken; ++n) {
        write(hidden_name(road.options.writer, n), "another's file");
      }
      // Taken after the setup, so it holds the old page and the taken hidden names. Comparing with
      // it after a failure also shows a temporary file left behind.
      const std::vector<std::string> before = entries();
      ReplacerOptions opts = road.options;
      opts.platform.fail = fail;
      FileReplacer replacer(opts);

      auto got = call(replacer, road.call, page, fresh);

      const bool on_road =
          std::find(road.steps.begin(), road.steps.end(), fail) != road.steps.end();
      if (on_road) {
        ASSERT_FALSE(got);
        // The code an injected failure carries. Any other would mean that the write failed for a
        // reason of its own.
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
        EXPECT_EQ(mode_of(page), road.existing && !told_missing ? 0600u : new_mode);
        std::vector<std::string> after = before;
        // An existing page is already in the list, and adding it again would ask for a duplicate.
        // The sort is needed because the vectors are compared in order and "page.html" was put at
        // the end.
        if (!road.existing) {
          after.push_back("page.html");
          std::sort(after.begin(), after.end());
        }
        EXPECT_EQ(entries(), after);
      }
      // Checked after success and failure alike, because the listing shows only names and would
      // miss a taken file whose contents were overwritten.
      for (unsigned n = 0; n < road.names_taken; ++n) {
        EXPECT_EQ(read_file(path(hidden_name(road.options.writer, n))), "another's file");
      }
    }
  }
}

// One replacer serves the whole run, so anything it keeps from one file to the next is put to use,
// both when a file is new and when it replaces one.
TEST_F(Replacer, ARunOfFilesThroughOneReplacerMixesNewAndExistingOnes) {
  for (const auto& config : kConfigs) {
    for (const Call how : kCalls) {
      SCOPED_TRACE(std::string(config.name) + (how == Call::Staged ? ", staged" : ", replaced"));
      clear();
      write(hidden_name(config.options.writer, 0), "another's file");
      write("b.html", "old b");
      FileReplacer replacer(config.options);
      // a.html and b.html come twice: a.html is new in round 0 and replaced in round 3, while
      // b.html replaces the old file in round 1 and its own new version in round 5.
      const char* order[] = {"a.html", "b.html", "c.html", "a.html", "d.html", "b.html"};
      std::map<std::string, std::string> want = {{"b.html", "old b"}};
      int round = 0;
      for (const char* name : order) {
        // The round number makes the bytes differ each time, so no write is skipped as unchanged.
        const std::string bytes = std::string(name) + " round " + std::to_string(round++);
        auto got = call(replacer, how, path(name), bytes);
        ASSERT_TRUE(got) << name << ": " << got.error().to_string();
        want[name] = bytes;
      }
      for (const auto& [name, bytes] : want) {
        EXPECT_EQ(read_file(path(name)), bytes) << name;
      }
      // The hidden name sorts first because '.' comes before the letters. The outer parentheses
      // keep the macro from splitting the braced list at its commas.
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
      // The comparison is made once inside replace and once by the caller, who hands in its
      // result; both must end in Unchanged.
      for (const bool compared_first : {false, true}) {
        SCOPED_TRACE(std::string(config.name) + ", failing: " + step_name(fail) +
                     (compared_first ? ", compared by the caller" : ""));
        clear();
        write("page.html", bytes);
        ASSERT_EQ(::chmod(page.c_str(), 0600), 0);
        // Access time first, then modification time. A date long past with odd nanoseconds makes a
        // rewrite show, since it would set the present time.
        const timespec times[2] = {{1000000000, 0}, {1000000000, 123456789}};
        ASSERT_EQ(::utimensat(AT_FDCWD, page.c_str(), times, 0), 0);
        // Taken after chmod and utimensat, as both move the change time that is compared below.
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
        // A renamed-in copy would have another inode number, even with the same bytes, mode and
        // times.
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_mode, before.st_mode);
        EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
        EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
        // utimensat cannot set the change time, so this catches even a touch that put the mode and
        // the modification time back.
        EXPECT_EQ(after.st_ctim.tv_sec, before.st_ctim.tv_sec);
        EXPECT_EQ(after.st_ctim.tv_nsec, before.st_ctim.tv_nsec);
        EXPECT_EQ(read_file(page), bytes);
        EXPECT_EQ(entries(), std::vector<std::string>{"page.html"});
      }
    }
  }
}

TEST_F(Replacer, AnyDifferenceReplacesTheFile) {
  const std::string big(200 * 1024 + 3, 'b');  // several chunks of the comparison
  std::string big_last = big;
  big_last.back() = 'x';
  std::string big_middle = big;
  // Byte 102400 of 204803, well inside the file, so that comparing only the size and both ends
  // would miss it.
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
      // The old file keeps its inode until the rename puts the new one in its place, so the two
      // numbers cannot be equal by reuse.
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
  ASSERT_EQ(::symlink("same.html", path("link.html").c_str()), 0);
  ASSERT_EQ(::mkfifo(path("pipe.html").c_str(), 0666), 0);
  // A path below a missing directory fails with ENOENT and counts as Missing; one below a regular
  // file fails with ENOTDIR and counts as Differs. The directory and the pipe are asked about with
  // no bytes: a pipe reports size 0 on Linux, so only its type sets it apart from an empty file.
  // Opening it to read could wait for a writer.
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
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(compare_file(c.path, c.bytes), c.want);
  }
}

TEST_F(Replacer, ComparesAcrossShortReads) {
  // Running numbers rather than one repeated letter, so that a comparison that slips by a few
  // bytes after a short read finds a difference.
  std::string text;
  for (int i = 0; text.size() < 150000; ++i) {
    text += std::to_string(i) + ",";
  }
  write("page.html", text);
  // 1 << 30 is far more than the 150 or so reads of 1000 bytes the text takes, so each of them is
  // short; -1 stands where a row has no interrupted or failed read. A failed read has to give
  // Differs, not Same. In the last row the file matches to the end of the wanted bytes and has one
  // more.
  const struct {
    const char* name;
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
    // Written anew for each case, since a case with appended bytes leaves the file longer than the
    // text.
    write("page.html", text);
    // The settings are static and outlive a case, so each round resets them and then sets all five
    // from its row.
    FakeReads::reset(path("page.html"));
    FakeReads::portion = c.portion;
    FakeReads::short_calls = c.short_calls;
    FakeReads::interrupt_call = c.interrupt_call;
    FakeReads::fail_call = c.fail_call;
    FakeReads::append_at_first = c.appended;
    EXPECT_EQ(detail::compare_file(AT_FDCWD, path("page.html"), text, &FakeReads::read), c.want);
  }
}

}  // namespace
}  // namespace util
