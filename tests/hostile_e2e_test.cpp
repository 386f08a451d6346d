// SPDX-License-Identifier: GPL-3.0-or-later
// What a hostile soundbase or a damaged output can do to a build: media that would exhaust the
// machine, recordings that tell nothing, files that are no files, links that lead out of the
// soundbase, and an output whose index, artwork or media cache were damaged. Each build ends
// well, names what it could not use, and publishes no byte from outside.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "support/files.h"
#include "support/process.h"
#include "support/station.h"

namespace site::testing {
namespace {

namespace fs = std::filesystem;
using test_support::build_site;
using test_support::lines_of;
using test_support::read_tree;
using test_support::RunLimits;
using test_support::RunResult;
using test_support::TempDir;
using test_support::write_tree;

using Files = std::map<std::string, std::string>;

// Bytes that only a file outside the soundbase holds: none may reach the site.
const std::string kMarker = "MARQUEUR-DU-DEHORS-7f3a";

// The media station with the example's recording, which tells its duration, and its MP3 copy,
// which goes before it in the feeds.
Files station() {
  Files files = test_support::media_station();
  files["ogg/ep1.ogg"] = test_support::ogg_recording();
  return files;
}

void make_sparse(const std::string& path, std::uintmax_t size) {
  fs::create_directories(fs::path(path).parent_path());
  fs::remove(path);
  test_support::write_file(path, "");
  fs::resize_file(path, size);
}

// `path` made a link to a file outside `dir`'s soundbase that holds `bytes` and the marker.
void link_outside(const TempDir& dir, const std::string& path, const std::string& bytes) {
  const std::string outside = dir / ("outside/" + fs::path(path).filename().string());
  test_support::write_file(outside, bytes + kMarker);
  fs::remove(path);
  fs::create_symlink(outside, path);
}

// One hostile input: how the soundbase is changed (its path given) and what the one line naming
// it must hold.
struct Hostile {
  const char* name;
  const char* file;
  std::function<bool(const TempDir&, const std::string& soundbase)> make;  // false: cannot here
  const char* said;
};

const std::string kOggHeaders = test_support::ogg_recording().substr(0, 4096);

std::vector<Hostile> hostile_inputs() {
  const auto writes = [](std::string file, std::function<std::string()> bytes) {
    return [file, bytes](const TempDir&, const std::string& sb) {
      test_support::write_file(sb + "/" + file, bytes());
      return true;
    };
  };
  const char* kNoDuration =
      "ogg/ep1.ogg is not audio that can be read: its feed item has no duration";
  const char* kNoCopy =
      "mp3/ep1.mp3 is not audio that can be read: its feed item and card offer ogg/ep1.ogg instead";
  return {
      {"an empty Ogg file", "ogg/ep1.ogg", writes("ogg/ep1.ogg", [] { return std::string(); }),
       kNoDuration},
      {"an Ogg file cut in half", "ogg/ep1.ogg",
       writes("ogg/ep1.ogg",
              [] {
                const std::string whole = test_support::ogg_recording();
                return whole.substr(0, whole.size() / 2);
              }),
       kNoDuration},
      {"an Ogg file of no audio", "ogg/ep1.ogg",
       writes("ogg/ep1.ogg", [] { return std::string(100000, '\x5a'); }), kNoDuration},
      {"Ogg headers, then capture patterns", "ogg/ep1.ogg",
       writes("ogg/ep1.ogg",
              [] {
                std::string bytes = kOggHeaders;
                while (bytes.size() < (4u << 20)) {
                  bytes += "OggS";
                }
                return bytes;
              }),
       kNoDuration},
      {"a named pipe as the recording", "ogg/ep1.ogg",
       [](const TempDir&, const std::string& sb) {
         fs::remove(sb + "/ogg/ep1.ogg");
         return ::mkfifo((sb + "/ogg/ep1.ogg").c_str(), 0644) == 0;
       },
       "its audio, ogg/ep1.ogg, is a named pipe, not a file"},
      {"a device as the recording", "ogg/ep1.ogg",
       [](const TempDir&, const std::string& sb) {
         fs::remove(sb + "/ogg/ep1.ogg");
         // The zero device: read, it never ends. A container may not let a test make one.
         return ::mknod((sb + "/ogg/ep1.ogg").c_str(), S_IFCHR | 0644, makedev(1, 5)) == 0;
       },
       "its audio, ogg/ep1.ogg, is a device, not a file"},
      {"a recording linked from outside", "ogg/ep1.ogg",
       [](const TempDir& dir, const std::string& sb) {
         link_outside(dir, sb + "/ogg/ep1.ogg", test_support::ogg_recording());
         return true;
       },
       "ogg/ep1.ogg leads outside the soundbase through a symbolic link: the feeds leave it out"},
      {"an MP3 copy of garbage", "mp3/ep1.mp3",
       writes("mp3/ep1.mp3", [] { return std::string(50000, '\xff'); }), kNoCopy},
      {"an MP3 copy of 8 MB of zeros", "mp3/ep1.mp3",
       writes("mp3/ep1.mp3", [] { return std::string(8u << 20, '\0'); }), kNoCopy},
      {"a series picture declaring 16384 × 16384 pixels", "webpL/serie.webpL",
       writes("webpL/serie.webpL", [] { return test_support::webp_declaring(16384, 16384); }),
       "webpL/serie.webpL: it declares 16384×16384 pixels, more than 50 megapixels"},
      {"a series picture of 3 GB", "webpL/serie.webpL",
       [](const TempDir&, const std::string& sb) {
         make_sparse(sb + "/webpL/serie.webpL", 3ull << 30);
         return true;
       },
       "webpL/serie.webpL: it is 3221225472 bytes, more than 64 MiB"},
      {"a series picture linked from outside", "webpL/serie.webpL",
       [](const TempDir& dir, const std::string& sb) {
         link_outside(dir, sb + "/webpL/serie.webpL", test_support::webp_picture(1400, 1400));
         return true;
       },
       "webpL/serie.webpL: it is a symbolic link leading outside the soundbase"},
      {"an episode picture linked from outside", "webpL/photo.webpL",
       [](const TempDir& dir, const std::string& sb) {
         link_outside(dir, sb + "/webpL/photo.webpL", test_support::webp_picture(1600, 1400));
         return true;
       },
       "webpL/photo.webpL leads outside the soundbase through a symbolic link: its card shows the "
       "podcast artwork instead"},
  };
}

// No file of the site, however large, holds the marker.
void expect_no_marker(const std::string& site) {
  for (const auto& entry : fs::recursive_directory_iterator(site)) {
    if (entry.is_regular_file()) {
      SCOPED_TRACE(entry.path().string());
      ASSERT_LT(entry.file_size(), 64u << 20);
      EXPECT_EQ(test_support::read_file(entry.path()).find(kMarker), std::string::npos);
    }
  }
}

// Each hostile input alone: status 0 within the time a small station takes, one line naming the
// file with what the table says, and no byte of the outside in the site.
TEST(Hostile, ASoundbaseInputCannotExhaustTheBuildNorPublishWhatLiesOutside) {
  for (const Hostile& input : hostile_inputs()) {
    SCOPED_TRACE(input.name);
    TempDir dir;
    Files files = station();
    // The recording is what the feeds read only without its MP3 copy.
    if (std::string_view(input.file).starts_with("ogg/")) {
      files.erase("mp3/ep1.mp3");
    }
    write_tree(dir / "sb", files);
    if (!input.make(dir, dir / "sb")) {
      std::cerr << "skipped here: " << input.name << " (" << std::strerror(errno) << ")\n";
      continue;
    }
    RunLimits limits;
    limits.timeout = std::chrono::seconds(30);
    const RunResult run = build_site(dir / "sb", dir / "site", {}, limits);
    ASSERT_EQ(run.status, 0) << run.err;
    std::vector<std::string> naming;
    for (const std::string& line : lines_of(run.err)) {
      if (line.find(input.file) != std::string::npos) {
        naming.push_back(line);
      } else {
        EXPECT_EQ(line, test_support::kNoArtworkWarning);
      }
    }
    ASSERT_EQ(naming.size(), 1u) << run.err;
    EXPECT_NE(naming[0].find(input.said), std::string::npos) << naming[0];
    EXPECT_TRUE(naming[0].starts_with("Warning: ")) << naming[0];
    expect_no_marker(dir / "site");
  }
}

// The first regular file of `dir` below `site` (in name order) that `take` accepts.
std::string first_file(const std::string& site, const std::string& dir,
                       const std::function<bool(const std::string&)>& take) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(site + "/" + dir)) {
    if (entry.is_regular_file() && take(entry.path().filename().string())) {
      names.push_back(dir + "/" + entry.path().filename().string());
    }
  }
  std::sort(names.begin(), names.end());
  return names.empty() ? std::string() : names.front();
}

