// SPDX-License-Identifier: GPL-3.0-or-later
#include "tavu_helpers/fic.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/soundbase_fixture.h"

namespace tavu {
namespace {

using Outcome = FicParse::Outcome;

// Every text here parses to Complete, so the cases pin how a line splits into key and value. The
// split is at the first " : " and takes exactly one space on each side: "Titre :  A" leaves " A",
// and "\tTitre  : A \t" leaves the key "\tTitre " and the value "A \t". "Vide" must match exactly,
// so "Vide " with a trailing space stays text.
TEST(ParseFic, LinesKeysAndValues) {
  struct Case {
    const char* name;
    std::string text;
    Fic fic;  // without `_filename` unless the text sets it
  };
  // Only one CR directly before a line feed belongs to the line end. In "a : 1\r\r\n" the line is
  // "a : 1\r\r" and loses its last CR, giving "1\r"; in "a : 1\r" without a line feed nothing is
  // removed.
  const Case cases[] = {
      {"empty file", "", {}},
      {"only blank lines", "\n\r\n\n", {}},
      {"cut at every separator", "Titre : A : B\n", {{"Titre", "A"}}},
      {"value with a lone colon", "Titre : a :b\n", {{"Titre", "a :b"}}},
      {"empty value", "Titre : \n", {{"Titre", ""}}},
      {"empty key", " : x\n", {{"", "x"}}},
      {"two spaces keep one", "Titre :  A\n", {{"Titre", " A"}}},
      {"no trimming", "\tTitre  : A \t\n", {{"\tTitre ", "A \t"}}},
      {"Vide is empty", "Titre : Vide\n", {{"Titre", ""}}},
      {"other cases of vide kept",
       "a : vide\nb : VIDE\nc : Vide \n",
       {{"a", "vide"}, {"b", "VIDE"}, {"c", "Vide "}}},
      {"CRLF like LF", "a : 1\r\nb : 2\r\n", {{"a", "1"}, {"b", "2"}}},
      {"only the CR before LF goes", "a : 1\r\r\nb : x\ry\n", {{"a", "1\r"}, {"b", "x\ry"}}},
      {"last line without LF", "a : 1\nb : 2", {{"a", "1"}, {"b", "2"}}},
      {"final CR without LF kept", "a : 1\r", {{"a", "1\r"}}},
      {"byte-order mark in the first key", "\xEF\xBB\xBFTitre : A\n", {{"\xEF\xBB\xBFTitre", "A"}}},
      {"last duplicate wins", "a : 1\na : 2\n", {{"a", "2"}}},
      {"file line replaces _filename", "_filename : other\n", {{"_filename", "other"}}},
      {"file keeps its own times",
       "LastModified : 5\nCreation : x\n",
       {{"LastModified", "5"}, {"Creation", "x"}}},
      {"UTF-8 kept", "Titre : \xC3\xA9t\xC3\xA9\n", {{"Titre", "\xC3\xA9t\xC3\xA9"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // None of these texts has a "Reel" line, so the flag has no effect on the results; a case that
    // adds one with a value would end as Link and stop at the assertion below.
    const FicParse got = parse_fic(c.text, "x", /*follow_links=*/true);
    ASSERT_EQ(got.outcome, Outcome::Complete);
    Fic want = c.fic;
    want.emplace("_filename", "x");  // no-op when the text set it
    // Fic has no equality of its own, so this uses the map's and ignores `cut`. That is why "Titre
    // : A : B" passes here although its parse also records a cut; the next test compares the cuts
    // explicitly.
    EXPECT_EQ(got.fic, want);
  }
}

// A value cut at a second separator is recorded beside the fic, whose keys and values stay those
// of the specified reading; only the line that gives its key its value counts.
TEST(ParseFic, CutValuesAreRecordedBesideTheFic) {
  struct Case {
    const char* name;
    std::string text;
    Fic fic;  // without `_filename`
    std::vector<CutValue> cut;
  };
  // For "a : 1 : 2 : 3" the value starts as "1 : 2 : 3"; its first separator leaves "1" as the
  // value and "2 : 3" as the dropped text, which is not split further. "a : x : " still gives an
  // entry with an empty `dropped`, because the entry depends on the separator being there and not
  // on text after it.
  const Case cases[] = {
      {"one cut",
       "Titre : \xC3\x89t\xC3\xA9 2024 : plage & ondes\n",
       {{"Titre", "\xC3\x89t\xC3\xA9 2024"}},
       {{"Titre", "\xC3\x89t\xC3\xA9 2024", "plage & ondes"}}},
      {"every piece after the second", "a : 1 : 2 : 3\n", {{"a", "1"}}, {{"a", "1", "2 : 3"}}},
      {"Vide before the cut", "a : Vide : x\n", {{"a", ""}}, {{"a", "", "x"}}},
      {"a separator at the end", "a : x : \n", {{"a", "x"}}, {{"a", "x", ""}}},
      {"a lone colon is no separator", "a : b :c\n", {{"a", "b :c"}}, {}},
      {"in line order",
       "b : 1 : 2\na : 3 : 4\n",
       {{"a", "3"}, {"b", "1"}},
       {{"b", "1", "2"}, {"a", "3", "4"}}},
      {"a later line of the key replaces the cut",
       "a : 1 : 2\nb : x\na : 3\n",
       {{"a", "3"}, {"b", "x"}},
       {}},
      {"a later cut line replaces the first",
       "a : 1 : 2\na : 3 : 4\n",
       {{"a", "3"}},
       {{"a", "3", "4"}}},
      {"none", "a : 1\n", {{"a", "1"}}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const FicParse got = parse_fic(c.text, "x", /*follow_links=*/true);
    ASSERT_EQ(got.outcome, Outcome::Complete);
    Fic want = c.fic;
    want.emplace("_filename", "x");
    EXPECT_EQ(got.fic, want);
    // Needs its own check since the map comparison above does not see it. The vector comparison is
    // sensitive to order, so it also proves that cuts stay in line order while the keys have none.
    EXPECT_EQ(got.fic.cut, c.cut);
  }
  // A fic that links stands for another: its own cuts go with its own lines.
  const FicParse link = parse_fic("a : 1 : 2\nReel : y\n", "x", /*follow_links=*/true);
  // The first line has already stored a key and a cut when "Reel" ends the parse. Clearing the map
  // does not touch the separate `cut` member, so parse_fic must clear both, and this check fails
  // if the second clear is lost.
  ASSERT_EQ(link.outcome, Outcome::Link);
  EXPECT_EQ(link.fic.cut, std::vector<CutValue>{});
}

// The reported number counts stored lines, not lines of the file: the counter starts at 1 and
// rises only after a key is stored. In "a : 1\n\n\r\nb\n" the first line raises it to 2, the two
// blank lines are skipped before the increment, and "b" is reported as 2 although it is the fourth
// line.
TEST(ParseFic, MalformedLinesAndTheirCount) {
  struct Case {
    const char* name;
    std::string text;
    std::uint64_t line;
  };
  // The separator needs both of its spaces. "Titre :" and "Titre: A" are therefore malformed,
  // while "Titre : " with the trailing space is a valid empty value. A line of spaces is not
  // empty, so it is malformed too and not skipped.
  const Case cases[] = {
      {"first line", "Titre\n", 1},
      {"blank lines are not counted", "\n\nTitre\n", 1},
      {"third after two valid", "a : 1\nb : 2\nc\n", 3},
      {"blank between", "a : 1\n\n\r\nb\n", 2},
      {"duplicates count", "a : 1\na : 2\nb\n", 3},
      {"space colon at end", "Titre :\n", 1},
      {"colon space", "Titre: A\n", 1},
      {"comment is no comment", "# note\n", 1},
      {"spaces only", "a : 1\n   \n", 2},
      {"last line without LF", "a : 1\nbad", 2},
      {"later lines not examined", "bad\n\xFF\n", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const FicParse got = parse_fic(c.text, "x", true);
    ASSERT_EQ(got.outcome, Outcome::Malformed);
    EXPECT_EQ(got.line, c.line);
  }
}

// Lines are judged one at a time, so the first one that ends the parse decides the outcome and
// later lines cannot change it. Within a line the order is UTF-8, then separator, then "%", then
// link; the "%" check does not depend on `follow`, but following does.
TEST(ParseFic, LinksPercentAndUtf8InLineOrder) {
  struct Case {
    const char* name;
    std::string text;
    bool follow;
    Outcome outcome;
    std::string link;
    // Tells an absent key from an empty value: nullopt means there is no "Reel" key, as for "reel
    // : B", while "" means the key is there with nothing in it, as for "Reel : Vide".
    std::optional<std::string> reel;  // the Reel key when Complete
  };
  // The same text gives two outcomes. When links are followed, the parse stops at its second line
  // and never meets the third; otherwise "Reel" is stored as data and the third line, having no
  // separator, is malformed.
  const std::string abandoned = "Titre : A\nReel : B\nnot a line\n";
  const Case cases[] = {
      {"followed link abandons the file", abandoned, true, Outcome::Link, "B", {}},
      {"unfollowed link reads on", abandoned, false, Outcome::Malformed, "", {}},
      {"unfollowed link is data", "Titre : A\nReel : B\n", false, Outcome::Complete, "", "B"},
      {"Vide is no link", "Reel : Vide\n", true, Outcome::Complete, "", ""},
      {"empty is no link", "Reel : \n", true, Outcome::Complete, "", ""},
      {"lower-case reel is data", "reel : B\n", true, Outcome::Complete, "", {}},
      {"dotted target kept", "Reel : a.b\n", true, Outcome::Link, "a.b", {}},
      {"percent when following", "Reel : 50%\n", true, Outcome::PercentInLink, "", {}},
      {"percent when not following", "Reel : %\n", false, Outcome::PercentInLink, "", {}},
      {"percent after a malformed line unseen",
       "bad\nReel : %\n",
       true,
       Outcome::Malformed,
       "",
       {}},
      {"percent after a followed link unseen",
       "Reel : B\nReel : %\n",
       true,
       Outcome::Link,
       "B",
       {}},
      {"percent after a data link seen",
       "Reel : B\nReel : %\n",
       false,
       Outcome::PercentInLink,
       "",
       {}},
      {"percent in another key is data", "Titre : 100%\n", true, Outcome::Complete, "", {}},
      {"invalid UTF-8", "a : 1\nb : caf\xE9\n", true, Outcome::InvalidUtf8, "", {}},
      {"invalid UTF-8 before a malformed line", "\xFF\nbad\n", true, Outcome::InvalidUtf8, "", {}},
      {"invalid UTF-8 after a followed link unseen",
       "Reel : B\n\xFF\n",
       true,
       Outcome::Link,
       "B",
       {}},
      {"invalid UTF-8 before a link", "\xFF : x\nReel : B\n", true, Outcome::InvalidUtf8, "", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const FicParse got = parse_fic(c.text, "x", c.follow);
    ASSERT_EQ(got.outcome, c.outcome);
    // Checked for every outcome, so it also proves that `link` stays empty unless the parse ended
    // as Link.
    EXPECT_EQ(got.link, c.link);
    if (c.outcome == Outcome::Link) {
      // Empty means without even `_filename`, which was inserted before the first line: nothing of
      // the linking fic may reach the fic it stands for.
      EXPECT_TRUE(got.fic.empty());
    }
    if (c.outcome == Outcome::Complete) {
      const auto reel = got.fic.find("Reel");
      EXPECT_EQ(reel == got.fic.end() ? std::nullopt : std::optional(reel->second), c.reel);
    }
  }
}

// The name is treated as a path whose last element has its extension replaced, not as text to
// which ".fic" is appended. Different names can thus share one file, as "a.b" and "a." both give
// a.fic.
TEST(FicPath, NameToPathRule) {
  struct Case {
    const char* soundbase;
    std::string name;
    const char* path;
  };
  // Only the last extension goes, so "a.b.c" becomes "a.b.fic". A leading dot starts no extension,
  // hence ".notes.fic"; in "..x" the stem is "." and the result "..fic". A trailing "/" or "/."
  // does not count as an element, and an empty name makes "fic" itself the last element, giving
  // "sb/fic.fic".
  const Case cases[] = {
      {"sb", "_series-_index", "sb/fic/_series-_index.fic"},
      {"sb", "a.b", "sb/fic/a.fic"},
      {"sb", "a.b.c", "sb/fic/a.b.fic"},
      {"sb", "a.", "sb/fic/a.fic"},
      {"sb", ".notes", "sb/fic/.notes.fic"},
      {"sb", "..x", "sb/fic/..fic"},
      {"sb", "", "sb/fic.fic"},
      {"sb", "a b\tc", "sb/fic/a b\tc.fic"},
      {"sb", "dir.d/x", "sb/fic/dir.d/x.fic"},
      {"sb", "dir/x.y", "sb/fic/dir/x.fic"},
      {"sb", "a/", "sb/fic/a.fic"},
      {"sb", "a/.", "sb/fic/a.fic"},
      {"sb/", "x", "sb/fic/x.fic"},
      {"", "x", "fic/x.fic"},
      {"/srv/sound base", "_Grille-Lundi_0h", "/srv/sound base/fic/_Grille-Lundi_0h.fic"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Args args;
    args.soundbase_path = c.soundbase;
    EXPECT_EQ(fic_path(args, c.name), c.path);
  }
}

TEST(FicError, TextAndDiagnosticForms) {
  const FicError malformed{FicError::MalformedFic{"sb/fic/x.fic", 3}};
  EXPECT_EQ(malformed.to_string(), "Malformed fic at line 3: sb/fic/x.fic");
  EXPECT_EQ(malformed.diagnostic(), R"(MalformedFic { path: "sb/fic/x.fic", line: 3 })");
  EXPECT_EQ(error_line(LoadError(malformed)),
            R"(Error: MalformedFic { path: "sb/fic/x.fic", line: 3 })");

  // The path holds a byte that is not UTF-8, and the two forms treat it differently: to_string
  // replaces it with U+FFFD, the bytes EF BF BD, while the diagnostic escapes it as \xe9, so the
  // original byte can still be told from the output.
  const FicError missing{FicError::Io{util::OsError::from_errno(2), "sb/fic/x\xE9.fic"}};
  EXPECT_EQ(missing.to_string(),
            "sb/fic/x\xEF\xBF\xBD.fic: No such file or directory (os error 2)");
  EXPECT_EQ(missing.diagnostic(),
            R"(Io { source: Os { code: 2, kind: NotFound, message: "No such file or directory" }, )"
            R"(path: "sb/fic/x\xe9.fic" })");

  // A Stop is written without the "Error: " prefix that a FicError gets.
  EXPECT_EQ(error_line(LoadError(Stop{"% fond in link a"})), "% fond in link a");
}

// The two times are handled independently: a missing one gives a notice and does not keep the
// other from being added. Notices come in a fixed order, modification before creation, which the
// comparison of the vectors checks.
TEST(AddFileTimes, AddsMissingTimesOrNotices) {
  struct Case {
    const char* name;
    Fic fic;
    util::FileTimes times;
    Fic want;
    std::vector<std::string> notices;
  };
  // Zero is valid because only times below 0 are rejected. In the last case the keys are already
  // defined, so add_time returns before it looks at the time, and -5 is neither an error nor a
  // notice.
  const Case cases[] = {
      {"both times", {}, {12, 34}, {{"LastModified", "12"}, {"Creation", "34"}}, {}},
      {"zero is a time", {}, {0, 0}, {{"LastModified", "0"}, {"Creation", "0"}}, {}},
      {"no birth time",
       {},
       {12, {}},
       {{"LastModified", "12"}},
       {"metadata.created() not supported on this platforme"}},
      {"no times at all",
       {},
       {},
       {},
       {"metadata.modified() not supported on this platforme",
        "metadata.created() not supported on this platforme"}},
      {"file's own values kept",
       {{"LastModified", "a"}, {"Creation", "b"}},
       {12, 34},
       {{"LastModified", "a"}, {"Creation", "b"}},
       {}},
      {"own values need no time",
       {{"LastModified", "a"}, {"Creation", "b"}},
       {-5, -5},
       {{"LastModified", "a"}, {"Creation", "b"}},
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fic fic = c.fic;
    std::vector<std::string> notices;
    auto done =
        add_file_times(fic, c.times, "p", [&](std::string_view l) { notices.emplace_back(l); });
    ASSERT_TRUE(done);
    EXPECT_EQ(fic, c.want);
    EXPECT_EQ(notices, c.notices);
  }
}

TEST(AddFileTimes, TimesBefore1970AreErrors) {
  // The second pair gets past the modification time, which is added to `fic`, and fails on the
  // creation time. Both halves must therefore carry the error out; a caller may be left with a
  // partly filled fic.
  for (const util::FileTimes times : {util::FileTimes{-1, 5}, util::FileTimes{5, -1}}) {
    Fic fic;
    // The empty sink is allowed: add_time tests it before calling it. Here both times are present,
    // so no notice would be due anyway.
    auto done = add_file_times(fic, times, "sb/fic/x.fic", {});
    ASSERT_FALSE(done);
    const auto* io = std::get_if<FicError::Io>(&done.error().kind);
    ASSERT_NE(io, nullptr);
    EXPECT_EQ(io->path, "sb/fic/x.fic");
    EXPECT_TRUE(io->source.custom);
    EXPECT_EQ(io->source.kind, util::ErrorKind::InvalidData);
  }
}

using ReadFic = test_support::Soundbase;

// Returns a reference into `error`, so the result that owns the error must outlive it. When the
// error is of another kind, the test is marked as failed and a static empty Io is returned, which
// gives the caller something valid to refer to; the fatal ASSERT macros cannot be used in a
// function that returns a value.
const FicError::Io& io_of(const LoadError& error) {
  static const FicError::Io none{};
  const auto* fic = std::get_if<FicError>(&error);
  if (fic == nullptr || !std::holds_alternative<FicError::Io>(fic->kind)) {
    ADD_FAILURE() << "not an Io error: " << error_line(error);
    return none;
  }
  return std::get<FicError::Io>(fic->kind);
}

TEST_F(ReadFic, AddsNameAndFileTimes) {
  write_fic("a.fic", "Titre : A\n");
  // The first entry is the access time and the second the modification time. The modification time
  // is 1700000000.9 s, so the expected "1700000000" also proves that the fraction is dropped and
  // not rounded.
  const timespec times[2] = {{1, 0}, {1700000000, 900000000}};
  ASSERT_EQ(::utimensat(AT_FDCWD, fic_file("a.fic").c_str(), times, 0), 0);
  auto fic = read_fic(args_, "a.b", false, sink());
  ASSERT_TRUE(fic) << error_line(fic.error());
  ASSERT_EQ(fic->size(), 4u);
  // The file opened is a.fic, but `_filename` keeps the name that was asked for, extension
  // included.
  EXPECT_EQ(fic->at("_filename"), "a.b");
  EXPECT_EQ(fic->at("Titre"), "A");
  EXPECT_EQ(fic->at("LastModified"), "1700000000");
  // ext4 reports birth times: the file was made just now.
  const long long creation = std::stoll(fic->at("Creation"));
  EXPECT_NEAR(static_cast<double>(creation), static_cast<double>(std::time(nullptr)), 60.0);
  // std::stoll stops at the first character that is no digit, so converting back is what shows
  // that the value holds nothing but the number.
  EXPECT_EQ(fic->at("Creation"), std::to_string(creation));
  EXPECT_TRUE(notices_.empty());
}

TEST_F(ReadFic, EmptyFileHasOnlyTheAddedKeys) {
  write_fic("e.fic", "");
  auto fic = read_fic(args_, "e", false, sink());
  ASSERT_TRUE(fic);
  EXPECT_EQ(fic->size(), 3u);
  EXPECT_TRUE(fic->contains("_filename") && fic->contains("LastModified") &&
              fic->contains("Creation"));
}

TEST_F(ReadFic, SymbolicLinkGivesTheTargetsTimes) {
  write_fic("real.fic", "Titre : R\n");
  const timespec times[2] = {{1, 0}, {1234567890, 0}};
  // The modification time is set on the target, far from the present. The link made on the next
  // line has a current time of its own, so reading the link's times instead would give another
  // value.
  ASSERT_EQ(::utimensat(AT_FDCWD, fic_file("real.fic").c_str(), times, 0), 0);
  ASSERT_EQ(::symlink("real.fic", fic_file("alias.fic").c_str()), 0);
  auto fic = read_fic(args_, "alias", false, sink());
  ASSERT_TRUE(fic);
  EXPECT_EQ(fic->at("_filename"), "alias");
  EXPECT_EQ(fic->at("LastModified"), "1234567890");
}

TEST_F(ReadFic, ALinkToAFileOutsideTheSoundbaseIsRefusedUnread) {
  // procfs reports no birth time, so a read past the check would also give a notice.
  const std::string target = "/proc/self/timers";
  ASSERT_EQ(::symlink(target.c_str(), fic_file("proc.fic").c_str()), 0);
  auto fic = read_fic(args_, "proc", false, sink());
  ASSERT_FALSE(fic);
  // /proc/self is itself a link to the directory of the running process, and the error message
  // names the resolved target, so the expected text has to be worked out at run time.
  const std::string resolved = std::filesystem::canonical(target).string();
  EXPECT_EQ(error_line(fic.error()),
            "Error: Io { source: Custom { kind: InvalidInput, error: \"it is a symbolic link "
            "leading outside the soundbase, to " +
                resolved + "\" }, path: \"" + fic_file("proc.fic") + "\" }");
  EXPECT_TRUE(notices_.empty());
}

TEST_F(ReadFic, ErrorsNameTheFile) {
  // Two lines are stored and the blank one is not counted, so the line without separator is
  // reported as 3 although it is the fourth in the file.
  write_fic("bad.fic", "a : 1\n\nb : 2\nno separator\n");
  write_fic("latin.fic", "Titre : caf\xE9\n");
  // A directory bearing the name of a fic file: the path exists, but reading it must end as an
  // error that still carries this path.
  std::filesystem::create_directories(fic_file("dir.fic"));
  const std::string missing = fic_file("missing.fic");
  {
    auto got = read_fic(args_, "missing", true, sink());
    ASSERT_FALSE(got);
    EXPECT_EQ(error_line(got.error()),
              "Error: Io { source: Os { code: 2, kind: NotFound, message: \"No such file or "
              "directory\" }, path: \"" +
                  missing + "\" }");
  }
  {
    auto got = read_fic(args_, "bad", true, sink());
    ASSERT_FALSE(got);
    EXPECT_EQ(error_line(got.error()),
              "Error: MalformedFic { path: \"" + fic_file("bad.fic") + "\", line: 3 }");
  }
  {
    auto got = read_fic(args_, "latin", true, sink());
    ASSERT_FALSE(got);
    EXPECT_EQ(error_line(got.error()),
              "Error: Io { source: Custom { kind: InvalidData, error: \"stream did not contain "
              "valid UTF-8\" }, path: \"" +
                  fic_file("latin.fic") + "\" }");
  }
  {
    auto got = read_fic(args_, "dir", true, sink());
    ASSERT_FALSE(got);
    EXPECT_EQ(io_of(got.error()).source.kind, util::ErrorKind::IsADirectory);
    EXPECT_EQ(io_of(got.error()).path, fic_file("dir.fic"));
  }
}

TEST_F(ReadFic, TimeBefore1970IsAnError) {
  write_fic("old.fic", "Titre : A\n");
  const timespec times[2] = {{1, 0}, {-100, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, fic_file("old.fic").c_str(), times, 0), 0);
  auto got = read_fic(args_, "old", false, sink());
  ASSERT_FALSE(got);
  EXPECT_EQ(io_of(got.error()).path, fic_file("old.fic"));
  EXPECT_TRUE(io_of(got.error()).source.custom);

  write_fic("old.fic", "LastModified : 7\n");  // defines its own: the clock is not asked
  // Writing the file again gave it a current modification time, so the old one must be set once
  // more; otherwise the read below would succeed whether or not the fic's own "LastModified" was
  // respected.
  ASSERT_EQ(::utimensat(AT_FDCWD, fic_file("old.fic").c_str(), times, 0), 0);
  EXPECT_TRUE(read_fic(args_, "old", false, sink()));
}

TEST_F(ReadFic, Links) {
  // The last line has no separator and matters only when the link is not followed, so this file
  // loads through its link but is malformed when read as data.
  write_fic("a.fic", "Titre : A\nReel : b\nnot a line\n");
  write_fic("b.fic", "Titre : B\nReel : c.x\n");
  write_fic("c.fic", "Titre : C\n");
  write_fic("vide.fic", "Titre : V\nReel : Vide\n");
  write_fic("dangling.fic", "Reel : nowhere\n");
  write_fic("pct.fic", "Titre : P\nReel : b\n");
  write_fic("haspct.fic", "Reel : 100%\n");
  write_fic("topct.fic", "Reel : haspct\n");

  struct Case {
    const char* name;
    bool follow;
    std::string want_filename;  // empty: an error is expected
    std::string want_error;
  };
  // After a link, names and errors belong to the fic reached, not to the one asked for. "a" goes
  // to b and then to "c.x", which is read from c.fic but keeps "c.x" as its `_filename`;
  // "dangling" reports the path of the target that is not there; "topct" reports "haspct", whose
  // own line holds the "%".
  const Case cases[] = {
      {"c", true, "c", ""},
      {"b", true, "c.x", ""},
      {"a", true, "c.x", ""},
      {"b", false, "b", ""},
      {"vide", true, "vide", ""},
      {"pct", false, "pct", ""},
      {"a", false, "", "Error: MalformedFic { path: \"" + fic_file("a.fic") + "\", line: 3 }"},
      {"dangling", true, "",
       "Error: Io { source: Os { code: 2, kind: NotFound, message: \"No such file or directory\" "
       "}, path: \"" +
           fic_file("nowhere.fic") + "\" }"},
      {"haspct", true, "", "% fond in link haspct"},
      {"haspct", false, "", "% fond in link haspct"},
      {"topct", true, "", "% fond in link haspct"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + (c.follow ? " followed" : " not followed"));
    auto got = read_fic(args_, c.name, c.follow, sink());
    if (c.want_filename.empty()) {
      ASSERT_FALSE(got);
      EXPECT_EQ(error_line(got.error()), c.want_error);
      continue;
    }
    ASSERT_TRUE(got) << error_line(got.error());
    EXPECT_EQ(got->at("_filename"), c.want_filename);
  }
}

TEST_F(ReadFic, FollowedLinkIsWhollyTheTarget) {
  write_fic("a.fic", "Titre : A\nAuteur : X\nReel : b\n");
  write_fic("b.fic", "Titre : B\n");
  const timespec times[2] = {{1, 0}, {1111111111, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, fic_file("b.fic").c_str(), times, 0), 0);
  auto got = read_fic(args_, "a", true, sink());
  ASSERT_TRUE(got);
  auto want = read_fic(args_, "b", true, sink());
  ASSERT_TRUE(want);
  // Reading through the link must equal reading the target directly, `_filename` and both file
  // times included, since all of them come from the last file read.
  EXPECT_EQ(*got, *want);
  EXPECT_FALSE(got->contains("Auteur"));
  EXPECT_EQ(got->at("LastModified"), "1111111111");
}

TEST_F(ReadFic, CutValuesComeWithTheFicReadAndTheLinkedOnesWithTheTarget) {
  write_fic("a.fic", "Titre : A : B\nReel : b\n");
  write_fic("b.fic", "Titre : C : D\n");
  auto got = read_fic(args_, "a", /*follow_links=*/false, sink());
  ASSERT_TRUE(got);
  EXPECT_EQ(got->cut, (std::vector<CutValue>{{"Titre", "A", "B"}}));
  got = read_fic(args_, "a", /*follow_links=*/true, sink());
  ASSERT_TRUE(got);
  EXPECT_EQ(got->at("Titre"), "C");
  EXPECT_EQ(got->cut, (std::vector<CutValue>{{"Titre", "C", "D"}}));
}

// Each name enters the set before its link is looked up in it, so a fic linking to itself is
// caught on its first pass. From "a" the set grows to a, b, c; the link of c leads back to a,
// which is found, and the error carries the path of c.fic, the file whose link closes the loop.
// Starting elsewhere in the same loop changes both message and path.
TEST_F(ReadFic, LinkLoopsEndWithAnError) {
  write_fic("self.fic", "Reel : self\n");
  write_fic("a.fic", "Reel : b\n");
  write_fic("b.fic", "Reel : c\n");
  write_fic("c.fic", "Reel : a\n");
  const struct {
    const char* name;
    const char* message;
    const char* path;
  } cases[] = {
      {"self", "Reel links loop: self -> self", "self.fic"},
      {"a", "Reel links loop: a -> b -> c -> a", "c.fic"},
      {"b", "Reel links loop: b -> c -> a -> b", "a.fic"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = read_fic(args_, c.name, true, sink());
    ASSERT_FALSE(got);
    const auto& io = io_of(got.error());
    EXPECT_EQ(io.source, util::OsError::make_custom(util::ErrorKind::InvalidData, c.message));
    EXPECT_EQ(io.path, fic_file(c.path));
  }
  // Not followed, the link is data and no loop exists.
  auto data = read_fic(args_, "self", false, sink());
  ASSERT_TRUE(data);
  EXPECT_EQ(data->at("Reel"), "self");
}

TEST_F(ReadFic, LongChainNeedsNoDeepRecursion) {
  // Long enough to make a reader that calls itself for each link use 10000 nested calls. The chain
  // has 10001 files, n0 to n10000, and only the last holds no link.
  constexpr int kLinks = 10000;
  // Built by appending: g++ 12 at -O3 reports a false -Wrestrict for "n" + std::to_string(i).
  const auto name = [](int i) {
    std::string n = "n";
    n += std::to_string(i);
    return n;
  };
  for (int i = 0; i < kLinks; ++i) {
    write_fic(name(i) + ".fic", "Reel : " + name(i + 1) + "\n");
  }
  write_fic(name(kLinks) + ".fic", "Titre : end\n");
  auto got = read_fic(args_, "n0", true, sink());
  ASSERT_TRUE(got) << error_line(got.error());
  EXPECT_EQ(got->at("_filename"), name(kLinks));
  EXPECT_EQ(got->at("Titre"), "end");
}

TEST_F(ReadFic, NamesLeavingTheFicDirectoryAreRefused) {
  // Each of these would reach a real file if it were read.
  write_fic("../outside.fic", "Titre : out\n");
  write_fic("sub/inner.fic", "Titre : in\n");
  write_fic("link.fic", "Reel : ../outside\n");
  // The path is built before the name is checked, so a refusal can still report where the name
  // would have led. The last case asks for an ordinary name and is refused for the target of its
  // link, which proves that the check runs for each name in a chain and not just for the first.
  const struct {
    const char* label;
    std::string name;
    std::string path;  // as reported
    std::string refused;
  } cases[] = {
      {"parent", "../outside", root_ + "/fic/../outside.fic", "\"../outside\""},
      {"deeper parent", "sub/../../outside", root_ + "/fic/sub/../../outside.fic",
       "\"sub/../../outside\""},
      {"absolute", root_ + "/outside", root_ + "/fic/" + root_ + "/outside.fic",
       '"' + root_ + "/outside\""},
      {"nul byte", std::string("sub/inner\0x", 11),
       root_ + std::string("/fic/sub/inner\0x.fic", 20), "\"sub/inner\\0x\""},
      {"through a link", "link", root_ + "/fic/../outside.fic", "\"../outside\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto got = read_fic(args_, c.name, true, sink());
    ASSERT_FALSE(got);
    const auto& io = io_of(got.error());
    EXPECT_EQ(io.path, c.path);
    EXPECT_TRUE(io.source.custom);
    EXPECT_EQ(io.source.kind, util::ErrorKind::InvalidInput);
    EXPECT_NE(io.source.message.find("refused fic name " + c.refused), std::string::npos)
        << io.source.message;
  }
  // Dots that are no ".." element are ordinary names.
  write_fic("a..b.fic", "Titre : dots\n");
  write_fic("..c.fic", "Titre : lead\n");
  // The names end in ".x" so that the extension replaced is that one: "a..b.x" gives a..b.fic and
  // "..c.x" gives ..c.fic.
  EXPECT_TRUE(read_fic(args_, "a..b.x", true, sink()));
  EXPECT_TRUE(read_fic(args_, "..c.x", true, sink()));
  // Subdirectories remain allowed: what is refused is a name leading out of the fic directory, not
  // a "/" in it.
  EXPECT_TRUE(read_fic(args_, "sub/inner", true, sink()));
}

}  // namespace
}  // namespace tavu
