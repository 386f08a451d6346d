// SPDX-License-Identifier: GPL-3.0-or-later
#include "main/build_log.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "support/files.h"

namespace site {
namespace {

using test_support::TempDir;

// A record whose texts hold the bytes a field must carry whole: line feeds, colons, digits at the
// start, nothing at all.
BuildRecord sample_record() {
  BuildRecord record;
  // Each text ends in a line feed, and the options text also starts like a length and a colon, so
  // a reader that looked for a separator inside a field would split it wrongly.
  record.program = "0.1 7 12 3\n";
  record.options = "12:not a length\n";
  record.inputs_time = 1700000000;
  // Negative, so the sign has to survive the round trip too.
  record.outputs_time = -5;
  record.status = 0;
  record.printed = {{PrintedLine::Stream::Out, "Load data from soundbase"},
                    {PrintedLine::Stream::Warning, "Warning: two\n  lines"},
                    {PrintedLine::Stream::Err, ""}};
  util::WalkedTree tree;
  tree.root = {util::NodeIdentity::Kind::Directory, 1, 2, 4096, 10, 11};
  // One directory with entries and one with none, so lists of both lengths are written; the names
  // carry a blank and a line feed.
  tree.directories = {{"",
                       {{"a b", {util::NodeIdentity::Kind::Directory, 1, 3, 0, -1, 0}},
                        {"new\nline", {util::NodeIdentity::Kind::Dangling, 1, 4, 7, 5, 6}}}},
                      {"a b", {}}};
  // The second tree differs from the first in links and in the output flag, and its walk is left
  // at the defaults.
  record.trees = {RecordedTree{"/sound base", util::Links::Follow, false, tree},
                  RecordedTree{"zone", util::Links::Keep, true, {}}};
  return record;
}

TEST(BuildLog, ReadsBackWhatItWrote) {
  const BuildRecord record = sample_record();
  // The formatted string is a temporary that dies with this statement; the record can outlive it
  // because its fields own their text.
  const auto read = parse_log(format_log(record));
  ASSERT_TRUE(read);
  // The defaulted comparison covers each field of the record and of its trees, so a field added
  // later is compared here without a change, but shows a loss only if sample_record() gives it a
  // value other than its default.
  EXPECT_EQ(*read, record);
}

TEST(BuildLog, TakesNoLogThatIsNotWhole) {
  const std::string log = format_log(sample_record());
  // The check starts right after the first line feed, which ends the header.
  const std::size_t check = log.find('\n') + 1;
  struct Case {
    const char* name;
    std::string bytes;
  };
  // The other format keeps everything after its first line, and the check covers only what follows
  // it, so the header alone must get that log refused. In the changed check, the first character
  // becomes 1 if it was 0 and 0 otherwise, so it is sure to differ.
  std::vector<Case> cases = {
      {"empty", ""},
      {"another format", "drovik2 build log 2" + log.substr(log.find('\n'))},
      {"cut short", log.substr(0, log.size() - 1)},
      {"cut after the header", log.substr(0, check)},
      {"one more byte", log + "e"},
      {"its check changed",
       log.substr(0, check) + (log[check] == '0' ? "1" : "0") + log.substr(check + 1)},
  };
  // A byte changed anywhere after the check, in a number, a field or a keyword.
  for (std::size_t at = check + 17; at < log.size(); at += 7) {
    std::string changed = log;
    // Flipping one bit cannot give back the same byte: '1' (0x31) becomes '5' (0x35), still a
    // digit, so a changed number can look well formed and only the check tells.
    changed[at] = static_cast<char>(changed[at] ^ 0x04);
    cases.push_back({"a byte changed", changed});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(parse_log(c.bytes));
  }
}

TEST(BuildLog, ReadingNamesADamagedLogAndSaysNothingOfAMissingOne) {
  TempDir dir;
  const LogRead missing = read_log(dir / "build-log");
  EXPECT_FALSE(missing.record);
  EXPECT_FALSE(missing.warning);

  dir.write("build-log", "drovik2 build log 1\nnot a log\n");
  const LogRead damaged = read_log(dir / "build-log");
  EXPECT_FALSE(damaged.record);
  // The slash binds tighter than the plus, so the path is built first and then joined into the
  // line. An absent warning compares unequal to any string.
  EXPECT_EQ(damaged.warning, "Warning: the build log " + dir / "build-log" +
                                 " is damaged: this run builds the whole site");

  // Over the bound, it is named without being read.
  ASSERT_EQ(::truncate((dir / "build-log").c_str(), (256 << 20) + 1), 0);
  // 256 << 20 is 268435456, and the file is stretched to one byte more; the line expected is the
  // same as for a damaged log.
  EXPECT_EQ(read_log(dir / "build-log").warning, damaged.warning);

  // The cache directory does not exist yet: write_log has to make it.
  ASSERT_TRUE(write_log(dir / "cache/build-log", sample_record()));
  const LogRead whole = read_log(dir / "cache/build-log");
  ASSERT_TRUE(whole.record);
  EXPECT_FALSE(whole.warning);
  EXPECT_EQ(*whole.record, sample_record());
}

TEST(BuildLog, WritingRemovesWhatAKilledRunLeftOfItAndNothingElse) {
  TempDir dir;
  // A file under this process's own id cannot belong to another live run, so it counts as left
  // over.
  const std::string own = ".build-log." + std::to_string(::getpid()) + ".tmp";
  // No process has an id this large; 1 is always running.
  for (const std::string& name :
       {std::string(".build-log.99999999999.tmp"), own, std::string(".build-log.1.tmp"),
        std::string(".build-log.x.tmp"), std::string(".media-facts.99999999999.tmp")}) {
    dir.write("cache/" + name, "left");
  }
  ASSERT_TRUE(write_log(dir / "cache/build-log", sample_record()));
  std::vector<std::string> left = test_support::hidden_entries(dir / "cache");
  // Directory order is not fixed, so the names are sorted before they are compared. What stays is
  // the file of a running process, one whose middle part is no id, and one of another cache file.
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{".build-log.1.tmp", ".build-log.x.tmp",
                                            ".media-facts.99999999999.tmp"}));
}

