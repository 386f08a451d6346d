// SPDX-License-Identifier: GPL-3.0-or-later
// The inputs that only the feeds, cards, artwork, durations and search index read, spoiled one
// at a time: the build still succeeds, one warning names the file, and every page is the page of
// the same station without that input.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "support/files.h"
#include "support/process.h"
#include "support/station.h"

namespace site::testing {
namespace {

using test_support::build_site;
using test_support::lines_of;
using test_support::read_tree;
using test_support::RunLimits;
using test_support::RunResult;
using test_support::small_station;
using test_support::TempDir;
using test_support::write_tree;

using Files = std::map<std::string, std::string>;

const std::string kExample = std::string(DROVIK_SOURCE_DIR) + "/examples/soundbase";

// How an input's file is spoiled. Tests run as root, whom permission bits do not stop: a named
// pipe without a writer is the file that cannot be read (and must not make the build wait).
enum class Spoil { Missing, Unreadable, Garbage, Directory, DanglingLink, OutsideLink };

const char* spoil_name(Spoil spoil) {
  constexpr const char* kNames[] = {
      "missing",     "unreadable (a named pipe)", "garbage bytes",
      "a directory", "a dangling link",           "a link to a good file outside the soundbase"};
  return kNames[static_cast<int>(spoil)];
}

constexpr Spoil kEverySpoil[] = {Spoil::Missing,   Spoil::Unreadable,   Spoil::Garbage,
                                 Spoil::Directory, Spoil::DanglingLink, Spoil::OutsideLink};

// Bytes no reader takes for a text, a picture or a recording: invalid UTF-8 among them.
const std::string kGarbage = std::string("\xff\xfe\x00\x01garbage\x80\xc3", 13);

// The media station with the example's recording as the episode's audio.
Files full_station() {
  Files files = test_support::media_station();
  files["ogg/ep1.ogg"] = test_support::read_file(kExample + "/ogg/jazz-01.ogg");
  return files;
}

// One input of the table: its file below the soundbase, the station without it, and the ways
// of spoiling it that the build takes in its stride.
struct Input {
  const char* name;
  std::string file;
  // The station without the input: the key that names it taken out or, for a picture or
  // recording that the specified pages link whatever it holds, the file alone.
  std::function<void(Files&)> without;
  std::vector<Spoil> spoils;
  // Built with --cache-dir {soundbase}/cache.
  bool cached = false;
  // What the input adds to the full station, if it is not there already.
  std::function<void(Files&)> with = [](Files&) {};
};

std::vector<Input> inputs() {
  const std::vector<Spoil> every(std::begin(kEverySpoil), std::end(kEverySpoil));
  const auto erase = [](std::string file) { return [file](Files& f) { f.erase(file); }; };
  return {
      {"a series' Texte", "txt/emission.txt",
       [](Files& f) {
         f["fic/emission.fic"] = "Titre : Émission\nPhotoPod : serie\nEpisodes : ep1\n";
       },
       every},
      {"a series' PhotoPod", "webpL/serie.webpL", erase("webpL/serie.webpL"), every},
      {"the Logo", "webpL/logo.webpL", erase("webpL/logo.webpL"), every},
      {"an episode's picture", "webpL/photo.webpL", erase("webpL/photo.webpL"), every},
      // Read for the feeds only without an MP3 copy.
      {"an episode's audio", "ogg/ep1.ogg", erase("ogg/ep1.ogg"), every, false,
       erase("mp3/ep1.mp3")},
      // Without its copy the episode offers its Ogg file, and a missing copy is no input at all.
      {"an episode's MP3 copy",
       "mp3/ep1.mp3",
       erase("mp3/ep1.mp3"),
       {Spoil::Unreadable, Spoil::Garbage, Spoil::Directory, Spoil::DanglingLink,
        Spoil::OutsideLink},
       false,
       [](Files& f) { f["mp3/ep1.mp3"] = test_support::read_file(kExample + "/mp3/jazz-01.mp3"); }},
      // A missing cache, or a link to none, is a first run's.
      {"the media cache",
       "cache/media-facts",
       erase("cache/media-facts"),
       {Spoil::Unreadable, Spoil::Garbage, Spoil::Directory},
       true},
  };
}

// Writes `files` below `root`, with `input`'s file spoiled as `spoil` says.
void write_spoiled(const std::string& root, Files files, const std::string& input, Spoil spoil) {
  // The input's own good bytes, kept beside the soundbase: only the link leads to them.
  const std::string outside = root + "-outside/" + input;
  if (spoil == Spoil::OutsideLink) {
    test_support::write_file(outside, files.at(input));
  }
  files.erase(input);
  if (spoil == Spoil::Garbage) {
    files[input] = kGarbage;
  }
  write_tree(root, files);
  const std::filesystem::path path = root + "/" + input;
  std::filesystem::create_directories(path.parent_path());
  if (spoil == Spoil::Directory) {
    std::filesystem::create_directories(path / "inside");
  } else if (spoil == Spoil::DanglingLink) {
    ASSERT_EQ(::symlink("nowhere", path.c_str()), 0);
  } else if (spoil == Spoil::OutsideLink) {
    ASSERT_EQ(::symlink(outside.c_str(), path.c_str()), 0);
  } else if (spoil == Spoil::Unreadable) {
    ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0);
  }
}

// The pages of the site built in `site`.
Files pages_of(const std::string& site) {
  Files pages;
  for (auto& [path, bytes] : read_tree(site)) {
    if (path.ends_with(".html")) {
      pages.emplace(path, std::move(bytes));
    }
  }
  return pages;
}

void expect_same_pages(const Files& pages, const Files& reference) {
  ASSERT_EQ(pages.size(), reference.size());
  for (const auto& [path, bytes] : reference) {
    SCOPED_TRACE(path);
    const auto page = pages.find(path);
    ASSERT_NE(page, pages.end());
    EXPECT_EQ(page->second, bytes);
  }
}

// Each input spoiled each way: status 0, one warning naming the file, and the pages of the
// station without it. Besides that line, only the feeds' own line on the artwork they lack may
// come, which names no file.
TEST(Degrade, ASpoiledInputOnlyAnAdditionReadsCostsOneWarning) {
  for (const Input& input : inputs()) {
    Files station = full_station();
    input.with(station);
    TempDir dir;
    Files reference_files = station;
    input.without(reference_files);
    write_tree(dir / "reference", reference_files);
    const auto cache = [&input](const std::string& soundbase) {
      return input.cached ? std::vector<std::string>{"--cache-dir", soundbase + "/cache"}
                          : std::vector<std::string>{};
    };
    const RunResult reference =
        build_site(dir / "reference", dir / "reference-site", cache(dir / "reference"));
    ASSERT_EQ(reference.status, 0) << reference.err;
    const Files reference_pages = pages_of(dir / "reference-site");
    for (const Spoil spoil : input.spoils) {
      SCOPED_TRACE(std::string(input.name) + ", " + spoil_name(spoil));
      const std::string tag = std::to_string(static_cast<int>(spoil));
      write_spoiled(dir / ("sb" + tag), station, input.file, spoil);
      RunLimits limits;
      limits.timeout = std::chrono::seconds(20);
      const RunResult run =
          build_site(dir / ("sb" + tag), dir / ("site" + tag), cache(dir / ("sb" + tag)), limits);
      EXPECT_EQ(run.status, 0) << run.err;
      std::size_t naming = 0;
      for (const std::string& line : lines_of(run.err)) {
        EXPECT_TRUE(line.starts_with("Warning: ")) << line;
        if (line.find(input.file) != std::string::npos) {
          ++naming;
        } else {
          EXPECT_EQ(line, test_support::kNoArtworkWarning);
        }
      }
      EXPECT_EQ(naming, 1u) << run.err;
      expect_same_pages(pages_of(dir / ("site" + tag)), reference_pages);
    }
  }
}

// The earlier index is an input too: a directory where its manifest goes leaves the site without
// an index, named once, and every page as it would be.
TEST(Degrade, ADirectoryWhereTheIndexGoesCostsTheSearchItsIndex) {
  TempDir dir;
  write_tree(dir / "sb", full_station());
  ASSERT_EQ(build_site(dir / "sb", dir / "reference-site").status, 0);
  std::filesystem::create_directories(dir / "site/search/index.json/inside");
  const RunResult run = build_site(dir / "sb", dir / "site");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(lines_of(run.err),
            std::vector<std::string>{"Warning: " + dir / "site/search/index.json" +
                                     " is a directory: the site's search has no index until it "
                                     "is removed"});
  expect_same_pages(pages_of(dir / "site"), pages_of(dir / "reference-site"));
  EXPECT_TRUE(std::filesystem::is_directory(dir / "site/search/index.json/inside"));
}

}  // namespace
}  // namespace site::testing
