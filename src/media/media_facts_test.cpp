// SPDX-License-Identifier: GPL-3.0-or-later
#include "media/media_facts.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/files.h"

namespace site {
namespace {

using test_support::read_file;
using test_support::TempDir;

const std::string kExample = std::string(DROVIK_SOURCE_DIR) + "/examples/soundbase";

// A reader that records each file it is asked for and answers with a fixed fact: `answer` for
// audio, `picture` for a picture.
struct Reads {
  std::vector<std::string> paths;
  MediaFacts::Reader reader(MediaFact answer = MediaFact::duration(61),
                            MediaFact picture = MediaFact::picture(1400, 700)) {
    return [this, answer, picture](MediaKind kind,
                                   const std::string& path) -> std::optional<MediaFact> {
      paths.push_back(path);
      return kind == MediaKind::Webp ? picture : answer;
    };
  }
};

// A cache line as the cache writes it: `fields`, then their 64-bit FNV-1a in 16 hex digits.
std::string checked(std::string_view fields) {
  std::uint64_t hash = 14695981039346656037ull;
  for (const char c : fields) {
    hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
  }
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash));
  return std::string(fields) + " " + hex + "\n";
}

const std::string kHeader = "drovik2 media facts 2\n";
const std::string kGoodLine = checked("o 1 10 1000 111 1 61 0");

const util::FileIdentity kA{1, 10, 1000, 111};
const util::FileIdentity kB{1, 11, 2000, 222};

TEST(MediaFacts, ARunReadsEachFileOnceAndTheNextReadsNone) {
  TempDir dir;
  const std::string cache = dir / "cache";
  {
    Reads reads;
    MediaFacts facts(cache, reads.reader());
    EXPECT_EQ(facts.fact(MediaKind::Ogg, "a.ogg", kA), MediaFact::duration(61));
    EXPECT_EQ(facts.fact(MediaKind::Ogg, "a.ogg", kA), MediaFact::duration(61));
    EXPECT_EQ(facts.fact(MediaKind::Webp, "b.webpL", kB), MediaFact::picture(1400, 700));
    EXPECT_EQ(reads.paths, (std::vector<std::string>{"a.ogg", "b.webpL"}));
    ASSERT_TRUE(facts.save(true).has_value());
  }
  const std::string kept = read_file(cache + "/media-facts");
  ASSERT_FALSE(kept.empty());
  {
    Reads reads;
    MediaFacts facts(cache, reads.reader(MediaFact::duration(5)));
    EXPECT_EQ(facts.fact(MediaKind::Ogg, "a.ogg", kA), MediaFact::duration(61));
    EXPECT_EQ(facts.fact(MediaKind::Webp, "b.webpL", kB), MediaFact::picture(1400, 700));
    EXPECT_EQ(reads.paths, std::vector<std::string>{});
    // Nothing learned, nothing unused: the cache is not written again.
    ASSERT_TRUE(facts.save(true).has_value());
    EXPECT_EQ(read_file(cache + "/media-facts"), kept);
  }
}

// A caller that keeps its answers (the facts pass) is not doubled here without a cache, but its
// facts still reach the cache file when there is one.
TEST(MediaFacts, WhatAKeeperIsToldGoesToTheCacheOnly) {
  TempDir dir;
  const std::string cache = dir / "cache";
  {
    Reads reads;
    MediaFacts facts(reads.reader());
    EXPECT_EQ(facts.fact_for_keeper(MediaKind::Ogg, "a.ogg", kA), MediaFact::duration(61));
    EXPECT_EQ(facts.fact_for_keeper(MediaKind::Ogg, "a.ogg", kA), MediaFact::duration(61));
    EXPECT_EQ(reads.paths, (std::vector<std::string>{"a.ogg", "a.ogg"}));
  }
  {
    Reads reads;
    MediaFacts facts(cache, reads.reader());
    EXPECT_EQ(facts.fact_for_keeper(MediaKind::Ogg, "a.ogg", kA), MediaFact::duration(61));
    EXPECT_EQ(facts.fact(MediaKind::Ogg, "a.ogg", kA), MediaFact::duration(61));
    EXPECT_EQ(reads.paths, std::vector<std::string>{"a.ogg"});
    ASSERT_TRUE(facts.save(true).has_value());
  }
  Reads reads;
  MediaFacts facts(cache, reads.reader(MediaFact::duration(5)));
  EXPECT_EQ(facts.fact_for_keeper(MediaKind::Ogg, "a.ogg", kA), MediaFact::duration(61));
  EXPECT_EQ(reads.paths, std::vector<std::string>{});
}