TEST(BuildLog, WritingWhereNoDirectoryCanBeMadeSaysWhatItCosts) {
  TempDir dir;
  // A plain file stands where the log's directory would have to be.
  dir.write("file", "x");
  const auto written = write_log(dir / "file/build-log", sample_record());
  ASSERT_FALSE(written);
  // Only the two ends are compared, since the reason between the parentheses comes from the
  // system.
  EXPECT_TRUE(written.error().starts_with("Warning: cannot write the build log " +
                                          dir / "file/build-log" + " ("));
  EXPECT_TRUE(written.error().ends_with("): the next run builds the whole site again"));
}

// A record of the tree `root` walked now, as an input or an output walked at `time`.
BuildRecord walked_at(const std::string& root, bool output, std::int64_t time) {
  BuildRecord record;
  auto tree = util::walk_tree(root, util::Links::Follow, 2);
  EXPECT_TRUE(tree);
  record.trees.push_back(RecordedTree{root, util::Links::Follow, output, *tree});
  (output ? record.outputs_time : record.inputs_time) = time;
  (output ? record.inputs_time : record.outputs_time) = time + 100;
  // The clock that is not under test is set 100 seconds later, so it cannot be what makes
  // still_holds refuse the record.
  return record;
}

TEST(BuildLog, AFileOfTheSecondOfItsWalkOrLaterVouchesForNothing) {
  TempDir dir;
  dir.write("tree/file", "bytes");
  const std::int64_t now = clock_seconds();
  for (const bool output : {false, true}) {
    SCOPED_TRACE(output ? "output" : "input");
    // Written this second: a change later in the same second could keep every number.
    EXPECT_FALSE(still_holds(walked_at(dir / "tree", output, now), 1));
    // With a file written at second 1000, a walk at 1000 or at 995 is refused, while one at 1002
    // is later than the file and holds.
    EXPECT_FALSE(still_holds(walked_at(dir / "tree", output, now - 5), 1));
    EXPECT_TRUE(still_holds(walked_at(dir / "tree", output, now + 2), 1));
    BuildRecord record = walked_at(dir / "tree", output, now + 2);
    // The record held a moment ago, so the refusal must come from the new entry in the tree.
    dir.write("tree/other", "new");
    EXPECT_FALSE(still_holds(record, 1));
    // The second pass walks the same directory and needs it as it was.
    std::filesystem::remove(dir / "tree/other");
  }
}