enum class Damage { Huge, Truncated, Foreign };

// `path` below `site` damaged as `damage` says.
void damage_file(const std::string& site, const std::string& path, Damage damage) {
  const std::string file = site + "/" + path;
  const auto size = fs::file_size(file);
  if (damage == Damage::Huge) {
    make_sparse(file, 64ull << 30);
  } else if (damage == Damage::Truncated) {
    fs::resize_file(file, size / 2);
  } else {
    test_support::write_file(file, std::string(size, 'x'));
  }
}

// The site in `site` holds every file of `reference` with its bytes; what else it holds is an
// earlier index's, in search/.
void expect_as_fresh(const std::string& site, const Files& reference) {
  for (const auto& entry : fs::recursive_directory_iterator(site)) {
    if (entry.is_regular_file()) {
      ASSERT_LT(entry.file_size(), 64u << 20) << entry.path();
    }
  }
  const Files rebuilt = read_tree(site);
  for (const auto& [path, bytes] : reference) {
    SCOPED_TRACE(path);
    const auto found = rebuilt.find(path);
    ASSERT_NE(found, rebuilt.end());
    EXPECT_TRUE(found->second == bytes);
  }
  for (const auto& [path, bytes] : rebuilt) {
    EXPECT_TRUE(reference.contains(path) || path.starts_with("search/")) << path;
  }
}

