// SPDX-License-Identifier: GPL-3.0-or-later
// drovik2 under faults and bad input, run as the built binary: writes that fail part-way, a build
// killed part-way, output paths of the wrong kind and broken soundbases. Whatever happens, the
// run names the file or value at fault, does not crash, writes nothing outside its output
// directory, and every file it leaves there is a whole version of itself.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <set>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "media/artwork.h"
#include "support/files.h"
#include "support/process.h"
#include "support/station.h"
#include "support/tree_snapshot.h"
#include "tests/faults/small_disk.h"

namespace faults {
namespace {

namespace fs = std::filesystem;

const std::string kBinary = test_support::drovik2_binary();
const std::string kGenerator = GEN_SOUNDBASE_BINARY;

const std::vector<std::string> kProgress = {
    "Load data from soundbase", "Create data manager", "Create Gabarit instance",
    "Render known pages",       "Render images",       "Render custom pages",
    "Render serie page"};

// The files of the small station's site in the order the plan writes them.
const std::vector<std::string> kPlan = {
    "index.html", "programme.html", "programme.ics", "serie/index.html", "episode/index.html",
    "recherche.html", "style.css", "img/download.svg", "img/earth.svg", "img/play.svg",
    "img/plus.svg", "img/rss.svg", "img/share.svg", "script/main.js", "programme.json",
    "page/p1.html", "serie/emission.html", "episode/ep1.html", "episode/ep2.html", "search/e0.json",
    "search/ep.txt", "search/la.txt", "search/le.txt", "search/ma.txt", "search/pr.txt",
    "search/se.txt", "search/index.json", "feed/emission.xml", "feed.xml", "sitemap.xml",
    "robots.txt",
    // The feeds' artwork, named after the small station's logo on its white background.
    site::artwork_path(test_support::webp_picture(1400, 1400), site::Rgb{}, site::kArtworkSize)};

constexpr const char* kTooLarge =
    "Os { code: 27, kind: FileTooLarge, message: \"File too large\" }";
constexpr const char* kDiskFull =
    "Os { code: 28, kind: StorageFull, message: \"No space left on device\" }";

using Finished = test_support::RunResult;
using test_support::build_site;
using test_support::Child;
using test_support::config_fic;
using test_support::differences;
using test_support::FicKeys;
using test_support::files_of;
using test_support::lines_of;
using test_support::read_file;
using test_support::snapshot;
using test_support::TempDir;
using test_support::Tree;
using test_support::write_file;
using test_support::write_tree;

Finished run(const std::vector<std::string>& argv) {
  return test_support::run_process(argv);
}

// The shared configuration with the station's name `name`, six episodes on the home page and the
// page "p1".
FicKeys config_keys(const std::string& name) {
  return {{"PrettyName", name}, {"Pages", "p1"}, {"LastEpisodesInHome", "6"}, {"Logo", "logo"}};
}

// The shared small station grown by what these tests need: its series "emission" with the
// episodes "ep1" (with a description snippet) and "ep2", a custom page "p1".
std::map<std::string, std::string> small_station() {
  auto files = test_support::small_station(config_keys("Radio Canopée"));
  files["fic/emission.fic"] = "Titre : La matinale\nEpisodes : ep1 ep2\n";
  files["fic/ep1.fic"] = "TextePod : Premier\nCreation : 1715000000\nTexte : ep1\nOgg : ok\n";
  files["fic/ep2.fic"] = "TextePod : Second\nCreation : 1715100000\n";
  files["fic/p1.fic"] = "Titre : À propos\n";
  files["txt/p1.txt"] = "<p>Qui nous sommes</p>\n";
  files["txt/ep1.txt"] = "<p>Le premier épisode</p>\n";
  return files;
}

// Replaces every "{name}" in `text` by its value.
std::string fill(std::string text, const std::map<std::string, std::string>& values) {
  for (const auto& [name, value] : values) {
    const std::string key = "{" + name + "}";
    for (std::size_t at = 0; (at = text.find(key, at)) != std::string::npos; at += value.size()) {
      text.replace(at, key.size(), value);
    }
  }
  return text;
}

// A name the site never uses: the hidden temporary files of an interrupted write.
bool hidden(const std::string& relative) {
  return fs::path(relative).filename().string().front() == '.';
}

// ---------------------------------------------------------------------------------------------
// Writes that fail: a file-size limit (EFBIG) and a full disk (ENOSPC). The new version of the
// station makes two pages, and the two feeds that hold the second one's description, far larger
// than any other file; exactly those writes fail.

// The large files of the new version, in the order they are written.
const std::vector<std::string> kLargeFiles = {"index.html", "episode/ep1.html", "feed/emission.xml",
                                              "feed.xml"};

bool is_large(const std::string& path) {
  return std::find(kLargeFiles.begin(), kLargeFiles.end(), path) != kLargeFiles.end();
}

class WriteFaults : public ::testing::Test {
 protected:
  static constexpr std::size_t kLarge = 200 * 1024;
  static constexpr std::size_t kRoom = 64 * 1024;  // a limit between the small and the large pages

  // Builds the old site into `out`, then changes the station (a new name on every page, two
  // large snippets) and builds the new site into a reference directory.
  void prepare(const std::string& out) {
    write_tree(soundbase_, small_station());
    ASSERT_EQ(build_site(soundbase_, out).status, 0);
    old_site_ = files_of(out);
    write_tree(soundbase_,
               {{"fic/_website-_config.fic", config_fic(config_keys("Radio Neuve"))},
                {"txt/accueil.txt", "<p>" + std::string(kLarge, 'a') + "</p>"},
                // The same words, so that the search index keeps its files but its manifest,
                // whose seal digests the descriptions' bytes.
                {"txt/ep1.txt", "<p>Le premier épisode " + std::string(kLarge, 'e') + "</p>"}});
    ASSERT_EQ(build_site(soundbase_, dir_ / "reference").status, 0);
    new_site_ = files_of(dir_ / "reference");
    ASSERT_EQ(new_site_.size(), kPlan.size());
    for (const auto& [path, bytes] : new_site_) {
      ASSERT_EQ(bytes.size() > kRoom, is_large(path)) << path;
    }
  }