TEST(BuildLog, OptionsKeyChangesWithWhatChangesTheSiteAndNotWithJobsOrQuiet) {
  const std::vector<std::string> base = {"drovik2", "--soundbase-path", "sb",   "--output",
                                         "out",     "--cache-dir",      "cache"};
  const auto key_of = [&](const std::vector<std::string>& extra) {
    std::vector<std::string> argv = base;
    argv.insert(argv.end(), extra.begin(), extra.end());
    std::ostringstream out;
    std::ostringstream err;
    auto options = parse_args(argv, out, err);
    EXPECT_TRUE(options) << err.str();
    // A lambda that returns a value cannot use ASSERT_TRUE, so a failed parse is reported above
    // and gives an empty key here.
    return options ? options_key(*options) : std::string();
  };
  const std::string plain = key_of({});
  const struct {
    std::vector<std::string> extra;
    bool same;
  } cases[] = {
      {{"--jobs", "3"}, true},
      {{"--quiet"}, true},
      {{"--prune"}, false},
      {{"--keep-going"}, false},
      {{"--index-page-size", "10"}, false},
      {{"--site-origin", "https://radio.example"}, false},
      {{"--website-prefix", "/radio"}, false},
      {{"--soundbase-prefix", "/sb"}, false},
      {{"--player-url", "/p/"}, false},
      {{"--static-dir", "s"}, false},
      {{"--prg-name", "Autre"}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.extra.front());
    // One comparison serves both ways: an option that should not matter must keep the key, and the
    // others must change it.
    EXPECT_EQ(key_of(c.extra) == plain, c.same);
  }
  std::vector<std::string> other = base;
  // Index 2 is the value after --soundbase-path, replaced in place rather than given a second
  // time.
  other[2] = "sb2";
  std::ostringstream out;
  auto options = parse_args(other, out, out);
  ASSERT_TRUE(options);
  EXPECT_NE(options_key(*options), plain);
}

TEST(Console, ReplaysWhatItRecordedAsItPrintedItWithWarningsKeptWhenQuiet) {
  std::vector<PrintedLine> printed;
  std::ostringstream out1;
  std::ostringstream err1;
  Console first(out1, err1);
  first.set_quiet(true);
  // The console keeps this pointer and appends to the list as it prints, so the list is declared
  // before it and outlives it.
  first.record(&printed);
  first.progress("Render pages");
  first.warn("Warning: dropped when quiet");
  first.fail("Error: kept");
  first.note("Waiting for another run writing out");
  EXPECT_EQ(out1.str(), "Render pages\n");
  EXPECT_EQ(err1.str(), "Error: kept\nWaiting for another run writing out\n");
  // Four calls, three records: the warning is recorded although quiet dropped it, and the note is
  // printed but not recorded, since waiting for another run says nothing about a repeat.
  ASSERT_EQ(printed.size(), 3u);

  for (const bool quiet : {false, true}) {
    SCOPED_TRACE(quiet ? "quiet" : "not quiet");
    std::ostringstream out2;
    std::ostringstream err2;
    Console again(out2, err2);
    again.set_quiet(quiet);
    for (const PrintedLine& line : printed) {
      again.replay(line);
    }
    EXPECT_EQ(out2.str(), "Render pages\n");
    // Quiet is applied at replay, so one recording made under quiet serves both kinds of later
    // run.
    EXPECT_EQ(err2.str(), quiet ? "Error: kept\n" : "Warning: dropped when quiet\nError: kept\n");
  }
}

}  // namespace
}  // namespace site