TEST(MediaFacts, AChangedFileIsReadAgainAndAFileNoLongerAskedForIsDropped) {
  TempDir dir;
  const std::string cache = dir / "cache";
  {
    Reads reads;
    MediaFacts facts(cache, reads.reader());
    (void)facts.fact(MediaKind::Ogg, "a.ogg", kA);
    (void)facts.fact(MediaKind::Ogg, "b.ogg", kB);
    ASSERT_TRUE(facts.save(true).has_value());
  }
  struct Case {
    const char* name;
    util::FileIdentity id;
    MediaKind kind;
    bool read;
  };
  util::FileIdentity rewritten = kA;
  rewritten.modified_ns += 1;
  util::FileIdentity replaced = kA;
  replaced.inode += 100;
  util::FileIdentity longer = kA;
  longer.size += 1;
  const Case cases[] = {
      {"the same file", kA, MediaKind::Ogg, false},
      {"rewritten in place", rewritten, MediaKind::Ogg, true},
      {"replaced by another", replaced, MediaKind::Ogg, true},
      {"grown", longer, MediaKind::Ogg, true},
      {"asked for as another kind", kA, MediaKind::Mp3, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Reads reads;
    MediaFacts facts(cache, reads.reader());
    (void)facts.fact(c.kind, "a.ogg", c.id);
    EXPECT_EQ(reads.paths.size(), c.read ? 1u : 0u);
  }
  // A complete run that asked only for a.ogg keeps only it; one cut short keeps everything.
  {
    Reads reads;
    MediaFacts facts(cache, reads.reader());
    (void)facts.fact(MediaKind::Ogg, "a.ogg", kA);
    ASSERT_TRUE(facts.save(false).has_value());
  }
  {
    Reads reads;
    MediaFacts facts(cache, reads.reader());
    (void)facts.fact(MediaKind::Ogg, "b.ogg", kB);
    EXPECT_EQ(reads.paths.size(), 0u);
    (void)facts.fact(MediaKind::Ogg, "a.ogg", kA);
    ASSERT_TRUE(facts.save(true).has_value());
  }
  {
    Reads reads;
    MediaFacts facts(cache, reads.reader());
    (void)facts.fact(MediaKind::Ogg, "a.ogg", kA);
    ASSERT_TRUE(facts.save(true).has_value());
  }
  Reads reads;
  MediaFacts facts(cache, reads.reader());
  (void)facts.fact(MediaKind::Ogg, "b.ogg", kB);
  EXPECT_EQ(reads.paths, std::vector<std::string>{"b.ogg"});
}

std::string damaged_warning(const TempDir& dir) {
  return "Warning: the cache " + dir / "cache/media-facts" +
         " is damaged: this run reads the media files again";
}

// A line is taken only when its check holds and it tells what a read could: any other line is
// ignored, so that its file is read again, and the cache is named once as damaged.
TEST(MediaFacts, ADamagedOrMissingCacheOnlyCostsReads) {
  struct Case {
    const char* name;
    std::string cache;  // the file's bytes; "<none>": no file
    bool a_read;        // kA is read again
    bool warned;        // cache_warning() names the file
  };
  std::string changed_digit = kGoodLine;
  changed_digit[changed_digit.find(" 61 ") + 2] = '7';
  std::string changed_check = kGoodLine;
  changed_check[changed_check.size() - 2] =
      changed_check[changed_check.size() - 2] == '0' ? '1' : '0';
  const Case cases[] = {
      {"no file", "<none>", true, false},
      {"a good line", kHeader + kGoodLine, false, false},
      {"another version's file", "drovik2 media facts 0\n" + kGoodLine, true, true},
      {"a file of the unchecked format", "drovik2 media facts 1\no 1 10 1000 111 1 61 0\n", true,
       true},
      {"garbage", "\x01\x02 not a cache", true, true},
      {"a line cut short", kHeader + kGoodLine.substr(0, 20), true, true},
      {"a bad line beside a good one", kHeader + checked("o 1 x 1000 111 1 61 0") + kGoodLine,
       false, true},
      {"an unknown kind", kHeader + checked("z 1 10 1000 111 1 61 0"), true, true},
      {"trailing text", kHeader + checked("o 1 10 1000 111 1 61 0 9"), true, true},
      {"a line without its check", kHeader + "o 1 10 1000 111 1 61 0\n", true, true},
      {"a digit changed", kHeader + changed_digit, true, true},
      {"its check changed", kHeader + changed_check, true, true},
      {"a check in capitals", kHeader + "o 1 10 1000 111 1 61 0 CBF29CE484222325\n", true, true},
      {"a negative duration", kHeader + checked("o 1 10 1000 111 1 -5 0"), true, true},
      {"a duration no read gives", kHeader + checked("o 1 10 1000 111 1 9223372036854775807 0"),
       true, true},
      {"no duration, yet numbers", kHeader + checked("o 1 10 1000 111 0 61 0"), true, true},
      {"a duration with a second number", kHeader + checked("o 1 10 1000 111 1 61 5"), true, true},
      {"a size no file has", kHeader + checked("o 1 10 18446744073709551615 111 1 61 0"), true,
       true},
      {"a picture beside", kHeader + checked("w 1 10 1000 111 1 1400 700") + kGoodLine, false,
       false},
      {"a picture without width", kHeader + checked("w 1 10 1000 111 1 0 700") + kGoodLine, false,
       true},
      {"a picture taller than any",
       kHeader + checked("w 1 10 1000 111 1 1400 16777217") + kGoodLine, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    if (c.cache != "<none>") {
      dir.write("cache/media-facts", c.cache);
    }
    Reads reads;
    MediaFacts facts(dir / "cache", reads.reader(MediaFact::duration(7)));
    const auto fact = facts.fact(MediaKind::Ogg, "a.ogg", kA);
    EXPECT_EQ(reads.paths.size(), c.a_read ? 1u : 0u);
    EXPECT_EQ(fact, MediaFact::duration(c.a_read ? 7 : 61));
    if (c.warned) {
      ASSERT_TRUE(facts.cache_warning().has_value());
      EXPECT_EQ(*facts.cache_warning(), damaged_warning(dir));
    } else {
      EXPECT_FALSE(facts.cache_warning().has_value()) << *facts.cache_warning();
    }
    EXPECT_TRUE(facts.save(true).has_value());
    // Written anew, the cache is named by this run only.
    EXPECT_FALSE(MediaFacts(dir / "cache").cache_warning().has_value());
  }
}

// A cache directory that cannot be made is a warning, not a failure of the run.
TEST(MediaFacts, ACacheDirectoryThatCannotBeMadeIsAWarning) {
  TempDir dir;
  dir.write("file", "x");
  Reads reads;
  MediaFacts facts(dir / "file", reads.reader());
  (void)facts.fact(MediaKind::Ogg, "a.ogg", kA);
  const auto saved = facts.save(true);
  ASSERT_FALSE(saved.has_value());
  EXPECT_TRUE(saved.error().starts_with("Warning: cannot write the cache " + dir / "file"))
      << saved.error();
}

// A cache file far larger than any this program writes is not read into memory: it is damaged
// (its start may hold good lines: none is taken), and written anew.
TEST(MediaFacts, ACacheTooLargeIsNotRead) {
  const std::pair<const char*, std::uintmax_t> sizes[] = {{"64 GB", 64ull << 30},
                                                          {"one byte too many", (256u << 20) + 1}};
  for (const auto& [name, size] : sizes) {
    SCOPED_TRACE(name);
    TempDir dir;
    dir.write("cache/media-facts", kHeader + kGoodLine);
    std::filesystem::resize_file(dir / "cache/media-facts", size);
    Reads reads;
    MediaFacts facts(dir / "cache", reads.reader(MediaFact::duration(7)));
    ASSERT_TRUE(facts.cache_warning().has_value());
    EXPECT_EQ(*facts.cache_warning(), damaged_warning(dir));
    EXPECT_EQ(facts.fact(MediaKind::Ogg, "a.ogg", kA), MediaFact::duration(7));
    ASSERT_TRUE(facts.save(true).has_value());
    EXPECT_EQ(read_file(dir / "cache/media-facts"), kHeader + checked("o 1 10 1000 111 1 7 0"));
  }
}

// A run killed while it wrote the cache leaves its temporary file beside it: the next save
// removes it, whether or not it writes the cache, but never one of a run still writing.
TEST(MediaFacts, ASaveRemovesWhatKilledRunsLeft) {
  struct Case {
    const char* name;
    std::string file;
    bool removed;
  };
  const Case cases[] = {
      {"a number no process has", ".media-facts.2147483647.tmp", true},
      {"a number beyond any process's", ".media-facts.99999999999.tmp", true},
      {"process 0", ".media-facts.0.tmp", true},
      {"this process's own", ".media-facts." + std::to_string(::getpid()) + ".tmp", true},
      {"a running process's", ".media-facts." + std::to_string(::getppid()) + ".tmp", false},
      {"not a number", ".media-facts.x.tmp", false},
      {"a sign", ".media-facts.+2147483647.tmp", false},
      {"another file's", ".other.2147483647.tmp", false},
      {"the output's temporary", ".drovik2-2147483647-0-0.tmp", false},
      {"without its end", ".media-facts.2147483647", false},
  };
  for (const bool learned : {true, false}) {
    SCOPED_TRACE(learned ? "a save that writes" : "a save that writes nothing");
    TempDir dir;
    if (!learned) {
      dir.write("cache/media-facts", kHeader + kGoodLine);
    }
    for (const Case& c : cases) {
      dir.write("cache/" + c.file, "o 1 10");
    }
    std::filesystem::create_directories(dir / "cache/.media-facts.2147483646.tmp");
    Reads reads;
    MediaFacts facts(dir / "cache", reads.reader());
    EXPECT_EQ(facts.fact(MediaKind::Ogg, "a.ogg", kA), MediaFact::duration(61));
    EXPECT_EQ(reads.paths.size(), learned ? 1u : 0u);
    ASSERT_TRUE(facts.save(true).has_value());
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      EXPECT_EQ(std::filesystem::exists(dir / ("cache/" + c.file)), !c.removed);
    }
    EXPECT_TRUE(std::filesystem::is_directory(dir / "cache/.media-facts.2147483646.tmp"));
    EXPECT_EQ(read_file(dir / "cache/media-facts"), kHeader + kGoodLine);
  }
}

// A cache file that cannot be read is named once: its save, which fails as well, says nothing more.
TEST(MediaFacts, ACacheThatCannotBeReadIsNamedOnce) {
  TempDir dir;
  dir.write("cache/media-facts/inside", "x");
  Reads reads;
  MediaFacts facts(dir / "cache", reads.reader(MediaFact::duration(7)));
  ASSERT_TRUE(facts.cache_warning().has_value());
  EXPECT_TRUE(facts.cache_warning()->starts_with("Warning: cannot read the cache " +
                                                 dir / "cache/media-facts (Os {"))
      << *facts.cache_warning();
  EXPECT_EQ(facts.fact(MediaKind::Ogg, "a.ogg", kA), MediaFact::duration(7));
  EXPECT_TRUE(facts.save(true).has_value());
}

// A media file that cannot be read in one run (a directory or a FIFO in its place, or not there
// yet; as root, a file without read permission still reads) is read again by the next run, which
// learns what it tells, though its identity is the same: permissions change no size or time.
struct UnreadCase {
  const char* name;
  MediaKind kind;
  const char* example;  // the file put in its place for the next run
  MediaFact fact;
};
enum class Unreadable { Directory, Fifo, Missing };

TEST(MediaFacts, AFileThatCouldNotBeReadIsReadAgainByTheNextRun) {
  const UnreadCase cases[] = {
      {"an MP3", MediaKind::Mp3, "/mp3/jazz-01.mp3", MediaFact::duration(4)},
      {"an Ogg", MediaKind::Ogg, "/ogg/jazz-01.ogg", MediaFact::duration(4)},
      {"a WebP", MediaKind::Webp, "/webpL/jazz.webpL", MediaFact::picture(1400, 1400)},
  };
  const std::pair<const char*, Unreadable> unreadable[] = {{"a directory", Unreadable::Directory},
                                                           {"a FIFO", Unreadable::Fifo},
                                                           {"missing", Unreadable::Missing}};
  for (const UnreadCase& c : cases) {
    for (const auto& [form, how] : unreadable) {
      SCOPED_TRACE(std::string(c.name) + ", " + form);
      TempDir dir;
      const std::string media = dir / "media";
      const std::string cache = dir / "cache";
      if (how == Unreadable::Directory) {
        std::filesystem::create_directories(media);
      } else if (how == Unreadable::Fifo) {
        ASSERT_EQ(::mkfifo(media.c_str(), 0644), 0);
      }
      {
        MediaFacts facts(cache);
        EXPECT_EQ(facts.fact(c.kind, media, kA), std::nullopt);
        ASSERT_TRUE(facts.save(true).has_value());
      }
      EXPECT_FALSE(std::filesystem::exists(cache + "/media-facts"));
      std::filesystem::remove_all(media);
      test_support::write_file(media, read_file(kExample + c.example));
      {
        MediaFacts facts(cache);
        EXPECT_EQ(facts.fact(c.kind, media, kA), c.fact);
        ASSERT_TRUE(facts.save(true).has_value());
      }
      // Learned now, and kept.
      Reads reads;
      MediaFacts facts(cache, reads.reader());
      EXPECT_EQ(facts.fact(c.kind, media, kA), c.fact);
      EXPECT_EQ(reads.paths, std::vector<std::string>{});
    }
  }
}

// A reader that notes each path asked for in `paths` and gives `answer`.
MediaFacts::Reader answering(std::vector<std::string>& paths, std::optional<MediaFact> answer) {
  return [&paths, answer](MediaKind, const std::string& path) {
    paths.push_back(path);
    return answer;
  };
}

// What a run keeps of each answer of its reader: a fact, even one telling nothing (garbage
// audio, read whole), goes to the cache; a file that could not be read is asked for once in the
// run and never written down.
TEST(MediaFacts, OnlyWhatWasReadIsKept) {
  struct Case {
    const char* name;
    std::optional<MediaFact> answer;
    bool kept;
  };
  const Case cases[] = {
      {"a duration", MediaFact::duration(61), true},
      {"read, telling none", MediaFact{}, true},
      {"not readable", std::nullopt, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string cache = dir / "cache";
    {
      std::vector<std::string> paths;
      MediaFacts facts(cache, answering(paths, c.answer));
      EXPECT_EQ(facts.fact(MediaKind::Mp3, "a.mp3", kA), c.answer);
      EXPECT_EQ(facts.fact(MediaKind::Mp3, "a.mp3", kA), c.answer);
      EXPECT_EQ(paths, std::vector<std::string>{"a.mp3"});
      ASSERT_TRUE(facts.save(true).has_value());
    }
    EXPECT_EQ(std::filesystem::exists(cache + "/media-facts"), c.kept);
    Reads reads;
    MediaFacts facts(cache, reads.reader(MediaFact::duration(5)));
    EXPECT_EQ(facts.fact(MediaKind::Mp3, "a.mp3", kA), c.kept ? c.answer : MediaFact::duration(5));
    EXPECT_EQ(reads.paths.size(), c.kept ? 0u : 1u);
  }
  // Beside facts kept before, a file that could not be read neither drops them nor is written.
  TempDir dir;
  const std::string cache = dir / "cache";
  {
    Reads reads;
    MediaFacts facts(cache, reads.reader());
    (void)facts.fact(MediaKind::Ogg, "b.ogg", kB);
    ASSERT_TRUE(facts.save(true).has_value());
  }
  const std::string kept = read_file(cache + "/media-facts");
  {
    std::vector<std::string> paths;
    MediaFacts facts(cache, answering(paths, std::nullopt));
    EXPECT_EQ(facts.fact(MediaKind::Ogg, "b.ogg", kB), MediaFact::duration(61));
    EXPECT_EQ(facts.fact(MediaKind::Mp3, "a.mp3", kA), std::nullopt);
    ASSERT_TRUE(facts.save(true).has_value());
  }
  EXPECT_EQ(read_file(cache + "/media-facts"), kept);
}

// A fact that no read of a media file tells (a reader gone wrong) is not written down: the
// next run would refuse it and name the cache as damaged, run after run.
TEST(MediaFacts, AFactNoReadCouldTellIsNotWritten) {
  struct Case {
    const char* name;
    MediaKind kind;
    MediaFact answer;
  };
  const Case cases[] = {
      {"a negative duration", MediaKind::Ogg, MediaFact::duration(-5)},
      {"a duration longer than any", MediaKind::Mp3, MediaFact::duration(1'000'000'000'001)},
      {"a picture without height", MediaKind::Webp, MediaFact::picture(1400, 0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string cache = dir / "cache";
    {
      std::vector<std::string> paths;
      MediaFacts facts(cache, answering(paths, c.answer));
      EXPECT_EQ(facts.fact(c.kind, "a", kA), c.answer);
      EXPECT_EQ(facts.fact(c.kind, "b", kB), c.answer);
      ASSERT_TRUE(facts.save(true).has_value());
    }
    Reads reads;
    MediaFacts facts(cache, reads.reader());
    EXPECT_FALSE(facts.cache_warning().has_value()) << *facts.cache_warning();
    (void)facts.fact(c.kind, "a", kA);
    EXPECT_EQ(reads.paths, std::vector<std::string>{"a"});
  }
}

TEST(MediaFacts, TheExampleMediaAsTheyAreRead) {
  EXPECT_EQ(MediaFacts::read_fact(MediaKind::Ogg, kExample + "/ogg/jazz-01.ogg"),
            MediaFact::duration(4));
  EXPECT_EQ(MediaFacts::read_fact(MediaKind::Mp3, kExample + "/mp3/jazz-01.mp3"),
            MediaFact::duration(4));
  EXPECT_EQ(MediaFacts::read_fact(MediaKind::Webp, kExample + "/webpL/jazz.webpL"),
            MediaFact::picture(1400, 1400));
  // Read, but telling nothing; and not readable at all.
  EXPECT_EQ(MediaFacts::read_fact(MediaKind::Ogg, kExample + "/webpL/jazz.webpL"), MediaFact{});
  EXPECT_EQ(MediaFacts::read_fact(MediaKind::Ogg, kExample + "/ogg/none.ogg"), std::nullopt);
}

}  // namespace
}  // namespace site
