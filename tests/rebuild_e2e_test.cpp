// SPDX-License-Identifier: GPL-3.0-or-later
// Rebuilds as a station runs them from cron: over the previous output, on several cores, two at
// once, with --prune. Whatever happens the output is exactly a fresh build's files, and a file
// whose bytes did not change is not touched.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/files.h"
#include "support/process.h"
#include "support/station.h"

namespace {

namespace fs = std::filesystem;
using test_support::build_site;
using test_support::read_file;
using test_support::read_tree;
using test_support::RunResult;
using test_support::TempDir;
using test_support::write_file;
using test_support::write_tree;

// A path with the token of the search index's file names taken out: "search/e0.json" for
// "search/e0.0123456789abcdef.json"; any other path as it is.
std::string unnamed(const std::string& path) {
  const std::size_t dot = path.find('.');
  const std::size_t ext = path.rfind('.');
  return !path.starts_with("search/") || dot == ext ? path : path.substr(0, dot) + path.substr(ext);
}

// The path of `tree` whose name is `name` once unnamed.
template <typename Tree>
std::string named_as(const Tree& tree, const std::string& name) {
  for (const auto& [path, value] : tree) {
    if (unnamed(path) == name) {
      return path;
    }
  }
  return name;
}

// `tree` without the search index's files that its manifest does not name: those of the index it
// replaced, which a rebuild keeps for the pages loaded before it.
std::map<std::string, std::string> current(std::map<std::string, std::string> tree) {
  const std::string manifest = tree.at("search/index.json");
  std::erase_if(tree, [&](const auto& entry) {
    const std::string& path = entry.first;
    return path.starts_with("search/") && path != "search/index.json" &&
           manifest.find("\"" + path.substr(7) + "\"") == std::string::npos;
  });
  return tree;
}

const std::string kBinary = test_support::drovik2_binary();
const std::string kGenerator = GEN_SOUNDBASE_BINARY;

// What a rebuild may not change for a file whose bytes stay: the file itself.
struct Identity {
  ino_t inode = 0;
  std::int64_t mtime_ns = 0;
  std::int64_t ctime_ns = 0;
  mode_t mode = 0;
  friend bool operator==(const Identity&, const Identity&) = default;
};

std::map<std::string, Identity> identities(const std::string& root) {
  std::map<std::string, Identity> all;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    struct stat st {};
    if (!entry.is_regular_file() || ::lstat(entry.path().c_str(), &st) != 0) {
      continue;
    }
    all[fs::relative(entry.path(), root).string()] = {
        st.st_ino, st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec,
        st.st_ctim.tv_sec * 1000000000LL + st.st_ctim.tv_nsec, st.st_mode};
  }
  return all;
}

// Three series with episodes of their own, so that one title appears on a known set of pages.
std::map<std::string, std::string> station() {
  auto files = test_support::small_station({{"LastEpisodesInHome", "2"}});
  files["fic/_series-_index.fic"] = "PodcastsStatiques : emission matin soir\n";
  files["fic/matin.fic"] = "Titre : Matin\nEpisodes : m1 m2\n";
  files["fic/soir.fic"] = "Titre : Soir\nEpisodes : s1\n";
  // Two episodes share a description: each feed item reads it, on one thread from what the
  // pages read.
  files["fic/m1.fic"] = "TextePod : Aube\nOgg : ok\nCreation : 1700000100\nTexte : aube\n";
  files["fic/m2.fic"] = "TextePod : Midi\nOgg : ok\nCreation : 1700000200\nTexte : midi\n";
  files["fic/s1.fic"] = "TextePod : Nuit\nOgg : ok\nCreation : 1700000050\nTexte : aube\n";
  files["txt/aube.txt"] = "<p>L'aube &amp; la rosée</p>\n";
  files["txt/midi.txt"] = "<p>Midi</p>\n";
  for (const char* name : {"m1", "m2", "s1"}) {
    files["ogg/" + std::string(name) + ".ogg"] = test_support::ogg_recording();
    files["mp3/" + std::string(name) + ".mp3"] = test_support::mp3_copy();
  }
  return files;
}

