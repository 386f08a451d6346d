// SPDX-License-Identifier: GPL-3.0-or-later
#include "site/media_warnings.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <unordered_set>
#include <vector>

#include "site/template_functions.h"
#include "support/files.h"

namespace site {
namespace {

using nlohmann::json;
using test_support::TempDir;

// Reads each file as what its bytes say: "good" tells a fact, "unreadable" fails to be read,
// anything else tells none.
struct Reads {
  std::mutex mutex;
  std::vector<std::string> names;
  MediaFacts::Reader reader(const std::string& root) {
    return [this, root](MediaKind kind, const std::string& path) -> std::optional<MediaFact> {
      std::lock_guard lock(mutex);
      names.push_back(path.substr(root.size() + 1));
      const std::string bytes = test_support::read_file(path);
      if (bytes == "unreadable") {
        return std::nullopt;
      }
      if (bytes != "good") {
        return MediaFact{};
      }
      return kind == MediaKind::Webp ? MediaFact::picture(1, 1) : MediaFact::duration(1);
    };
  }
};

const tavu::ParallelFor kInOrder = [](std::size_t n, const std::function<void(std::size_t)>& body) {
  for (std::size_t i = 0; i < n; ++i) {
    body(i);
  }
};

json station(const std::vector<std::pair<std::string, std::string>>& episodes) {
  json list = json::object();
  for (const auto& [name, picture] : episodes) {
    list[name] = json{{"_filename", name}, {"Ogg", "ok"}, {"PhotoPod", picture}};
  }
  return json{{"series", {{"s", {{"episodes", list}}}}}};
}

std::string ogg_only(const std::string& name) {
  return "Warning: ogg/" + name + ".ogg has no MP3 copy, mp3/" + name +
         ".mp3: its feed item offers only audio/ogg, which the largest podcast directory does not "
         "take, and the episode is missing from it (the README tells how to make the copies)";
}

// What an episode's audio is and what the pass should make of it: the warnings, the files read,
// the copies still offered and whether the data names it for the feeds to leave out.
struct AudioCase {
  const char* name;
  // "<dir>": a directory; "<out>": a link to a file outside the soundbase that cannot be read
  std::map<std::string, std::string> files;
  std::vector<std::string> warnings;
  std::vector<std::string> read;
  bool mp3_offered;
  bool m4a_offered;
  bool left_out;
  std::string audio = "a";
};

void check_audio(const AudioCase& c) {
  SCOPED_TRACE(c.name);
  TempDir dir;
  TempDir outside;
  outside.write("a.ogg", "unreadable");
  for (const auto& [path, bytes] : c.files) {
    if (bytes == "<dir>") {
      std::filesystem::create_directories(dir / path);
    } else if (bytes == "<out>") {
      std::filesystem::create_directories(dir / "ogg");
      std::filesystem::create_symlink(outside / "a.ogg", dir / path);
    } else {
      dir.write(path, bytes);
    }
  }
  tavu::Args args;
  args.soundbase_path = dir.path();
  AudioCopyListing copies = list_copies(args);
  Reads reads;
  MediaFacts facts(reads.reader(dir.path()));
  json data = station({{"a", ""}});
  data["series"]["s"]["episodes"]["a"]["_filename"] = c.audio;
  std::unordered_set<std::string> unoffered;
  EXPECT_EQ(media_warnings(data, args, copies, facts, kInOrder, nullptr, &unoffered), c.warnings);
  EXPECT_EQ(reads.names, c.read);
  EXPECT_EQ(copies.offered.mp3.contains("a.mp3"), c.mp3_offered);
  EXPECT_EQ(copies.offered.m4a.contains("a.m4a"), c.m4a_offered);
  EXPECT_EQ(unoffered, c.left_out ? std::unordered_set<std::string>{c.audio}
                                  : std::unordered_set<std::string>{});
}

// Each way an episode's audio is offered: the first copy that tells a duration, else the Ogg
// file, which is named for the directories that take none; a copy passed over is named and no
// longer offered, and a missing Ogg file is left to the
// data warnings.
TEST(MediaWarnings, TheFirstCopyThatIsAudioIsOfferedAndEachOnePassedOverIsNamed) {
  const AudioCase cases[] = {
      {"a garbage MP3 copy before a good M4A copy",
       {{"mp3/a.mp3", "junk"}, {"m4a/a.m4a", "good"}, {"ogg/a.ogg", "good"}},
       {"Warning: mp3/a.mp3 is not audio that can be read: its feed item and card offer "
        "m4a/a.m4a instead"},
       {"mp3/a.mp3", "m4a/a.m4a"},
       false,
       true,
       false},
      {"a directory in place of the MP3 copy",
       {{"mp3/a.mp3", "<dir>"}, {"ogg/a.ogg", "good"}},
       // The copy's line says what the feeds offer instead: no second line of the same file.
       {"Warning: mp3/a.mp3 is not a file: its feed item and card offer ogg/a.ogg instead"},
       {"ogg/a.ogg"},
       false,
       false,
       false},
      {"a good copy: the Ogg file is not read",
       {{"mp3/a.mp3", "good"}, {"ogg/a.ogg", "junk"}},
       {},
       {"mp3/a.mp3"},
       true,
       false,
       false},
      {"a garbage Ogg file",
       {{"ogg/a.ogg", "junk"}},
       {"Warning: ogg/a.ogg is not audio that can be read: its feed item has no duration"},
       {"ogg/a.ogg"},
       false,
       false,
       false},
  };
  for (const AudioCase& c : cases) {
    check_audio(c);
  }
}

// Audio no file stands for (none at all, not a file, unreadable, out of the soundbase) is named
// in the data, for the feeds to leave out, and said so when a line names it.
TEST(MediaWarnings, AudioNoFileStandsForIsNamedForTheFeedsToLeaveOut) {
  const AudioCase cases[] = {
      {"a missing Ogg file after a garbage copy",
       {{"m4a/a.m4a", "junk"}},
       {"Warning: m4a/a.m4a is not audio that can be read: no other file stands for the "
        "episode, and the feeds leave it out"},
       {"m4a/a.m4a"},
       false,
       false,
       true},
      {"only an Ogg file",
       {{"ogg/a.ogg", "good"}},
       {ogg_only("a")},
       {"ogg/a.ogg"},
       false,
       false,
       false},
      {"no file at all", {}, {}, {}, false, false, true},
      {"a directory in place of the Ogg file",
       {{"ogg/a.ogg", "<dir>"}},
       {},
       {},
       false,
       false,
       true},
      {"an Ogg file that cannot be read",
       {{"ogg/a.ogg", "unreadable"}},
       {"Warning: ogg/a.ogg cannot be read: the feeds leave it out"},
       {"ogg/a.ogg"},
       false,
       false,
       true},
      {"an Ogg link out of the soundbase",
       {{"ogg/a.ogg", "<out>"}},
       {"Warning: ogg/a.ogg leads outside the soundbase through a symbolic link: the feeds leave "
        "it out"},
       {"ogg/a.ogg"},
       false,
       false,
       true},
      {"a name that leads out of ogg/", {{"a.ogg", "good"}}, {}, {}, false, false, true, "../a"},
  };
  for (const AudioCase& c : cases) {
    check_audio(c);
  }
}

// A picture is read and named once however many episodes show it, and past twenty of a kind
// one line counts the rest.
TEST(MediaWarnings, EachFileIsNamedOnceAndTwentyOfAKindAtMost) {
  TempDir dir;
  std::vector<std::pair<std::string, std::string>> episodes;
  for (int i = 0; i < 25; ++i) {
    const std::string name = "e" + std::to_string(100 + i);
    episodes.emplace_back(name, i < 2 ? "shared" : name);
    dir.write("ogg/" + name + ".ogg", "good");
    dir.write("webpL/" + episodes.back().second + ".webpL", "junk");
  }
  tavu::Args args;
  args.soundbase_path = dir.path();
  AudioCopyListing copies = list_copies(args);
  Reads reads;
  MediaFacts facts(reads.reader(dir.path()));
  json data = station(episodes);
  const auto warnings = media_warnings(data, args, copies, facts, kInOrder);
  ASSERT_EQ(warnings.size(), 42u);
  EXPECT_EQ(warnings[0],
            "Warning: webpL/shared.webpL is not a WebP picture that can be read: its card shows "
            "the podcast artwork instead");
  EXPECT_EQ(warnings[1].substr(0, 25), "Warning: webpL/e102.webpL");
  EXPECT_EQ(warnings[20], "Warning: … and 4 more pictures that tell no size");
  // Every episode has only its Ogg file: twenty are named, in the order of the data.
  EXPECT_EQ(warnings[21], ogg_only("e100"));
  EXPECT_EQ(warnings[40], ogg_only("e119"));
  EXPECT_EQ(warnings[41], "Warning: … and 5 more recordings offered only as Ogg");
  EXPECT_EQ(reads.names.size(), 25u + 24u);
}

// The renders answer from what the pass learned exactly as they would from the files, whichever
// choice each episode's audio falls to.
TEST(MediaWarnings, WhatThePassLearnedAnswersTheRendersAsTheFilesWould) {
  TempDir dir;
  dir.write("mp3/copy.mp3", "good");
  dir.write("ogg/copy.ogg", "good");
  dir.write("mp3/junk.mp3", "junk");
  dir.write("m4a/junk.m4a", "good");
  dir.write("ogg/junk.ogg", "good");
  dir.write("ogg/plain.ogg", "good!");
  dir.write("ogg/mute.ogg", "junk");
  dir.write("webpL/fine.webpL", "good");
  dir.write("webpL/bad.webpL", "junk");
  const std::vector<std::pair<std::string, std::string>> episodes = {
      {"copy", "fine"}, {"junk", "bad"}, {"plain", "absent"}, {"mute", ""}, {"gone", ""}};
  tavu::Args args;
  args.soundbase_path = dir.path();
  AudioCopyListing copies = list_copies(args);
  Reads reads;
  MediaFacts facts(reads.reader(dir.path()));
  // What the pass learned names its files by views into the data, which outlives the renders.
  nlohmann::json data = station(episodes);
  LearnedMedia learned;
  media_warnings(data, args, copies, facts, kInOrder, &learned);
  Reads fresh_reads;
  MediaFacts fresh(fresh_reads.reader(dir.path()));
  for (const auto& [name, picture] : episodes) {
    SCOPED_TRACE(name);
    ASSERT_NE(learned.audio(name), nullptr);
    const tmpl::Value audio(name);
    // Without facts, only the learned table can tell a duration.
    EXPECT_EQ(podcast_audio(args, copies.offered, nullptr, &audio, nullptr, &learned),
              podcast_audio(args, copies.offered, &fresh, &audio));
  }
}

}  // namespace
}  // namespace site