  // The run over `out` failed only the large files, named each, and left their old version and
  // no temporary file in any directory; nothing outside `out` differs from `outside`, the
  // snapshot of the test's directory (without `out`) taken before the run.
  void expect_large_writes_failed(const Finished& run, const std::string& out, const char* error,
                                  const Tree& outside) {
    EXPECT_EQ(run.status, 1);
    std::vector<std::string> expected_err;
    for (const auto& path : kLargeFiles) {
      expected_err.push_back("Error: " + std::string(error) + " (writing " + out + "/" + path +
                             ")");
    }
    EXPECT_EQ(lines_of(run.err), expected_err);
    EXPECT_EQ(lines_of(run.out), kProgress);
    EXPECT_EQ(test_support::hidden_entries(out), std::vector<std::string>{})
        << "temporary files left";
    const auto site = files_of(out);
    EXPECT_EQ(site.size(), new_site_.size()) << "a file that is not the site's, or one lost";
    for (const auto& [path, bytes] : new_site_) {
      const bool failed = is_large(path);
      const auto found = site.find(path);
      ASSERT_NE(found, site.end()) << path;
      EXPECT_TRUE(found->second == (failed ? old_site_.at(path) : bytes))
          << path << (failed ? " is not its old version" : " is not its new version");
    }
    EXPECT_EQ(differences(outside, snapshot(dir_.path(), {relative(out)})), "");
  }

  std::string relative(const std::string& path) const {
    return fs::path(path).lexically_relative(dir_.path()).string();
  }

