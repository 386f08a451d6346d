// SPDX-License-Identifier: GPL-3.0-or-later
// Rounds of random edits to a small station, each followed by a rebuild with --cache-dir, which
// may end at once on its build log, and by a full rebuild of a copy of the same earlier output
// without one: both must leave the same files and print the same lines, and a fresh build into a
// new output must print them too and write only files the rebuild holds with the same bytes. A
// rebuild that trusted its log wrongly leaves a stale page and fails the round.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/files.h"
#include "support/station.h"
#include "support/tree_snapshot.h"
#include "util/dir_lock.h"

namespace {

// The C type whose name the function stat(2) hides.
using StatBuf = struct stat;

namespace stdfs = std::filesystem;
using test_support::build_site;
using test_support::RunResult;
using test_support::TempDir;

// Rounds of the test command; DROVIK_REBUILD_ROUNDS asks for more.
constexpr int kRounds = 200;
constexpr unsigned kSeed = 20270104;

int rounds() {
  const char* asked = std::getenv("DROVIK_REBUILD_ROUNDS");
  return asked != nullptr ? std::atoi(asked) : kRounds;
}

std::int64_t mtime_ns(const std::string& path) {
  StatBuf st{};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec;
}

void set_mtime_ns(const std::string& path, std::int64_t ns) {
  const timespec times[2] = {{0, UTIME_OMIT}, {ns / 1000000000, ns % 1000000000}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

// Waits for the clock's next second, after which nothing written before looks recent.
void wait_for_next_second() {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  const auto next = std::chrono::duration_cast<std::chrono::seconds>(now) + std::chrono::seconds(1);
  std::this_thread::sleep_for(next - now + std::chrono::milliseconds(20));
}

// The station and its output, and what each round does to them.
class RebuildRounds : public ::testing::Test {
 protected:
  void SetUp() override {
    auto files = test_support::media_station();
    files["fic/_website-_config.fic"] = config("Radio Test");
    files["fic/apropos.fic"] = "Titre : À propos\n";
    files["txt/apropos.txt"] = "<p>Qui nous sommes</p>";
    files["fic/_Grille-Lundi_7h.fic"] = "Reel : emission\n";
    test_support::write_tree(sb_, files);
  }

  static std::string config(const std::string& name) {
    return test_support::config_fic({{"Logo", "logo"}, {"Pages", "apropos"}, {"PrettyName", name}});
  }

  std::string word() { return "mot" + std::to_string(random_() % 100000); }

  void write_series() {
    std::string episodes = "ep1";
    for (const std::string& e : extra_episodes_) {
      episodes += " " + e;
    }
    test_support::write_file(sb_ + "/fic/emission.fic", "Titre : " + title_ +
                                                            "\nTexte : emission\nPhotoPod : serie"
                                                            "\nEpisodes : " +
                                                            episodes + "\n");
  }

  void add_episode() {
    const std::string name = "ep" + std::to_string(next_episode_++);
    test_support::write_file(sb_ + "/fic/" + name + ".fic",
                             "TextePod : " + word() + "\nTexte : " + name + "\nCreation : " +
                                 std::to_string(1700000100 + next_episode_) + "\n");
    test_support::write_file(sb_ + "/txt/" + name + ".txt", "<p>" + word() + "</p>");
    extra_episodes_.push_back(name);
    write_series();
  }

  void remove_episode() {
    if (extra_episodes_.empty()) {
      add_episode();
      return;
    }
    const std::string name = extra_episodes_[random_() % extra_episodes_.size()];
    stdfs::remove(sb_ + "/fic/" + name + ".fic");
    stdfs::remove(sb_ + "/txt/" + name + ".txt");
    std::erase(extra_episodes_, name);
    write_series();
  }

  // A description of the same size, its modification time set back: only its change time tells.
  void same_size_description() {
    const std::string path = sb_ + "/txt/ep1.txt";
    const std::int64_t before = mtime_ns(path);
    std::string text = test_support::read_file(path);
    text[3] = text[3] == 'U' ? 'V' : 'U';
    test_support::write_file(path, text);
    set_mtime_ns(path, before);
  }

  void edit_output_by_hand() {
    std::vector<std::string> pages;
    for (const auto& entry : stdfs::recursive_directory_iterator(a_)) {
      if (entry.is_regular_file() && entry.path().extension() == ".html") {
        pages.push_back(entry.path());
      }
    }
    ASSERT_FALSE(pages.empty());
    const std::string& page = pages[random_() % pages.size()];
    if (random_() % 2 == 0) {
      stdfs::remove(page);
    } else {
      test_support::write_file(page, "edited by hand");
    }
  }

  // The round's edit; `kind` picks it.
  void edit(unsigned kind) {
    switch (kind) {
      case 0:
        title_ = word();
        write_series();
        break;
      case 1:
        same_size_description();
        break;
      case 2:
        add_episode();
        break;
      case 3:
        remove_episode();
        break;
      case 4:
        test_support::write_file(
            sb_ + "/webpL/photo.webpL",
            test_support::webp_picture(600 + static_cast<int>(random_() % 9) * 100, 400));
        break;
      case 5:
        test_support::write_file(sb_ + "/ogg/ep1.ogg", test_support::ogg_recording(
                                                           random_() % 2 ? "jazz-01" : "jazz-02"));
        break;
      case 6:
        test_support::write_file(sb_ + "/fic/_website-_config.fic", config(word()));
        break;
      case 7:
        test_support::write_file(sb_ + "/txt/apropos.txt", "<p>" + word() + "</p>");
        break;
      case 8:
        if (stdfs::exists(sb_ + "/fic/_Grille-Lundi_8h.fic")) {
          stdfs::remove(sb_ + "/fic/_Grille-Lundi_8h.fic");
        } else {
          test_support::write_file(sb_ + "/fic/_Grille-Lundi_8h.fic", "Reel : emission\n");
        }
        break;
      case 9:
        origin_ = origin_ == "https://a.example" ? "https://b.example" : "https://a.example";
        break;
      case 10:
        edit_output_by_hand();
        break;
      default:
        break;
    }
  }

  std::vector<std::string> options() const { return {"--site-origin", origin_, "--jobs", "2"}; }

  RunResult settle(const std::vector<std::string>& extra = {});

  RunResult rebuild_logged(const std::vector<std::string>& extra = {}) {
    std::vector<std::string> with_cache = options();
    with_cache.insert(with_cache.end(), extra.begin(), extra.end());
    with_cache.insert(with_cache.end(), {"--cache-dir", cache_});
    return build_site(sb_, a_, with_cache);
  }

  TempDir dir_;
  std::string sb_ = dir_ / "sb";
  std::string a_ = dir_ / "a";
  std::string cache_ = dir_ / "cache";
  std::mt19937 random_{kSeed};
  std::string title_ = "Émission";
  std::string origin_ = "https://a.example";
  std::vector<std::string> extra_episodes_;
  int next_episode_ = 2;
};

// The same lines, status and files as `full`.
void expect_same(const RunResult& logged, const RunResult& full, const std::string& a,
                 const std::string& b) {
  EXPECT_EQ(logged.status, full.status) << logged.err;
  EXPECT_EQ(logged.out, full.out);
  EXPECT_EQ(logged.err, full.err);
  EXPECT_EQ(test_support::read_tree(a), test_support::read_tree(b));
}

constexpr unsigned kEdits = 12;
constexpr unsigned kNothing = 11;  // the edit that touches nothing

// A log is trusted only by a run after the second of its walks, and only when that run wrote
// nothing: once the clock has moved on, a rebuild leaves a log that vouches for everything.
// Returns that rebuild's result.
RunResult RebuildRounds::settle(const std::vector<std::string>& extra) {
  wait_for_next_second();
  return rebuild_logged(extra);
}

TEST_F(RebuildRounds, ARebuildOnItsLogLeavesWhatAFullRebuildLeaves) {
  ASSERT_EQ(rebuild_logged().status, 0);
  const int count = rounds();
  for (int round = 0; round < count; ++round) {
    const unsigned kind = static_cast<unsigned>(random_() % kEdits);
    SCOPED_TRACE("round " + std::to_string(round) + ", edit " + std::to_string(kind));
    // One round in four edits what a settled log vouches for, which the rebuild must notice.
    if (kind == kNothing || random_() % 4 == 0) {
      const RunResult first = settle();
      ASSERT_EQ(first.status, 0) << first.err;
      if (kind == kNothing) {
        // The next run ends on the log: no file of the output nor the log is written again.
        const auto files = test_support::identities(a_);
        const auto log = test_support::identities(cache_);
        const RunResult again = rebuild_logged();
        EXPECT_EQ(test_support::identities(a_), files);
        EXPECT_EQ(test_support::identities(cache_), log);
        EXPECT_EQ(again.out, first.out);
        EXPECT_EQ(again.err, first.err);
        EXPECT_EQ(again.status, first.status);
      }
    }
    edit(kind);
    const std::string b = dir_ / ("b" + std::to_string(round));
    stdfs::copy(a_, b, stdfs::copy_options::recursive);
    const RunResult logged = rebuild_logged();
    const RunResult full = build_site(sb_, b, options());
    expect_same(logged, full, a_, b);
    stdfs::remove_all(b);
    // A fresh build writes a part of it: what a rebuild without --prune leaves of removed
    // episodes, and the search index's earlier generation, are the rest.
    const RunResult fresh = build_site(sb_, b, options());
    EXPECT_EQ(fresh.out, logged.out);
    EXPECT_EQ(fresh.err, logged.err);
    EXPECT_EQ(fresh.status, logged.status);
    const auto rebuilt = test_support::read_tree(a_);
    for (const auto& [path, bytes] : test_support::read_tree(b)) {
      const auto there = rebuilt.find(path);
      EXPECT_TRUE(there != rebuilt.end() && there->second == bytes) << path;
    }
    stdfs::remove_all(b);
    if (HasFailure()) {
      return;
    }
  }
}

// A station whose every run warns: its feeds have no artwork.
class LoggedWarnings : public RebuildRounds {
 protected:
  void SetUp() override {
    RebuildRounds::SetUp();
    test_support::write_file(sb_ + "/fic/_website-_config.fic",
                             test_support::config_fic({{"Logo", "Vide"}, {"Pages", "apropos"}}));
  }
};

TEST_F(LoggedWarnings, AQuietRunKeepsTheWarningsARunThatIsNotPrintsOnItsLog) {
  ASSERT_EQ(rebuild_logged().status, 0);
  const RunResult quiet = settle({"--quiet"});
  ASSERT_EQ(quiet.status, 0);
  EXPECT_EQ(quiet.err, "");
  const auto files = test_support::identities(a_);
  const auto log = test_support::identities(cache_);
  const RunResult loud = rebuild_logged();
  EXPECT_EQ(test_support::identities(a_), files);
  EXPECT_EQ(test_support::identities(cache_), log);
  EXPECT_EQ(loud.err, std::string(test_support::kNoArtworkWarning) + "\n");
  EXPECT_EQ(loud.out, quiet.out);
}

TEST_F(LoggedWarnings, ALogItCannotTrustCostsAWholeBuildAndOnlyADamagedOneIsNamed) {
  const std::string log = cache_ + "/build-log";
  const std::string damaged =
      "Warning: the build log " + log + " is damaged: this run builds the whole site\n";
  struct Case {
    const char* name;
    std::function<void()> spoil;
    bool named;
    bool unwritable = false;  // the run says it cannot leave a log there
  };
  const Case cases[] = {
      {"a byte changed",
       [&] {
         std::string bytes = test_support::read_file(log);
         bytes[bytes.size() / 2] = static_cast<char>(bytes[bytes.size() / 2] ^ 1);
         test_support::write_file(log, bytes);
       },
       true},
      {"cut short",
       [&] {
         const std::string bytes = test_support::read_file(log);
         test_support::write_file(log, bytes.substr(0, bytes.size() - 10));
       },
       true},
      {"missing", [&] { stdfs::remove(log); }, false},
      {"a directory, which cannot be read",
       [&] {
         stdfs::remove(log);
         stdfs::create_directory(log);
       },
       false, true},
  };
  ASSERT_EQ(rebuild_logged().status, 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const RunResult settled = settle();
    ASSERT_EQ(settled.status, 0);
    c.spoil();
    const RunResult spoiled = rebuild_logged();
    EXPECT_EQ(spoiled.status, 0);
    EXPECT_EQ(spoiled.out, settled.out);
    const std::string warned = (c.named ? damaged : "") + test_support::kNoArtworkWarning + "\n";
    if (c.unwritable) {
      EXPECT_TRUE(
          spoiled.err.starts_with(warned + "Warning: cannot write the build log " + log + " ("))
          << spoiled.err;
      EXPECT_TRUE(spoiled.err.ends_with("): the next run builds the whole site again\n"));
    } else {
      EXPECT_EQ(spoiled.err, warned);
    }
    // The next run has a log again, whatever became of this one; a directory stays one.
    if (stdfs::is_directory(log)) {
      stdfs::remove(log);
    }
  }
}

// Whether the process `pid` waits for a lock (its request shows in /proc/locks as "-> FLOCK").
bool waits_for_lock(pid_t pid) {
  std::istringstream locks(test_support::read_file("/proc/locks"));
  const std::string who = " " + std::to_string(pid) + " ";
  for (std::string line; std::getline(locks, line);) {
    if (line.find("-> FLOCK") != std::string::npos && line.find(who) != std::string::npos) {
      return true;
    }
  }
  return false;
}

// The zone a configuration names is recorded only when it is a name below the zones' directory:
// a FuseauHoraire that climbs out of it would have the log walk the whole file system.
TEST_F(RebuildRounds, AZoneNameThatLeavesTheZonesIsNotWalked) {
  const auto log_size = [this](const std::string& zone) {
    test_support::write_file(
        sb_ + "/fic/_website-_config.fic",
        test_support::config_fic(
            {{"Logo", "logo"}, {"Pages", "apropos"}, {"FuseauHoraire", zone}}));
    EXPECT_EQ(rebuild_logged().status, 0) << zone;
    return stdfs::file_size(cache_ + "/build-log");
  };
  const auto paris = log_size("Europe/Paris");
  for (const char* climbing : {"../../..", "../../../usr", "../../../../etc"}) {
    SCOPED_TRACE(climbing);
    EXPECT_LT(log_size(climbing), paris + 1024);
  }
}

TEST_F(RebuildRounds, ARunReadsItsLogOnlyOnceItHoldsTheOutput) {
  ASSERT_EQ(rebuild_logged().status, 0);
  ASSERT_EQ(settle().status, 0);
  // Another run holds the output, and changes the station while this one waits.
  auto held = util::lock_directory(a_);
  ASSERT_TRUE(held);
  std::vector<std::string> argv = {test_support::drovik2_binary(),
                                   "--soundbase-path",
                                   sb_,
                                   "--output",
                                   a_,
                                   "--cache-dir",
                                   cache_};
  const std::vector<std::string> more = options();
  argv.insert(argv.end(), more.begin(), more.end());
  test_support::Child waiting(argv);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!waits_for_lock(waiting.pid()) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_TRUE(waits_for_lock(waiting.pid()));
  title_ = "Changed while it waited";
  write_series();
  held = tl::make_unexpected(util::OsError::from_errno(0));
  const RunResult after = waiting.wait();

  const std::string b = dir_ / "fresh";
  const RunResult fresh = build_site(sb_, b, options());
  EXPECT_EQ(after.status, 0);
  EXPECT_EQ(after.out, fresh.out);
  EXPECT_EQ(after.err, "Waiting for another run writing " + a_ + "\n" + fresh.err);
  const auto rebuilt = test_support::read_tree(a_);
  for (const auto& [path, bytes] : test_support::read_tree(b)) {
    const auto there = rebuilt.find(path);
    EXPECT_TRUE(there != rebuilt.end() && there->second == bytes) << path;
  }
}

}  // namespace