TEST(Rebuild, NothingChangedLeavesEveryFileAsItWas) {
  for (const char* jobs : {"1", "8"}) {
    SCOPED_TRACE(std::string("--jobs ") + jobs);
    TempDir dir;
    write_tree(dir / "sb", station());
    ASSERT_EQ(build_site(dir / "sb", dir / "site").status, 0);
    const auto before = identities(dir / "site");
    ASSERT_GT(before.size(), 15u);
    // Past the file system's time granularity, so that a rewrite would show.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const RunResult again = build_site(dir / "sb", dir / "site", {"--jobs", jobs});
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(again.err, "");
    EXPECT_EQ(identities(dir / "site"), before);
  }
}

TEST(Rebuild, AChangedTitleRewritesExactlyThePagesThatShowIt) {
  TempDir dir;
  auto files = station();
  write_tree(dir / "sb", files);
  ASSERT_EQ(build_site(dir / "sb", dir / "site").status, 0);
  const auto before = identities(dir / "site");
  std::this_thread::sleep_for(std::chrono::milliseconds(20));

  // m2 is the newest episode: its page, its series' page and feed, the station's feed, the
  // episode index and the home page show its title; the other series, the programme, the
  // sitemap, the stylesheet and the icons do not. In the search index, the chunk that shows it,
  // the shard of its new word and the manifest naming them change; the shards of its other
  // words do not.
  files["fic/m2.fic"] = "TextePod : Midi pile\nOgg : ok\nCreation : 1700000200\nTexte : midi\n";
  write_tree(dir / "sb", files);
  ASSERT_EQ(build_site(dir / "sb", dir / "site").status, 0);
  const auto after = identities(dir / "site");
  std::set<std::string> touched;
  for (const auto& [path, identity] : after) {
    if (before.count(path) == 0 || !(before.at(path) == identity)) {
      touched.insert(unnamed(path));
    }
  }
  // The shard of the new word, and the new chunk beside the one of the index before, which stays.
  EXPECT_EQ(after.size(), before.size() + 2);
  EXPECT_EQ(touched,
            (std::set<std::string>{"episode/m2.html", "serie/matin.html", "feed/matin.xml",
                                   "feed.xml", "episode/index.html", "index.html", "search/e0.json",
                                   "search/pi.txt", "search/index.json"}));
  ASSERT_EQ(build_site(dir / "sb", dir / "fresh").status, 0);
  EXPECT_EQ(current(read_tree(dir / "site")), read_tree(dir / "fresh"));
}

