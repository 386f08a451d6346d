// SPDX-License-Identifier: GPL-3.0-or-later
// The command line and the build run, seen from outside: status, standard output and standard
// error of the real binary.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/files.h"
#include "support/process.h"
#include "support/station.h"

namespace {

using test_support::build_site;
using test_support::lines_of;
using test_support::run_process;
using test_support::small_station;
using test_support::TempDir;

// Starts the built program as a child process and judges it by its exit status, its two output
// streams and the files it leaves. Build tests mostly write the files of small_station under "sb"
// in a temporary directory, change or leave out some of them, and build into a path beside it.
// Across the tests, status 2 means a usage error, 1 a build that failed and 0 success. This path
// is the only state they share, and each build test has its own directory, so their order does not
// matter.
const std::string kBinary = test_support::drovik2_binary();

TEST(Cli, UsageErrorsEndWithStatusTwoAfterTheFirstLine) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::string> err_mentions;
  };
  // No soundbase called "sb" is set up, and none is needed: arguments are judged before anything
  // is loaded. Empty values are tried in both spellings, as a separate argument and joined with
  // "=", and each must be refused as empty, not taken as missing.
  const Case cases[] = {
      {"no arguments", {}, {"--soundbase-path SOUNDBASE_PATH", "--output OUTPUT"}},
      {"output missing", {"--soundbase-path", "sb"}, {"--output OUTPUT"}},
      {"value missing", {"--soundbase-path", "sb", "--output"}, {"--output"}},
      {"unknown option",
       {"--soundbase-path", "sb", "--output", "o", "--colour", "x"},
       {"--colour"}},
      {"stray argument", {"--soundbase-path", "sb", "--output", "o", "extra"}, {"extra"}},
      {"short form", {"-o", "x", "--soundbase-path", "sb", "--output", "o"}, {"-o"}},
      {"empty output", {"--soundbase-path", "sb", "--output", ""}, {"--output", "empty"}},
      {"empty soundbase", {"--soundbase-path=", "--output", "o"}, {"--soundbase-path", "empty"}},
      {"index pages of no tile",
       {"--soundbase-path", "sb", "--output", "o", "--index-page-size", "0"},
       {"--index-page-size"}},
      {"index pages of a size that is no number",
       {"--soundbase-path", "sb", "--output", "o", "--index-page-size", "many"},
       {"--index-page-size"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The table leaves the program path out, so it goes in front here as argv[0].
    std::vector<std::string> argv{kBinary};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    const auto result = run_process(argv);
    EXPECT_EQ(result.status, 2);
    // Exact equality shows that the first line comes out before the arguments are judged, and that
    // the complaint and the usage text go to standard error alone.
    EXPECT_EQ(result.out, "Load data from soundbase\n");
    for (const auto& mention : c.err_mentions) {
      EXPECT_NE(result.err.find(mention), std::string::npos) << result.err;
    }
    EXPECT_NE(result.err.find("Usage: drovik2"), std::string::npos) << result.err;
  }
}

TEST(Cli, HelpListsTheOptionsInOrderWithDefaults) {
  for (const char* flag : {"-h", "--help"}) {
    SCOPED_TRACE(flag);
    const auto result = run_process({kBinary, flag});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    const std::string expected_start =
        "Load data from soundbase\nSimple Tavu-Radio website builder\n";
    // Only the start is compared exactly; the loop below checks the rest piece by piece.
    // Assertions that stop the test are used because later checks would only repeat the same
    // failure.
    ASSERT_EQ(result.out.substr(0, expected_start.size()), expected_start);
    const char* in_order[] = {
        "--soundbase-path SOUNDBASE_PATH",
        "path of the tavu-radio soundbase directory",
        "--website-prefix WEBSITE_PREFIX",
        "Prefix of all website path in resulting documents",
        "--soundbase-prefix SOUNDBASE_PREFIX",
        "Prefix of all soundbase path in resulting documents",
        "--player-url PLAYER_URL=/player/",
        "Url of player js/css files",
        "--output OUTPUT",
        "output of randered files",
        "--static-dir STATIC_DIR=static",
        "Static directory to include",
        "--prg-name PRG_NAME=Programme-Defaut",
        "main Prg file or link (simple name)",
        "--keep-going",
        "leave out what cannot be built (named in warnings, status 3) and build the rest",
        "--check",
        "read and render everything as --keep-going would, write nothing",
        "-q,--quiet",
        "print no warnings, only errors",
        "--index-page-size N",
        "split the episode index into pages of N tiles",
        "--site-origin ORIGIN",
        "scheme, host and port where visitors reach the site",
    };
    // Each search starts where the previous piece was found, so a piece that is present but
    // printed too early counts as missing. Text between the pieces is free to change.
    std::size_t at = 0;
    for (const char* piece : in_order) {
      const std::size_t found = result.out.find(piece, at);
      ASSERT_NE(found, std::string::npos) << piece << "\n" << result.out;
      at = found;
    }
  }
}

TEST(Cli, VersionPrintsNameAndVersionOnly) {
  for (const char* flag : {"-V", "--version"}) {
    SCOPED_TRACE(flag);
    // The required --soundbase-path is absent, which would otherwise be a usage error with status
    // 2: the version flag has to win over that check, and over the output path given beside it.
    const auto result = run_process({kBinary, flag, "--output", "never-created"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, "Load data from soundbase\ndrovik2 0.1.0\n");
    EXPECT_EQ(result.err, "");
    // The path is relative, so it is looked for in the working directory of the test.
    EXPECT_FALSE(std::filesystem::exists("never-created"));
  }
}

TEST(BuildRun, LoadErrorsPrintTheDiagnosticAndCreateNoOutput) {
  struct Case {
    const char* name;
    std::map<std::string, std::string> files;  // over the small station; "" content removes it
    std::string expected_err;  // "@" stands for the soundbase path; then what the line means
  };
  const Case cases[] = {
      {"no soundbase at all",
       {{"fic/_series-_index.fic", ""},
        {"fic/emission.fic", ""},
        {"fic/ep1.fic", ""},
        {"fic/_website-_config.fic", ""}},
       "Error: Io { source: Os { code: 2, kind: NotFound, message: \"No such file or "
       "directory\" }, path: \"@/fic/_series-_index.fic\" }\n"
       "  fic/_series-_index.fic, the series index, cannot be read: No such file or directory\n"},
      {"malformed series fic",
       {{"fic/emission.fic", "Titre : Émission\n\nEpisodes : ep1\nun titre sans séparateur\n"}},
       "Error: MalformedFic { path: \"@/fic/emission.fic\", line: 3 }\n"
       "  fic/emission.fic (listed in fic/_series-_index.fic's PodcastsStatiques), line 4: \"un "
       "titre sans séparateur\" is not of the form \"Key : value\", with a space on each side of "
       "the colon\n"},
      {"missing episode",
       {{"fic/ep1.fic", ""}},
       "Error: Io { source: Os { code: 2, kind: NotFound, message: \"No such file or "
       "directory\" }, path: \"@/fic/ep1.fic\" }\n"
       "  fic/emission.fic names ep1 in Episodes, but fic/ep1.fic cannot be read: No such file or "
       "directory\n"},
      {"missing site configuration",
       {{"fic/_website-_config.fic", ""}},
       "Cant read _website-_config fic: Io { source: Os { code: 2, kind: NotFound, message: "
       "\"No such file or directory\" }, path: \"@/fic/_website-_config.fic\" }\n"
       "  fic/_website-_config.fic, the site configuration, cannot be read: No such file or "
       "directory\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string soundbase = dir.path() + "/sb";
    auto files = small_station();
    for (const auto& [name, content] : c.files) {
      // This replaces a file of the station or adds a new one. Empty content stays in the map as a
      // mark that the loop below skips, so a case cannot ask for a file that exists but is empty.
      files[name] = content;
    }
    for (const auto& [name, content] : files) {
      if (!content.empty()) {
        dir.write("sb/" + name, content);
      }
    }
    // The fic directory is made even when a case removes the files in it, so what the program
    // fails to find is the file itself.
    std::filesystem::create_directories(soundbase + "/fic");
    const std::string output = dir.path() + "/site";
    const auto result = build_site(soundbase, output);
    std::string expected = c.expected_err;
    // The temporary path is known only at run time, so it is filled in here. Every pass searches
    // from the start again, so the soundbase path must hold no "@" itself.
    for (std::size_t at; (at = expected.find('@')) != std::string::npos;) {
      expected.replace(at, 1, soundbase);
    }
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, expected);
    // The run stops after its second progress line, before any rendering, which is why the output
    // directory must not exist either.
    EXPECT_EQ(lines_of(result.out),
              (std::vector<std::string>{"Load data from soundbase", "Create data manager"}));
    EXPECT_FALSE(std::filesystem::exists(output));
  }
}

TEST(BuildRun, MissingSoundbaseDirectoryIsReportedWithItsPath) {
  TempDir dir;
  const auto result = build_site(dir.path() + "/absent", dir.path() + "/site");
  EXPECT_EQ(result.status, 1);
  // A search backwards limited to position 0 matches only at the very start, so this asks whether
  // the text begins with the prefix.
  EXPECT_EQ(result.err.rfind("Error: Io { source: Os { code: 2, kind: NotFound", 0), 0u)
      << result.err;
  EXPECT_NE(result.err.find(dir.path() + "/absent/fic/_series-_index.fic"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(dir.path() + "/site"));
}

TEST(BuildRun, SuccessfulRunPrintsExactlySevenLines) {
  TempDir dir;
  // The station's names are relative to the soundbase, while write_all takes names relative to the
  // temporary directory, so each key gets "sb/" in front: "fic/ep1.fic" becomes "sb/fic/ep1.fic".
  dir.write_all([] {
    std::map<std::string, std::string> files;
    for (auto& [name, content] : small_station()) {
      files["sb/" + name] = content;
    }
    return files;
  }());
  const auto result = build_site(dir.path() + "/sb", dir.path() + "/site");
  // A complete station gives no warning, so anything on standard error counts as a failure here.
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(
      lines_of(result.out),
      (std::vector<std::string>{"Load data from soundbase", "Create data manager",
                                "Create Gabarit instance", "Render known pages", "Render images",
                                "Render custom pages", "Render serie page"}));
  // Only the two required options were given: the defaults reach the pages.
  const std::string home = test_support::read_file(dir.path() + "/site/index.html");
  // The default /player/ is escaped for HTML, each slash as &#x2F;, and the page then adds
  // "/app.js". The doubled slash is therefore expected: the value is not trimmed.
  EXPECT_NE(home.find("<script src=\"&#x2F;player&#x2F;/app.js\">"), std::string::npos);
  EXPECT_NE(home.find("<a href=\"/index.html\""), std::string::npos);
}

TEST(BuildRun, ValuesAreTakenExactlyAsTyped) {
  TempDir dir;
  for (auto& [name, content] : small_station()) {
    dir.write("sb/" + name, content);
  }
  // A joined empty value, a value with a space ending in a slash, an output ending in a slash.
  const auto result =
      run_process({kBinary, "--website-prefix=", "--soundbase-prefix", "/mé dia/",
                   "--soundbase-path=" + dir.path() + "/sb", "--output=" + dir.path() + "/site/"});
  EXPECT_EQ(result.status, 0) << result.err;
  const std::string home = test_support::read_file(dir.path() + "/site/index.html");
  EXPECT_NE(home.find("<a href=\"/index.html\""), std::string::npos);
  // The prefix keeps its space, its accent and its final slash. Only the slashes are escaped, and
  // the "/ogg" that follows gives two in a row.
  EXPECT_NE(home.find("href=\"&#x2F;mé dia&#x2F;/ogg/ep1.ogg\""), std::string::npos) << home;
  EXPECT_TRUE(std::filesystem::exists(dir.path() + "/site/episode/ep1.html"));
}

// A reader of the run's lines that went away (cron's pipe closed, `| head -1`) does not stop the
// build: the site is written, and the status is the build's own.
TEST(BuildRun, StreamsWithoutAReaderDoNotStopTheBuild) {
  TempDir dir;
  auto files = small_station();
  // A warning: the progress lines are flushed, and a line is written to standard error, before
  // the first page.
  files.erase("ogg/ep1.ogg");
  for (auto& [name, content] : files) {
    dir.write("sb/" + name, content);
  }
  // Descriptor 1 is standard output and 2 is standard error: each loses its reader alone, then
  // both together.
  const std::vector<std::vector<int>> without_reader = {{1}, {2}, {1, 2}};
  for (std::size_t run = 0; run < without_reader.size(); ++run) {
    const std::vector<int>& closed = without_reader[run];
    SCOPED_TRACE(closed.size() == 2 ? "both"
                 : closed[0] == 1   ? "standard output"
                                    : "standard error");
    // Every run builds into a directory of its own, so files left by an earlier run cannot satisfy
    // the checks of a later one.
    const std::string site = dir.path() + "/site-" + std::to_string(run);
    // The pipe is made inside the child, so no other process holds its reading end. Once that end
    // is closed, a write to the pipe raises SIGPIPE, which by default kills the process, or fails
    // with EPIPE if the signal is ignored. The redirected descriptors stay in place across the
    // exec.
    const int status = test_support::in_child([&] {
      int ends[2];
      if (::pipe(ends) != 0) {
        return 126;
      }
      ::close(ends[0]);
      for (const int stream : closed) {
        ::dup2(ends[1], stream);
      }
      ::execl(kBinary.c_str(), kBinary.c_str(), "--soundbase-path", (dir.path() + "/sb").c_str(),
              "--output", site.c_str(), static_cast<char*>(nullptr));
      // Reached only when the exec fails, since a successful one never returns. Like 126 for the
      // pipe, it differs from the statuses the program itself uses, so a broken setup is not taken
      // for a build result.
      return 127;
    });
    // The missing sound file causes a warning only, so the status is still 0.
    EXPECT_EQ(status, 0);
    for (const char* file : {"index.html", "serie/emission.html", "episode/ep1.html", "feed.xml"}) {
      EXPECT_TRUE(std::filesystem::is_regular_file(site + "/" + file)) << file;
    }
  }
}

TEST(BuildRun, OutputThatIsARegularFileFailsAfterTheFourthLine) {
  TempDir dir;
  for (auto& [name, content] : small_station()) {
    dir.write("sb/" + name, content);
  }
  dir.write("site", "not a directory");
  const auto result = build_site(dir.path() + "/sb", dir.path() + "/site");
  EXPECT_EQ(result.status, 1);
  // The four lines end with "Render known pages": the soundbase loads normally, and the unusable
  // output path shows only once pages are to be written.
  EXPECT_EQ(lines_of(result.out).size(), 4u) << result.out;
  EXPECT_EQ(result.err.rfind("Error: ", 0), 0u) << result.err;
  // The file in the way must keep its content: the build neither replaces nor empties it to make
  // room for its directory.
  EXPECT_EQ(test_support::read_file(dir.path() + "/site"), "not a directory");
}

}  // namespace