  TempDir dir_;
  std::string soundbase_ = dir_ / "sb";
  std::map<std::string, std::string> old_site_;
  std::map<std::string, std::string> new_site_;
};

TEST_F(WriteFaults, AFileSizeLimitFailsTheLargePagesAndKeepsTheirOldVersion) {
  const std::string out = dir_ / "site";
  ASSERT_NO_FATAL_FAILURE(prepare(out));
  const Tree outside = snapshot(dir_.path(), {"site"});
  expect_large_writes_failed(build_site(soundbase_, out, {}, {.max_file_size = kRoom}), out,
                             kTooLarge, outside);
}

// Leaves `room` bytes free on the file system holding `path`: fills it, then gives back `room`.
void fill_disk(const std::string& path, std::size_t room) {
  FILE* file = std::fopen(path.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  const std::string chunk(4096, 'f');
  std::size_t size = 0;
  while (std::fwrite(chunk.data(), 1, chunk.size(), file) == chunk.size() &&
         std::fflush(file) == 0) {
    size += chunk.size();
  }
  std::fclose(file);
  ASSERT_GT(size, room);
  fs::resize_file(path, fs::file_size(path) - room);
}

TEST_F(WriteFaults, AFullDiskFailsTheLargePagesAndKeepsTheirOldVersion) {
  const std::string disk = dir_ / "disk";
  const std::string why = run_with_small_disk(disk, "4m", [&] {
    const std::string out = disk + "/site";
    ASSERT_NO_FATAL_FAILURE(prepare(out));
    ASSERT_NO_FATAL_FAILURE(fill_disk(disk + "/filler", kRoom));
    const Tree outside = snapshot(dir_.path(), {"disk/site"});
    // Files written at once share the little room left, so which small ones fit would depend on
    // the timing; one at a time, exactly the large files cannot.
    expect_large_writes_failed(build_site(soundbase_, out, {"--jobs", "1"}), out, kDiskFull,
                               outside);
  });
  if (!why.empty()) {
    GTEST_SKIP() << why;
  }
}

TEST_F(WriteFaults, AReadOnlyOutputFailsEveryChangedFileAndChangesNothing) {
  const std::string disk = dir_ / "disk";
  const std::string why = run_with_small_disk(disk, "4m", [&] {
    const std::string out = disk + "/site";
    ASSERT_NO_FATAL_FAILURE(prepare(out));
    ASSERT_EQ(::mount(nullptr, disk.c_str(), nullptr, MS_REMOUNT | MS_RDONLY | MS_NOSUID | MS_NODEV,
                      nullptr),
              0)
        << std::strerror(errno);
    const Tree before = snapshot(dir_.path());
    const Finished run = build_site(soundbase_, out);
    EXPECT_EQ(run.status, 1);
    // The files whose bytes stay the same (the icons, the script) need no write, so they cannot
    // fail; every other one does. The search index is written by a plan of its own: its failures
    // are told after the site's.
    std::vector<std::string> expected;
    // The search index's files are named by their bytes, and its manifest comes last.
    std::vector<std::string> search_files;
    for (const auto& [path, bytes] : new_site_) {
      if (path.starts_with("search/") && path != "search/index.json") {
        search_files.push_back(path);
      }
    }
    search_files.push_back("search/index.json");
    for (const bool search : {false, true}) {
      for (const auto& path : search ? search_files : kPlan) {
        if (path.starts_with("search/") != search ||
            (old_site_.contains(path) && old_site_.at(path) == new_site_.at(path))) {
          continue;
        }
        expected.push_back(
            "Error: Os { code: 30, kind: ReadOnlyFilesystem, message: \"Read-only file system\" } "
            "(writing " +
            out + "/" + path + ")");
      }
    }
    EXPECT_GT(expected.size(), 5u);
    EXPECT_LT(expected.size(), kPlan.size());
    EXPECT_EQ(lines_of(run.err), expected);
    EXPECT_EQ(lines_of(run.out), kProgress);
    EXPECT_EQ(differences(before, snapshot(dir_.path())), "");
  });
  if (!why.empty()) {
    GTEST_SKIP() << why;
  }
}

// A read-only output fails every page of a station of many episodes: the first twenty are named,
// in plan order, and the rest are counted, one line for each directory, so that a mail of the run
// stays short; the status is the failed run's.
TEST(WriteFaultsMany, TheFilesPastTheFirstTwentyAreCountedByDirectory) {
  TempDir dir;
  const std::string disk = dir / "disk";
  const std::string soundbase = dir / "sb";
  const std::string why = run_with_small_disk(disk, "8m", [&] {
    const std::string out = disk + "/site";
    auto station = small_station();
    std::string list;
    for (int i = 1; i <= 40; ++i) {
      const std::string name = "ep" + std::to_string(i);
      list += " " + name;
      station["fic/" + name + ".fic"] =
          "TextePod : N" + name + "\nCreation : " + std::to_string(1715000000 + i) + "\n";
    }
    station["fic/emission.fic"] = "Titre : La matinale\nEpisodes :" + list + "\n";
    write_tree(soundbase, station);
    ASSERT_EQ(build_site(soundbase, out).status, 0);
    const auto old_site = files_of(out);
    write_file(soundbase + "/fic/_website-_config.fic", config_fic(config_keys("Radio Neuve")));
    ASSERT_EQ(::mount(nullptr, disk.c_str(), nullptr, MS_REMOUNT | MS_RDONLY | MS_NOSUID | MS_NODEV,
                      nullptr),
              0)
        << std::strerror(errno);
    const Finished run = build_site(soundbase, out, {"--jobs", "1"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(files_of(out), old_site);
    const std::vector<std::string> lines = lines_of(run.err);
    ASSERT_GT(lines.size(), 20u);
    const std::string read_only =
        "Error: Os { code: 30, kind: ReadOnlyFilesystem, message: \"Read-only file system\" } "
        "(writing " +
        out + "/";
    std::set<std::string> named;
    for (std::size_t i = 0; i < 20; ++i) {
      SCOPED_TRACE(lines[i]);
      ASSERT_TRUE(lines[i].starts_with(read_only));
      named.insert(lines[i].substr(read_only.size(), lines[i].size() - read_only.size() - 1));
    }
    // Every page of the new name but the twenty is counted, once, in the line of its directory.
    std::map<std::string, std::size_t> unnamed;
    for (const auto& [path, bytes] : old_site) {
      if (path.ends_with(".html") && !named.contains(path)) {
        const std::string parent = fs::path(path).parent_path().string();
        ++unnamed[parent.empty() ? out : out + "/" + parent];
      }
    }
    std::set<std::string> counted;
    for (std::size_t i = 20; i < lines.size(); ++i) {
      SCOPED_TRACE(lines[i]);
      const std::string prefix = "Error: … and ";
      ASSERT_TRUE(lines[i].starts_with(prefix));
      ASSERT_TRUE(lines[i].ends_with("/ not written: Read-only file system"));
      const std::size_t in = lines[i].find(" in ");
      ASSERT_NE(in, std::string::npos);
      const std::string directory = lines[i].substr(
          in + 4, lines[i].size() - in - 4 - std::strlen("/ not written: Read-only file system"));
      EXPECT_TRUE(counted.insert(directory).second) << "counted twice";
      const std::size_t files = std::stoul(lines[i].substr(prefix.size()));
      if (unnamed.contains(directory)) {
        EXPECT_GE(files, unnamed.at(directory));
      }
    }
    for (const auto& [directory, files] : unnamed) {
      EXPECT_TRUE(counted.contains(directory)) << directory << " holds " << files << " pages";
    }
    EXPECT_LT(lines.size(), 40u);
  });
  if (!why.empty()) {
    GTEST_SKIP() << why;
  }
}

// ---------------------------------------------------------------------------------------------
// A build of a large station killed part-way: each file is the whole old or the whole new version.

TEST(KilledBuild, EveryFileIsTheOldOrTheNewVersionAndTheNextRunCompletes) {
  TempDir dir;
  const std::string soundbase = dir / "sb";
  const std::string out = dir / "site";
  ASSERT_EQ(run({kGenerator, soundbase, "100", "50"}).status, 0);
  const auto started = std::chrono::steady_clock::now();
  const auto built = build_site(soundbase, out);
  const auto full_build = std::chrono::steady_clock::now() - started;
  ASSERT_EQ(built.status, 0) << built.err;
  const auto old_site = files_of(out);
  ASSERT_GT(old_site.size(), 5000u);

  // A new station name changes every page.
  const std::string config_path = soundbase + "/fic/_website-_config.fic";
  std::string config = read_file(config_path);
  const std::string old_name = "PrettyName : Radio Synthèse & Co";
  ASSERT_NE(config.find(old_name), std::string::npos);
  config.replace(config.find(old_name), old_name.size(), "PrettyName : Radio Neuve");
  write_file(config_path, config);
  // The soundbase above all: a killed run may leave its output half-new, nothing else.
  const Tree outside = snapshot(dir.path(), {"site"});

  // Runs killed at three points of their writing, each over what the one before left: a file
  // written in place would be caught cut short by one of them. What each kill left is kept as the
  // files that differ from the old site, checked once the new one is known.
  struct Killed {
    std::map<std::string, std::string> changed;
    std::set<std::string> unchanged;
    std::vector<std::string> temporary;
  };
  std::vector<Killed> kills;
  double point = 0.35;  // of a full build's time
  int mixed = 0;
  for (int attempt = 0; attempt < 10 && mixed < 3; ++attempt) {
    Child child({kBinary, "--soundbase-path", soundbase, "--output", out});
    std::this_thread::sleep_for(
        std::chrono::duration_cast<std::chrono::microseconds>(full_build * point));
    child.kill(SIGKILL);
    const Finished done = child.wait();
    if (!done.killed()) {
      point /= 2;  // it ended before the kill
      continue;
    }
    Killed killed;
    for (auto& [path, bytes] : files_of(out)) {
      if (hidden(path)) {
        killed.temporary.push_back(path);
      } else if (const auto old = old_site.find(path); old == old_site.end()) {
        ADD_FAILURE() << "a file that no full build writes: " << path;
      } else if (old->second == bytes) {
        killed.unchanged.insert(path);
      } else {
        killed.changed.emplace(path, std::move(bytes));
      }
    }
    // Some files are the same in both versions (the icons, the script): a run killed at its
    // very end still leaves those unchanged.
    if (!killed.changed.empty() && killed.unchanged.size() > 10) {
      ++mixed;
      point += 0.2;
    } else {
      point *= 1.5;  // killed before it wrote anything
    }
    kills.push_back(std::move(killed));
  }

  EXPECT_EQ(differences(outside, snapshot(dir.path(), {"site"})), "") << "after the killed runs";

  // The next run does not trip over what the killed one left.
  const Finished next = build_site(soundbase, out);
  EXPECT_EQ(next.status, 0);
  // The generated media tell no facts: it warns as the first build did, of nothing else.
  EXPECT_EQ(next.err, built.err);
  std::map<std::string, std::string> new_site;
  std::set<std::string> leftovers;
  for (auto& [path, bytes] : files_of(out)) {
    if (hidden(path)) {
      leftovers.insert(path);
    } else {
      new_site.emplace(path, std::move(bytes));
    }
  }
  ASSERT_EQ(new_site.size(), old_site.size());
  // The next run removed what the killed ones left, in every directory.
  EXPECT_EQ(leftovers, std::set<std::string>{});
  EXPECT_EQ(differences(outside, snapshot(dir.path(), {"site"})), "") << "after the next run";

  bool caught_midway = false;
  for (const Killed& killed : kills) {
    for (const auto& [path, bytes] : killed.changed) {
      EXPECT_TRUE(new_site.count(path) != 0 && new_site.at(path) == bytes)
          << path << " is neither the old nor the new version";
    }
    for (const auto& path : killed.temporary) {
      const std::string name = fs::path(path).filename().string();
      EXPECT_TRUE(name.starts_with(".drovik2-") && name.ends_with(".tmp")) << path;
    }
    const auto pending = std::count_if(
        killed.unchanged.begin(), killed.unchanged.end(),
        [&](const std::string& path) { return old_site.at(path) != new_site.at(path); });
    caught_midway = caught_midway || (!killed.changed.empty() && pending > 0);
    std::cout << "killed run: " << killed.changed.size() << " files new, " << pending
              << " still old, " << killed.temporary.size() << " temporary files left\n";
  }
  EXPECT_TRUE(caught_midway) << "no kill landed while pages were being written";
}

// ---------------------------------------------------------------------------------------------
// Output paths of the wrong kind.

class OutputShape : public ::testing::Test {
 protected:
  void SetUp() override {
    write_tree(soundbase_, small_station());
    ASSERT_EQ(build_site(soundbase_, dir_ / "reference").status, 0);
    reference_ = files_of(dir_ / "reference");
    ASSERT_EQ(reference_.size(), kPlan.size());
  }

  TempDir dir_;
  std::string soundbase_ = dir_ / "sb";
  std::string out_ = dir_ / "site";
  std::map<std::string, std::string> reference_;
};

TEST_F(OutputShape, AnOutputPathThatIsAFileStopsTheRunAndStaysAsItWas) {
  write_file(out_, "not a directory");
  const Tree before = snapshot(dir_.path());
  const Finished run = build_site(soundbase_, out_);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err,
            "Error: Os { code: 20, kind: NotADirectory, message: \"Not a directory\" } "
            "(creating directory " +
                out_ + "/serie)\n");
  EXPECT_EQ(lines_of(run.out), std::vector<std::string>(kProgress.begin(), kProgress.begin() + 4));
  EXPECT_EQ(differences(before, snapshot(dir_.path())), "");
}

// Below the output nothing is reached through a symbolic link: a planned directory that is a link,
// or not a directory at all, stops the run before anything is written, with or without --prune,
// and leaves everything as it was, inside the output and outside it.
TEST_F(OutputShape, APlannedDirectoryThatIsALinkOrNotADirectoryStopsTheRunBeforeAnyWrite) {
  enum class Shape { File, LinkOutside, LinkToSibling };
  const struct {
    const char* name;
    Shape shape;
  } shapes[] = {{"a regular file", Shape::File},
                {"a link to a directory outside", Shape::LinkOutside},
                {"a link to another directory of the site", Shape::LinkToSibling}};
  const std::string other = dir_ / "other";
  // Two episodes a page of the episode index, so that episodes/ is planned too; the station's
  // origin and Logo plan img/podcast/.
  write_file(soundbase_ + "/fic/emission.fic", "Titre : Émission\nEpisodes : ep1 ep2\n");
  write_file(soundbase_ + "/fic/ep2.fic", "TextePod : Second\nCreation : 1700000002\n");
  const std::vector<std::string> paged = {"--index-page-size", "1"};
  for (const char* directory :
       {"serie", "episode", "img", "script", "page", "feed", "search", "episodes", "img/podcast"}) {
    for (const auto& shape : shapes) {
      for (const bool prune : {false, true}) {
        SCOPED_TRACE(std::string(directory) + " is " + shape.name + (prune ? ", --prune" : ""));
        fs::remove_all(out_);
        fs::remove_all(other);
        // A whole site first: the link's target, inside or out, holds what a run could meet.
        ASSERT_EQ(build_site(soundbase_, out_, paged).status, 0);
        ASSERT_TRUE(fs::is_directory(out_ + "/" + directory));
        write_file(other + "/x.html", "not the site's");
        write_file(other + "/.drovik2-1-0-0.tmp", "another run's staged file");
        const std::string at = out_ + "/" + directory;
        fs::remove_all(at);
        std::string what =
            " is a symbolic link: nothing below the output is written through a "
            "link (link the output directory itself instead)";
        switch (shape.shape) {
          case Shape::File:
            write_file(at, "a file where a directory goes");
            what = " is not a directory";
            break;
          case Shape::LinkOutside:
            fs::create_directory_symlink(other, at);
            break;
          case Shape::LinkToSibling:
            fs::create_directory_symlink(std::string(directory) == "serie" ? "episode" : "serie",
                                         at);
            break;
        }
        const Tree before = snapshot(dir_.path());
        std::vector<std::string> extra = paged;
        if (prune) {
          extra.push_back("--prune");
        }
        const Finished run = build_site(soundbase_, out_, extra);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, "Error: " + at + what + "\n");
        EXPECT_EQ(lines_of(run.out),
                  std::vector<std::string>(kProgress.begin(), kProgress.begin() + 3));
        EXPECT_EQ(differences(before, snapshot(dir_.path())), "");
      }
    }
  }
}

// An output reached through a link that leads to nothing cannot be made: the run names the link
// and what it lacks, where it would have made the first directory, and changes nothing.
TEST_F(OutputShape, AnOutputThroughALinkToNothingNamesTheLink) {
  const struct {
    const char* name;
    std::string link;    // made, leading to "gone"
    std::string output;  // given to the run
  } cases[] = {{"the output is the link", out_, out_},
               {"the output is below the link", out_, out_ + "/radio/www"},
               {"the output is given with a slash", out_, out_ + "/"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(c.link);
    fs::create_symlink("gone", c.link);
    const Tree before = snapshot(dir_.path());
    const Finished run = build_site(soundbase_, c.output);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "Error: " + c.link +
                           " is a symbolic link to gone, which is missing, not a directory "
                           "(creating directory " +
                           c.output + "/serie)\n");
    EXPECT_EQ(lines_of(run.out),
              std::vector<std::string>(kProgress.begin(), kProgress.begin() + 4));
    EXPECT_EQ(differences(before, snapshot(dir_.path())), "");
  }
}

// The output itself may be a link: the webmaster named it.
TEST_F(OutputShape, AnOutputThatIsALinkIsWrittenWhereItLeads) {
  const std::string real = dir_ / "disk/radio";
  fs::create_directories(real);
  fs::create_directory_symlink(real, out_);
  const Finished run = build_site(soundbase_, out_, {"--prune"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(fs::is_symlink(out_));
  EXPECT_TRUE(files_of(real) == reference_);
}

TEST_F(OutputShape, OutputFilesThatAreDirectoriesAreNamedAndTheRestIsWritten) {
  const std::vector<std::string> blocked = {
      "index.html",       "style.css",         "img/rss.svg",
      "script/main.js",   "page/p1.html",      "serie/emission.html",
      "episode/ep2.html", "feed/emission.xml", "sitemap.xml"};
  for (const auto& path : blocked) {
    write_file(out_ + "/" + path + "/keep", "kept");
  }
  const Tree outside = snapshot(dir_.path(), {"site"});
  const Finished run = build_site(soundbase_, out_);
  EXPECT_EQ(run.status, 1);
  std::vector<std::string> expected_err;
  for (const auto& path : blocked) {
    expected_err.push_back(
        "Error: Os { code: 21, kind: IsADirectory, message: \"Is a directory\" } (writing " + out_ +
        "/" + path + ")");
  }
  EXPECT_EQ(lines_of(run.err), expected_err);
  EXPECT_EQ(lines_of(run.out), kProgress);
  std::map<std::string, std::string> expected;
  for (const auto& [path, bytes] : reference_) {
    const bool is_blocked = std::find(blocked.begin(), blocked.end(), path) != blocked.end();
    expected.emplace(is_blocked ? path + "/keep" : path, is_blocked ? "kept" : bytes);
  }
  EXPECT_TRUE(files_of(out_) == expected);
  EXPECT_EQ(test_support::hidden_entries(out_), std::vector<std::string>{});
  EXPECT_EQ(differences(outside, snapshot(dir_.path(), {"site"})), "");
}

// ---------------------------------------------------------------------------------------------
// Broken soundbases: each is the small station with one fault.

void symlink(const std::string& target, const std::string& link) {
  fs::remove_all(link);
  fs::create_symlink(target, link);
}

void replace_by_directory(const std::string& path) {
  fs::remove_all(path);
  write_file(path + "/inside", "x");
}

// A chain of `links` fics c00001 -> c00002 -> ..., the last one holding `last`.
void write_chain(const std::string& soundbase, int links, const std::string& last) {
  const auto name = [](int i) {
    std::string n = std::to_string(i);
    return "c" + std::string(5 - n.size(), '0') + n;
  };
  for (int i = 1; i < links; ++i) {
    write_file(soundbase + "/fic/" + name(i) + ".fic", "Reel : " + name(i + 1) + "\n");
  }
  write_file(soundbase + "/fic/" + name(links) + ".fic", last);
}

std::string chain_loop_message() {
  std::string chain = "ep2";
  for (int i = 1; i <= 10000; ++i) {
    std::string n = std::to_string(i);
    chain += " -> c" + std::string(5 - n.size(), '0') + n;
  }
  const std::string loop = "Reel links loop: " + chain + " -> c00001";
  // The explanation shows the start of the loop; the line before holds it whole.
  return "Error: Io { source: Custom { kind: InvalidData, error: \"" + loop +
         "\" }, path: \"{sb}/fic/c10000.fic\" }\n"
         "  fic/emission.fic names ep2 in Episodes, whose Reel links lead to fic/c10000.fic, which "
         "cannot be read: " +
         loop.substr(0, 200) + "…\n";
}

std::string repeated(const std::string& word, std::size_t times) {
  std::string text;
  text.reserve(word.size() * times);
  for (std::size_t i = 0; i < times; ++i) {
    text += word;
  }
  return text;
}

// `text` with each "@" made a NUL byte.
std::string with_nul(std::string text) {
  std::replace(text.begin(), text.end(), '@', '\0');
  return text;
}

constexpr const char* kBadUtf8 =
    "Custom { kind: InvalidData, error: \"stream did not contain valid UTF-8\" }";

struct BadCase {
  const char* name;
  std::function<void(const TempDir& dir, const std::string& sb)> make;  // spoils the station
  int status;
  std::string err;  // {sb}: the soundbase, {root}: the directory holding it and the output
  std::function<void(const std::string& site)> check = nullptr;  // more for a run that succeeds
};

const std::string kNotFound =
    "Os { code: 2, kind: NotFound, message: \"No such file or directory\" }";
const std::string kLoop =
    "Os { code: 40, kind: FilesystemLoop, message: \"Too many levels of symbolic links\" }";
const std::string kNotRegular =
    "Custom { kind: InvalidInput, error: \"a named pipe, not a regular file\" }";
const std::string kIsDir = "Os { code: 21, kind: IsADirectory, message: \"Is a directory\" }";

// Builds the small station spoiled by each case: the status and standard error are exactly as
// expected, nothing outside the output directory changed, and a run that succeeds wrote the site.
void run_bad_cases(std::span<const BadCase> cases) {
  for (const BadCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string sb = dir / "sb";
    const std::string site = dir / "site";
    write_tree(sb, small_station());
    c.make(dir, sb);
    const Tree before = snapshot(dir.path(), {"site"});
    const Finished run = build_site(sb, site);
    EXPECT_FALSE(run.timed_out) << "the run hung";
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.err, fill(c.err, {{"sb", sb}, {"root", dir.path()}}));
    EXPECT_EQ(differences(before, snapshot(dir.path(), {"site"})), "");
    EXPECT_EQ(test_support::hidden_entries(site), std::vector<std::string>{});
    if (c.status == 0) {
      EXPECT_EQ(lines_of(run.out), kProgress);
      std::string missing;
      for (const auto& path : kPlan) {
        // Which files of the search index there are depends on the station's words, and their
        // names on their bytes.
        const bool shard = path.starts_with("search/") && path != "search/index.json";
        missing += shard || fs::is_regular_file(site + "/" + path) ? "" : path + " ";
      }
      EXPECT_EQ(missing, "");
      if (c.check) {
        c.check(site);
      }
    } else if (run.err.rfind("Function", 0) != 0) {
      EXPECT_FALSE(fs::exists(site)) << "a failed load wrote output";
    }
  }
}

// Links that loop, directories and other files that are no text where a file is read, and a fic
// linked from elsewhere.
TEST(BadSoundbase, LinkLoopsAndDirectoriesWhereFilesGo) {
  const BadCase cases[] = {
      {"a symbolic-link loop of fics",
       [](auto&, auto& sb) {
         symlink("ep2-bis.fic", sb + "/fic/ep2.fic");
         symlink("ep2.fic", sb + "/fic/ep2-bis.fic");
       },
       1,
       "Error: Io { source: " + kLoop +
           ", path: \"{sb}/fic/ep2.fic\" }\n"
           "  fic/emission.fic names ep2 in Episodes, but fic/ep2.fic cannot be read: Too many "
           "levels of symbolic links\n"},
      {"a fic directory that is a link to itself",
       [](auto&, auto& sb) { symlink("fic", sb + "/fic"); }, 1,
       "Error: Io { source: " + kLoop +
           ", path: \"{sb}/fic/_series-_index.fic\" }\n"
           "  fic/_series-_index.fic, the series index, cannot be read: Too many levels of "
           "symbolic links\n"},
      {"a snippet directory that is a link to itself",
       [](auto&, auto& sb) { symlink("txt", sb + "/txt"); }, 1,
       "Function `txt_content` failed in template 'index.html': Io { source: " + kLoop +
           ", path: \"{sb}/txt/accueil.txt\" } (line 16, column 18)\n"
           "  while writing {root}/site/index.html: fic/_website-_config.fic names the snippet "
           "accueil in TexteAccueil, but txt/accueil.txt cannot be read: Too many levels of "
           "symbolic links\n"},
      {"an episode fic that is a directory",
       [](auto&, auto& sb) { replace_by_directory(sb + "/fic/ep2.fic"); }, 1,
       "Error: Io { source: " + kIsDir +
           ", path: \"{sb}/fic/ep2.fic\" }\n"
           "  fic/emission.fic names ep2 in Episodes, but fic/ep2.fic cannot be read: Is a "
           "directory\n"},
      {"a site configuration that is a directory",
       [](auto&, auto& sb) { replace_by_directory(sb + "/fic/_website-_config.fic"); }, 1,
       "Cant read _website-_config fic: Io { source: " + kIsDir +
           ", path: \"{sb}/fic/_website-_config.fic\" }\n"
           "  fic/_website-_config.fic, the site configuration, cannot be read: Is a directory\n"},
      {"a snippet that is a directory",
       [](auto&, auto& sb) { replace_by_directory(sb + "/txt/ep1.txt"); }, 1,
       "Function `txt_content` failed in template 'episode.html': Io { source: " + kIsDir +
           ", path: \"{sb}/txt/ep1.txt\" } (line 2, column 16)\n"
           "  while writing {root}/site/episode/ep1.html: fic/ep1.fic (listed in "
           "fic/emission.fic's Episodes) names the snippet ep1 in Texte, but txt/ep1.txt cannot be "
           "read: Is a directory\n"},
      {"a fic that is a named pipe",
       [](auto&, auto& sb) {
         fs::remove(sb + "/fic/ep2.fic");
         ASSERT_EQ(::mkfifo((sb + "/fic/ep2.fic").c_str(), 0644), 0);
       },
       1,
       "Error: Io { source: " + kNotRegular +
           ", path: \"{sb}/fic/ep2.fic\" }\n"
           "  fic/emission.fic names ep2 in Episodes, but fic/ep2.fic cannot be read: a named "
           "pipe, not a regular file\n"},
      {"a fic that is a link to an endless device",
       [](auto&, auto& sb) { symlink("/dev/zero", sb + "/fic/ep2.fic"); }, 1,
       "Error: Io { source: Custom { kind: InvalidInput, error: \"it is a symbolic link leading "
       "outside the soundbase, to /dev/zero\" }, path: \"{sb}/fic/ep2.fic\" }\n"
       "  fic/emission.fic names ep2 in Episodes, but fic/ep2.fic cannot be read: it is a symbolic "
       "link leading outside the soundbase, to /dev/zero\n"},
      {"a snippet that is a named pipe",
       [](auto&, auto& sb) {
         fs::remove(sb + "/txt/ep1.txt");
         ASSERT_EQ(::mkfifo((sb + "/txt/ep1.txt").c_str(), 0644), 0);
       },
       1,
       "Function `txt_content` failed in template 'episode.html': Io { source: " + kNotRegular +
           ", path: \"{sb}/txt/ep1.txt\" } (line 2, column 16)\n"
           "  while writing {root}/site/episode/ep1.html: fic/ep1.fic (listed in "
           "fic/emission.fic's Episodes) names the snippet ep1 in Texte, but txt/ep1.txt cannot be "
           "read: a named pipe, not a regular file\n"},
      {"a fic that is a symbolic link out of the soundbase",
       [](auto& dir, auto& sb) {
         write_file(dir / "elsewhere/real.fic", "TextePod : Ailleurs\nCreation : 1715100000\n");
         symlink(dir / "elsewhere/real.fic", sb + "/fic/ep2.fic");
       },
       1,
       "Error: Io { source: Custom { kind: InvalidInput, error: \"it is a symbolic link leading "
       "outside the soundbase, to {root}/elsewhere/real.fic\" }, path: \"{sb}/fic/ep2.fic\" }\n"
       "  fic/emission.fic names ep2 in Episodes, but fic/ep2.fic cannot be read: it is a symbolic "
       "link leading outside the soundbase, to {root}/elsewhere/real.fic\n"},
  };
  run_bad_cases(cases);
}

// Sizes far past any station's: each is read through, or its fault named, without a crash.
TEST(BadSoundbase, HugeLinesAndLists) {
  const BadCase cases[] = {
      {"a fic of 50 MB in one line",
       [](auto&, auto& sb) {
         write_file(sb + "/fic/_Grille-Lundi_7h.fic", "Notes : " + std::string(50 << 20, 'n'));
       },
       0, "",
       [](const std::string& site) {
         EXPECT_NE(read_file(site + "/programme.html").find("<td>_Grille-Lundi_7h</td>"),
                   std::string::npos);
       }},
      {"a fic of 50 MB in one line without separator",
       [](auto&, auto& sb) { write_file(sb + "/fic/ep2.fic", std::string(50 << 20, 'x')); }, 1,
       "Error: MalformedFic { path: \"{sb}/fic/ep2.fic\", line: 1 }\n"
       "  fic/ep2.fic (listed in fic/emission.fic's Episodes), line 1: \"" +
           std::string(80, 'x') +
           "…\" is not of the form \"Key : value\", with a space on each side of the colon\n"},
      {"100,000 names in one Episodes list",
       [](auto&, auto& sb) {
         write_file(sb + "/fic/emission.fic",
                    "Titre : T\nEpisodes : " + repeated("ep1 ", 99999) + "ep2\n");
       },
       0, "",
       [](const std::string& site) {
         EXPECT_NE(read_file(site + "/serie/emission.html").find("Second"), std::string::npos);
       }},
      {"100,000 names in one Episodes list, the last one missing",
       [](auto&, auto& sb) {
         write_file(sb + "/fic/emission.fic",
                    "Titre : T\nEpisodes : " + repeated("ep1 ", 99999) + "absent\n");
       },
       1,
       "Error: Io { source: " + kNotFound +
           ", path: \"{sb}/fic/absent.fic\" }\n"
           "  fic/emission.fic names absent in Episodes, but fic/absent.fic cannot be read: No "
           "such file or directory\n"},
  };
  run_bad_cases(cases);
}

// Reel chains far longer than any station's: followed without deep recursion, a loop found.
TEST(BadSoundbase, LongReelChains) {
  const BadCase cases[] = {
      {"a Reel chain of 10,000 links",
       [](auto&, auto& sb) {
         write_file(sb + "/fic/ep2.fic", "Reel : c00001\n");
         write_chain(sb, 10000, "TextePod : Fin de chaîne\nCreation : 1715100000\n");
       },
       // The episode's tiles link it by the name of the fic its chain ends in.
       0,
       "Warning: 4 links to {root}/site/episode/c10000.html, which this build does not write "
       "(first in {root}/site/index.html)\n",
       [](const std::string& site) {
         EXPECT_NE(read_file(site + "/episode/ep2.html").find("<h2>Fin de chaîne</h2>"),
                   std::string::npos);
       }},
      {"a Reel chain of 10,000 links that comes back to its start",
       [](auto&, auto& sb) {
         write_file(sb + "/fic/ep2.fic", "Reel : c00001\n");
         write_chain(sb, 10000, "Reel : c00001\n");
       },
       1, chain_loop_message()},
  };
  run_bad_cases(cases);
}

// Bytes that are no text, or that would cut a name short.
TEST(BadSoundbase, InvalidUtf8AndNulBytes) {
  const BadCase cases[] = {
      {"invalid UTF-8 in a fic",
       [](auto&, auto& sb) {
         write_file(sb + "/fic/ep2.fic",
                    "TextePod : Sec\xff"
                    "ond\n");
       },
       1,
       "Error: Io { source: " + std::string(kBadUtf8) +
           ", path: \"{sb}/fic/ep2.fic\" }\n"
           "  fic/ep2.fic (listed in fic/emission.fic's Episodes) holds a byte that is not UTF-8, "
           "0xFF, at line 1, column 15: save it as UTF-8\n"},
      {"invalid UTF-8 in a snippet",
       [](auto&, auto& sb) { write_file(sb + "/txt/ep1.txt", "<p>\xc3\x28</p>"); }, 1,
       "Function `txt_content` failed in template 'episode.html': Io { source: " +
           std::string(kBadUtf8) +
           ", path: \"{sb}/txt/ep1.txt\" } (line 2, column 16)\n"
           "  while writing {root}/site/episode/ep1.html: fic/ep1.fic (listed in "
           "fic/emission.fic's Episodes) names the snippet ep1 in Texte, but txt/ep1.txt is not "
           "UTF-8: save it as UTF-8\n"},
      {"a NUL byte in a fic value",
       [](auto&, auto& sb) {
         write_file(sb + "/fic/ep2.fic", with_nul("TextePod : Sec@ond\nCreation : 1715100000\n"));
       },
       0, "",
       [](const std::string& site) {
         EXPECT_NE(read_file(site + "/episode/ep2.html").find(with_nul("<h2>Sec@ond</h2>")),
                   std::string::npos);
       }},
      {"a NUL byte in a listed name",
       [](auto&, auto& sb) {
         write_file(sb + "/fic/emission.fic", with_nul("Episodes : ep1 e@2\n"));
       },
       1,
       "Error: Io { source: Custom { kind: InvalidInput, error: \"refused fic name "
       "\\\"e\\\\02\\\": "
       "it holds a NUL byte\" }, path: \"{sb}/fic/e\\02.fic\" }\n"
       "  fic/emission.fic names e\\02 in Episodes, but fic/e\\02.fic cannot be read: refused fic "
       "name \"e\\02\": it holds a NUL byte\n"},
      {"a NUL byte in a snippet",
       [](auto&, auto& sb) { write_file(sb + "/txt/ep1.txt", with_nul("<p>a@b</p>")); }, 0, "",
       [](const std::string& site) {
         // Written through as it stands, the byte neither cut short nor dropped.
         const std::string page = read_file(site + "/episode/ep1.html");
         EXPECT_NE(page.find(with_nul("<p class=\"\"><p>a@b</p></p>\n</article>")),
                   std::string::npos);
         EXPECT_EQ(std::count(page.begin(), page.end(), '\0'), 1);
       }},
      {"a NUL byte in a snippet name",
       [](auto&, auto& sb) {
         write_file(sb + "/fic/ep1.fic",
                    with_nul("TextePod : Premier\nCreation : 1715000000\nTexte : e@1\n"));
       },
       1,
       "Function `txt_content` failed in template 'episode.html': refused snippet name "
       "\"e\\01\": it holds a NUL byte (line 2, column 16)\n"
       "  while writing {root}/site/episode/ep1.html: fic/ep1.fic (listed in fic/emission.fic's "
       "Episodes) names the snippet e\\01 in Texte, but refused snippet name \"e\\01\": it holds "
       "a NUL byte\n"},
  };
  run_bad_cases(cases);
}

// Each target exists, so reading it would succeed: the name itself is refused.
TEST(BadSoundbase, NamesThatTryToLeaveTheSoundbase) {
  const BadCase cases[] = {
      {"an episode name with \"..\"",
       [](auto&, auto& sb) {
         write_file(sb + "/outside.fic", "TextePod : Dehors\nCreation : 1\n");
         write_file(sb + "/fic/emission.fic", "Episodes : ep1 ../outside\n");
       },
       1,
       "Error: Io { source: Custom { kind: InvalidInput, error: \"refused fic name "
       "\\\"../outside\\\": a \\\"..\\\" element leads outside the fic directory\" }, path: "
       "\"{sb}/fic/../outside.fic\" }\n"
       "  fic/emission.fic names ../outside in Episodes, but fic/../outside.fic cannot be read: "
       "refused fic name \"../outside\": a \"..\" element leads outside the fic directory\n"},
      {"an absolute series name",
       [](auto& dir, auto& sb) {
         write_file(dir / "abs.fic", "Titre : Dehors\n");
         write_file(sb + "/fic/_series-_index.fic",
                    "PodcastsStatiques : emission " + dir / "abs\n");
       },
       1,
       "Error: Io { source: Custom { kind: InvalidInput, error: \"refused fic name "
       "\\\"{root}/abs\\\": an absolute path leads outside the fic directory\" }, path: "
       "\"{sb}/fic/{root}/abs.fic\" }\n"
       "  fic/_series-_index.fic names {root}/abs in PodcastsStatiques, but fic/{root}/abs.fic "
       "cannot be read: refused fic name \"{root}/abs\": an absolute path leads outside the fic "
       "directory\n"},
      {"a Reel link with \"..\"",
       [](auto&, auto& sb) {
         write_file(sb + "/outside.fic", "TextePod : Dehors\nCreation : 1\n");
         write_file(sb + "/fic/ep2.fic", "Reel : sub/../../outside\n");
       },
       1,
       "Error: Io { source: Custom { kind: InvalidInput, error: \"refused fic name "
       "\\\"sub/../../outside\\\": a \\\"..\\\" element leads outside the fic directory\" }, "
       "path: \"{sb}/fic/sub/../../outside.fic\" }\n"
       "  fic/emission.fic names ep2 in Episodes, whose Reel links lead to "
       "fic/sub/../../outside.fic, which cannot be read: refused fic name \"sub/../../outside\": a "
       "\"..\" element leads outside the fic directory\n"},
      {"a page name with \"..\"",
       [](auto&, auto& sb) {
         write_file(sb + "/outside.fic", "Titre : Dehors\n");
         std::string config = config_fic(config_keys("Radio"));
         config.replace(config.find("Pages : p1"), 10, "Pages : p1 ../outside");
         write_file(sb + "/fic/_website-_config.fic", config);
       },
       1,
       "Error: Io { source: Custom { kind: InvalidInput, error: \"refused fic name "
       "\\\"../outside\\\": a \\\"..\\\" element leads outside the fic directory\" }, path: "
       "\"{sb}/fic/../outside.fic\" }\n"
       "  fic/_website-_config.fic names ../outside in Pages, but fic/../outside.fic cannot be "
       "read: refused fic name \"../outside\": a \"..\" element leads outside the fic directory\n"},
      {"a snippet name with \"..\"",
       [](auto&, auto& sb) {
         write_file(sb + "/outside.txt", "dehors");
         write_file(sb + "/fic/ep1.fic",
                    "TextePod : Premier\nCreation : 1715000000\nTexte : ../outside\n");
       },
       1,
       "Function `txt_content` failed in template 'episode.html': refused snippet name "
       "\"../outside\": a \"..\" element leads outside the txt directory (line 2, column 16)\n"
       "  while writing {root}/site/episode/ep1.html: fic/ep1.fic (listed in fic/emission.fic's "
       "Episodes) names the snippet ../outside in Texte, but refused snippet name \"../outside\": "
       "a \"..\" element leads outside the txt directory\n"},
      {"an absolute snippet name",
       [](auto& dir, auto& sb) {
         write_file(dir / "abs.txt", "dehors");
         write_file(sb + "/fic/ep1.fic",
                    "TextePod : Premier\nCreation : 1715000000\nTexte : " + dir / "abs\n");
       },
       1,
       "Function `txt_content` failed in template 'episode.html': refused snippet name "
       "\"{root}/abs\": an absolute path leads outside the txt directory (line 2, column 16)\n"
       "  while writing {root}/site/episode/ep1.html: fic/ep1.fic (listed in fic/emission.fic's "
       "Episodes) names the snippet {root}/abs in Texte, but refused snippet name \"{root}/abs\": "
       "an absolute path leads outside the txt directory\n"},
      {"an episode name as long as a file name may be",
       [](auto&, auto& sb) {
         const std::string name(250, 'n');  // its page, name + ".html", is 255 bytes long
         write_file(sb + "/fic/" + name + ".fic", "TextePod : Long\nCreation : 1715200000\n");
         write_file(sb + "/fic/emission.fic", "Titre : T\nEpisodes : ep1 ep2 " + name + "\n");
       },
       0, "",
       [](const std::string& site) {
         EXPECT_NE(read_file(site + "/episode/" + std::string(250, 'n') + ".html").find("Long"),
                   std::string::npos);
       }},
      {"an episode name longer than a file name may be",
       [](auto&, auto& sb) {
         write_file(sb + "/fic/emission.fic",
                    "Titre : T\nEpisodes : ep1 " + std::string(300, 'n') + "\n");
       },
       1,
       "Error: Io { source: Os { code: 36, kind: InvalidFilename, message: \"File name too "
       "long\" }, path: \"{sb}/fic/" +
           std::string(300, 'n') +
           ".fic\" }\n"
           "  fic/emission.fic names " +
           std::string(300, 'n') + " in Episodes, but fic/" + std::string(300, 'n') +
           ".fic cannot be read: File name too long\n"},
      {"a series name with a slash, inside the fic directory",
       [](auto&, auto& sb) {
         write_file(sb + "/fic/_series-_index.fic", "PodcastsStatiques : emission sub/s2\n");
         write_file(sb + "/fic/sub/s2.fic", "Titre : Sous-dossier\n");
       },
       // Its page is not written, so the links to it lead nowhere, and the run says so.
       0,
       "Warning: 4 links to {root}/site/serie/sub/s2.html, which this build does not write "
       "(first in {root}/site/index.html)\n",
       [](const std::string& site) {
         EXPECT_FALSE(fs::exists(site + "/serie/sub"));
         EXPECT_NE(read_file(site + "/serie/index.html").find("Sous-dossier"), std::string::npos);
       }},
  };
  run_bad_cases(cases);
}

}  // namespace
}  // namespace faults