// The grid's files change with what they hold and nothing else: a slot's title is on the
// programme page and in its calendar too, the station's zone in the calendar, the text of an hour
// without a slot only in the grid.
TEST(Rebuild, TheGridIsWrittenAgainOnlyWhenWhatItHoldsChanges) {
  struct Case {
    const char* name;
    const char* fic;
    const char* bytes;  // the fic's new bytes, or for the configuration the line added to it
    std::set<std::string> touched;
  };
  const Case cases[] = {
      {"a slot's title",
       "fic/_Grille-Mardi_9h.fic",
       "Titre : Le neuf heures\n",
       {"programme.html", "programme.ics", "programme.json"}},
      {"a slot made a series",
       "fic/_Grille-Mardi_9h.fic",
       "Reel : matin\n",
       {"programme.html", "programme.ics", "programme.json"}},
      {"the text of an hour without a slot",
       "fic/_website-_config.fic",
       "TexteHorsGrille : Du jazz\n",
       {"programme.json"}},
      {"the station's zone",
       "fic/_website-_config.fic",
       "FuseauHoraire : UTC\n",
       {"programme.ics", "programme.json"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    auto files = station();
    files["fic/_Grille-Mardi_9h.fic"] = "Titre : Neuf heures\n";
    write_tree(dir / "sb", files);
    ASSERT_EQ(build_site(dir / "sb", dir / "site").status, 0);
    const auto before = identities(dir / "site");
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const std::string config = "fic/_website-_config.fic";
    write_tree(dir / "sb", {{c.fic, c.fic == config ? files[config] + c.bytes : c.bytes}});
    const RunResult again = build_site(dir / "sb", dir / "site");
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(again.err, "");
    std::set<std::string> touched;
    for (const auto& [path, identity] : identities(dir / "site")) {
      if (before.count(path) == 0 || !(before.at(path) == identity)) {
        touched.insert(path);
      }
    }
    EXPECT_EQ(touched, c.touched);
  }
}

// A page edited or damaged in the output is written again, even when it keeps its length and its
// times: a rebuild compares the bytes, not the size and the modification time.
TEST(Rebuild, APageChangedInTheOutputIsWrittenAgain) {
  struct Case {
    const char* name;
    bool same_length;
    bool times_kept;
  };
  const Case cases[] = {
      {"other bytes of another length", false, false},
      {"other bytes of the same length", true, false},
      {"other bytes of the same length, with the old times", true, true},
  };
  TempDir dir;
  write_tree(dir / "sb", station());
  ASSERT_EQ(build_site(dir / "sb", dir / "fresh").status, 0);
  const auto fresh = read_tree(dir / "fresh");
  // A page, and files of the search index, which a rebuild of an unchanged station reads back
  // instead of building: the manifest, a chunk and a shard.
  const std::string pages[] = {"episode/m1.html", "search/index.json",
                               named_as(fresh, "search/e0.json"), named_as(fresh, "search/mi.txt")};
  for (std::size_t p = 0; p < std::size(pages); ++p) {
    const std::string& page = pages[p];
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      SCOPED_TRACE(page);
      const std::string out = dir / ("site-" + std::to_string(p) + "-" + c.name);
      ASSERT_EQ(build_site(dir / "sb", out).status, 0);
      const std::string path = out + "/" + page;
      struct stat was {};
      ASSERT_EQ(::stat(path.c_str(), &was), 0);
      std::string bytes = read_file(path);
      if (c.same_length) {
        char& middle = bytes[bytes.size() / 2];
        middle = middle == 'x' ? 'y' : 'x';
      } else {
        bytes = "stale";
      }
      write_file(path, bytes);
      if (c.times_kept) {
        const timespec times[2] = {was.st_atim, was.st_mtim};
        ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
      }
      ASSERT_EQ(read_file(path).size() == fresh.at(page).size(), c.same_length);
      const auto before = identities(out);

      const RunResult again = build_site(dir / "sb", out);
      ASSERT_EQ(again.status, 0) << again.err;
      EXPECT_EQ(read_tree(out), fresh);
      // Only that page was written.
      auto after = identities(out);
      EXPECT_NE(after.at(page), before.at(page));
      after[page] = before.at(page);
      EXPECT_EQ(after, before);
    }
  }
}

TEST(Rebuild, AnyNumberOfJobsWritesTheSameFilesAndMeetsTheSameFirstError) {
  TempDir dir;
  auto files = station();
  write_tree(dir / "sb", files);
  std::map<std::string, std::string> first_tree;
  for (const char* jobs : {"1", "2", "8", "32"}) {
    SCOPED_TRACE(std::string("--jobs ") + jobs);
    const std::string out = dir / (std::string("site-") + jobs);
    const RunResult run = build_site(dir / "sb", out, {"--jobs", jobs});
    ASSERT_EQ(run.status, 0) << run.err;
    const auto tree = read_tree(out);
    if (first_tree.empty()) {
      first_tree = tree;
    }
    EXPECT_EQ(tree, first_tree);
  }
  EXPECT_NE(first_tree["feed/matin.xml"].find("<description>&lt;p&gt;L&apos;aube &amp;amp; la "
                                              "rosée&lt;/p&gt;\n</description>"),
            std::string::npos)
      << first_tree["feed/matin.xml"];

  // Two episode pages fail to render (no TextePod); the one a single thread meets first stops
  // every build, after the same files.
  files["fic/m1.fic"] = "Ogg : ok\nCreation : 1700000100\n";
  files["fic/s1.fic"] = "Ogg : ok\nCreation : 1700000050\n";
  write_tree(dir / "sb", files);
  RunResult first;
  std::map<std::string, std::string> first_written;
  for (const char* jobs : {"1", "2", "8", "32"}) {
    SCOPED_TRACE(std::string("--jobs ") + jobs);
    const std::string out = dir / (std::string("failed-") + jobs);
    const RunResult run = build_site(dir / "sb", out, {"--jobs", jobs});
    EXPECT_EQ(run.status, 1);
    // The error names the page by its path in this run's output.
    RunResult seen = run;
    for (std::size_t at; (at = seen.err.find(out)) != std::string::npos;) {
      seen.err.replace(at, out.size(), "{out}");
    }
    if (first.err.empty()) {
      first = seen;
      first_written = read_tree(out);
      EXPECT_NE(run.err.find("TextePod"), std::string::npos) << run.err;
    }
    EXPECT_EQ(seen.err, first.err);
    EXPECT_EQ(run.out, first.out);
    EXPECT_EQ(read_tree(out), first_written);
  }
}

// Whether process `pid` holds a flock on the directory `dir`, as the kernel shows it beside each
// descriptor of the process (/proc/PID/fdinfo). Looking takes no lock: a probe that took the lock
// for a moment would make the run under test wait for the test itself. And it reads only that
// process's descriptors, where /proc/locks would list every lock on the machine at each look.
bool holds_lock(pid_t pid, const std::string& dir) {
  std::error_code error;
  const fs::path target = fs::canonical(dir, error);
  if (error) {
    return false;
  }
  const std::string proc = "/proc/" + std::to_string(pid);
  for (fs::directory_iterator fd(proc + "/fd", error), end; !error && fd != end;
       fd.increment(error)) {
    if (fs::read_symlink(fd->path(), error) != target || error) {
      error.clear();
      continue;
    }
    std::ifstream info(proc + "/fdinfo/" + fd->path().filename().string());
    std::string line;
    while (std::getline(info, line)) {
      // "lock:\t1: FLOCK  ADVISORY  WRITE 4242 fe:00:1312 0 EOF"
      if (line.starts_with("lock:") && line.find(" FLOCK ") != std::string::npos &&
          line.find(" WRITE ") != std::string::npos) {
        return true;
      }
    }
  }
  return false;
}

TEST(Rebuild, TwoRunsOnOneOutputTakeTurns) {
  TempDir dir;
  ASSERT_EQ(test_support::run_process({kGenerator, dir / "sb", "40", "50"}).status, 0);
  // The generated media tell no facts: a lone run's warnings are what each of the two says.
  const RunResult lone = build_site(dir / "sb", dir / "fresh");
  ASSERT_EQ(lone.status, 0) << lone.err;
  // Over an existing output and into a new one.
  for (const bool existing : {true, false}) {
    SCOPED_TRACE(existing ? "an existing output" : "a new output");
    const std::string out = dir / (existing ? "site" : "new-site");
    if (existing) {
      ASSERT_EQ(build_site(dir / "sb", out).status, 0);
      write_file(out + "/index.html", "stale");
    }
    bool overlapped = false;
    for (int attempt = 0; attempt < 5 && !overlapped; ++attempt) {
      fs::remove_all(out + "/serie");  // something for each run to write
      test_support::Child first({kBinary, "--soundbase-path", dir / "sb", "--output", out});
      // The second starts once the first holds the lock.
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      while (!holds_lock(first.pid(), out) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      test_support::Child second({kBinary, "--soundbase-path", dir / "sb", "--output", out});
      const RunResult a = first.wait();
      const RunResult b = second.wait();
      EXPECT_EQ(a.status, 0) << a.err;
      EXPECT_EQ(b.status, 0) << b.err;
      EXPECT_EQ(a.err, lone.err);
      const std::string waiting = "Waiting for another run writing " + out + "\n";
      overlapped = b.err == waiting + lone.err;
      EXPECT_TRUE(b.err == lone.err || overlapped) << b.err;
      EXPECT_EQ(read_tree(out), read_tree(dir / "fresh"));
    }
    EXPECT_TRUE(overlapped) << "the second run never had to wait";
  }
}

TEST(Rebuild, PruneRemovesOnlyPagesThatLeftTheSoundbase) {
  TempDir dir;
  auto files = station();
  write_tree(dir / "sb", files);
  const std::string out = dir / "site";
  ASSERT_EQ(build_site(dir / "sb", out).status, 0);
  // What a station or an earlier version left beside the pages.
  write_file(out + "/episode/notes.txt", "a foreign file");
  fs::create_directories(out + "/episode/archive.html");
  write_file(dir / "elsewhere.html", "not the site's");
  fs::create_symlink(dir / "elsewhere.html", out + "/episode/link.html");
  write_file(out + "/old.html", "a page at the top");

  // The evening series leaves, with its only episode.
  files["fic/_series-_index.fic"] = "PodcastsStatiques : emission matin\n";
  write_tree(dir / "sb", files);
  // Without --prune nothing is ever deleted.
  ASSERT_EQ(build_site(dir / "sb", out).status, 0);
  EXPECT_TRUE(fs::exists(out + "/episode/s1.html"));

  // Nor after a failed build.
  const std::string config = files["fic/_website-_config.fic"];
  write_file(dir / "sb/fic/_website-_config.fic",
             test_support::config_fic({{"LastSeriesInHome", "<absent>"}}));
  const RunResult failed = build_site(dir / "sb", out, {"--prune"});
  EXPECT_EQ(failed.status, 1);
  EXPECT_EQ(failed.out.find("Removed"), std::string::npos) << failed.out;
  EXPECT_TRUE(fs::exists(out + "/episode/s1.html"));
  write_file(dir / "sb/fic/_website-_config.fic", config);

  const RunResult pruned = build_site(dir / "sb", out, {"--prune"});
  ASSERT_EQ(pruned.status, 0) << pruned.err;
  EXPECT_EQ(pruned.err, "");
  EXPECT_EQ(test_support::lines_of(pruned.out),
            (std::vector<std::string>{
                "Load data from soundbase", "Create data manager", "Create Gabarit instance",
                "Render known pages", "Render images", "Render custom pages", "Render serie page",
                "Removed " + out + "/serie/soir.html", "Removed " + out + "/episode/s1.html",
                "Removed " + out + "/feed/soir.xml"}));
  EXPECT_TRUE(fs::is_regular_file(out + "/episode/notes.txt"));
  EXPECT_TRUE(fs::is_directory(out + "/episode/archive.html"));
  EXPECT_TRUE(fs::is_symlink(out + "/episode/link.html"));
  EXPECT_EQ(read_file(dir / "elsewhere.html"), "not the site's");
  EXPECT_TRUE(fs::exists(out + "/old.html"));

  // What is left of the site's own kinds is exactly a fresh build's.
  ASSERT_EQ(build_site(dir / "sb", dir / "fresh").status, 0);
  auto site = read_tree(out);
  site.erase("episode/notes.txt");
  site.erase("../elsewhere.html");  // the link, as read_tree follows it
  site.erase("old.html");
  EXPECT_EQ(current(site), read_tree(dir / "fresh"));
  // A second prune finds nothing more.
  EXPECT_EQ(build_site(dir / "sb", out, {"--prune"}).out.find("Removed"), std::string::npos);
}

}  // namespace