// A damaged file in the output, found by a rebuild: status 0, nothing said, and the site a
// fresh build writes.
TEST(Hostile, ADamagedOutputIsRebuiltToAFreshBuildsBytes) {
  TempDir dir;
  write_tree(dir / "sb", station());
  ASSERT_EQ(build_site(dir / "sb", dir / "fresh").status, 0);
  const Files reference = read_tree(dir / "fresh");
  const auto not_manifest = [](const std::string& name) { return name != "index.json"; };
  const auto any = [](const std::string&) { return true; };
  struct Case {
    const char* name;
    std::string path;
  };
  const Case cases[] = {
      {"the index's manifest", "search/index.json"},
      {"a file of the index", first_file(dir / "fresh", "search", not_manifest)},
      {"an artwork", first_file(dir / "fresh", "img/podcast", any)},
  };
  for (const Case& c : cases) {
    ASSERT_FALSE(c.path.empty()) << c.name;
    for (const Damage damage : {Damage::Huge, Damage::Truncated, Damage::Foreign}) {
      SCOPED_TRACE(std::string(c.name) + " " + c.path + ", damage " +
                   std::to_string(static_cast<int>(damage)));
      const std::string site = dir / ("site-" + std::to_string(static_cast<int>(damage)));
      fs::remove_all(site);
      ASSERT_EQ(build_site(dir / "sb", site).status, 0);
      damage_file(site, c.path, damage);
      const RunResult run = build_site(dir / "sb", site);
      EXPECT_EQ(run.status, 0);
      EXPECT_EQ(run.err, "");
      expect_as_fresh(site, reference);
    }
  }
}

// A digit changed in the media cache is one warning, the files read again, and the same site.
TEST(Hostile, AChangedDigitInTheMediaCacheCostsOnlyAReadAgain) {
  TempDir dir;
  write_tree(dir / "sb", station());
  const std::vector<std::string> cached = {"--cache-dir", dir / "cache"};
  ASSERT_EQ(build_site(dir / "sb", dir / "fresh", cached).err, "");
  const Files reference = read_tree(dir / "fresh");
  std::string cache = test_support::read_file(dir / "cache/media-facts");
  // The last digit of the first fact's duration or width, before the line's check.
  const std::size_t line_end = cache.find('\n', cache.find('\n') + 1);
  ASSERT_NE(line_end, std::string::npos);
  const std::size_t digit = cache.rfind(' ', cache.rfind(' ', line_end) - 1) - 1;
  cache[digit] = cache[digit] == '9' ? '8' : static_cast<char>(cache[digit] + 1);
  test_support::write_file(dir / "cache/media-facts", cache);
  const RunResult run = build_site(dir / "sb", dir / "fresh", cached);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(lines_of(run.err),
            std::vector<std::string>{"Warning: the cache " + dir / "cache/media-facts" +
                                     " is damaged: this run reads the media files again"});
  expect_as_fresh(dir / "fresh", reference);
  EXPECT_EQ(build_site(dir / "sb", dir / "fresh", cached).err, "");
}

}  // namespace
}  // namespace site::testing
