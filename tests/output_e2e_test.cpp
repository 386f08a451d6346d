// SPDX-License-Identifier: GPL-3.0-or-later
// What a build does to its output directory over time: pages written by two entries, the mode
// of a replaced page, and a build nested in another build's output.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "support/files.h"
#include "support/process.h"
#include "support/station.h"
#include "support/tree_snapshot.h"
#include "util/dir.h"

namespace {

namespace fs = std::filesystem;
using test_support::build_site;
using test_support::identities;
using test_support::read_file;
using test_support::read_tree;
using test_support::RunResult;
using test_support::TempDir;
using test_support::write_file;
using test_support::write_tree;

const std::string kGenerator = GEN_SOUNDBASE_BINARY;

// An episode listed by two series has one page, and a series keyed "index" writes over the series
// index: each such path is written by two entries of the plan.
std::map<std::string, std::string> shared_episode_station() {
  auto files = test_support::small_station();
  files["fic/_series-_index.fic"] = "PodcastsStatiques : emission index matin\n";
  files["fic/index.fic"] = "Titre : Index\nEpisodes : ep1 commun\n";
  files["fic/matin.fic"] = "Titre : Matin\nEpisodes : commun\n";
  files["fic/commun.fic"] = "TextePod : Commun\nOgg : ok\nCreation : 1700000300\n";
  return files;
}

TEST(SharedPaths, APathTwoEntriesWriteIsDecidedByTheLastForAnyJobs) {
  TempDir dir;
  write_tree(dir / "sb", shared_episode_station());
  ASSERT_EQ(build_site(dir / "sb", dir / "fresh", {"--jobs", "1"}).status, 0);
  const auto fresh = read_tree(dir / "fresh");
  ASSERT_NE(read_file(dir / "fresh/episode/commun.html").find("Matin"), std::string::npos);
  for (const char* jobs : {"8", "1"}) {
    SCOPED_TRACE(std::string("--jobs ") + jobs);
    const std::string out = dir / ("site-" + std::string(jobs));
    ASSERT_EQ(build_site(dir / "sb", out, {"--jobs", jobs}).status, 0);
    EXPECT_EQ(read_tree(out), fresh);
    const auto first = identities(out);
    for (int rebuild = 0; rebuild < 3; ++rebuild) {
      SCOPED_TRACE(rebuild);
      const RunResult run = build_site(dir / "sb", out, {"--jobs", jobs});
      ASSERT_EQ(run.status, 0) << run.err;
      EXPECT_EQ(identities(out), first);
      EXPECT_EQ(read_tree(out), fresh);
    }
  }
}

TEST(ReplacedPages, KeepTheirModeAndGroup) {
  TempDir dir;
  auto files = test_support::small_station();
  write_tree(dir / "sb", files);
  const std::string out = dir / "site";
  ASSERT_EQ(build_site(dir / "sb", out).status, 0);
  const std::string page = out + "/episode/ep1.html";
  ASSERT_EQ(::chmod(page.c_str(), 0640), 0);
  // A group of this process's other than the one new files get, where it has one (root may give
  // any).
  gid_t group = ::getegid();
  if (::geteuid() == 0) {
    group = 4242;
  } else {
    gid_t groups[64];
    const int n = ::getgroups(64, groups);
    for (int i = 0; i < n; ++i) {
      if (groups[i] != ::getegid()) {
        group = groups[i];
      }
    }
  }
  ASSERT_EQ(::chown(page.c_str(), static_cast<uid_t>(-1), group), 0);
  files["fic/ep1.fic"] = "TextePod : Premier, autrement\nOgg : ok\nCreation : 1700000000\n";
  files["fic/emission.fic"] = "Titre : Émission\nEpisodes : ep1 ep2\n";
  files["fic/ep2.fic"] = "TextePod : Second\nOgg : ok\nCreation : 1700000002\n";
  write_tree(dir / "sb", files);
  ASSERT_EQ(build_site(dir / "sb", out).status, 0);
  ASSERT_NE(read_file(page).find("Premier, autrement"), std::string::npos);
  struct stat st {};
  ASSERT_EQ(::stat(page.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(st.st_gid, group);
  // A page new to the site gets the usual mode.
  ASSERT_EQ(::stat((out + "/episode/ep2.html").c_str(), &st), 0);
  const mode_t mask = ::umask(0);
  ::umask(mask);
  EXPECT_EQ(st.st_mode & 07777, 0666u & ~mask);
}

// A write refused for want of permission says who owns the directory and who the run is.
TEST(RefusedWrites, NameTheDirectorysOwnerAndTheRunsUser) {
  TempDir dir;
  write_tree(dir / "sb", test_support::small_station());
  const std::string out = dir / "site";
  ASSERT_EQ(build_site(dir / "sb", out).status, 0);
  // A page to change, in an output the run may not write to: as root, the run is another user.
  write_tree(dir / "sb", {{"txt/accueil.txt", "<p>Autre chose</p>"}});
  test_support::RunLimits limits;
  std::string owner = util::user_name(::geteuid());
  std::string runner = owner;
  // The program as the other user can reach it: the build tree may be below a directory only its
  // owner may enter (a clone in a mktemp -d directory).
  std::string program = test_support::drovik2_binary();
  if (::geteuid() == 0) {
    limits.run_as = std::make_pair(uid_t{65534}, gid_t{65534});
    runner = util::user_name(65534);
    fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::group_read |
                                    fs::perms::group_exec | fs::perms::others_read |
                                    fs::perms::others_exec);
    program = dir / "drovik2";
    fs::copy_file(test_support::drovik2_binary(), program);
  }
  fs::permissions(out, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
  const RunResult run =
      test_support::run_process({program, "--soundbase-path", dir / "sb", "--output", out}, limits);
  fs::permissions(out, fs::perms::owner_write, fs::perm_options::add);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err,
            "Error: Os { code: 13, kind: PermissionDenied, message: \"Permission denied\" } "
            "(writing " +
                out + "/index.html) (" + out + " is owned by " + owner + "; this run is " + runner +
                ")\n");
}

// A run on OUT/episode while OUT is built: the inner run leaves the outer run's staged files
// alone (their process is alive), and both runs succeed.
TEST(NestedOutputs, ARunInsideAnotherRunsOutputLeavesItsFilesAlone) {
  TempDir dir;
  const std::string sb = dir / "sb";
  ASSERT_EQ(test_support::run_process({kGenerator, sb, "40", "50"}).status, 0);
  const std::string out = dir / "site";
  ASSERT_EQ(build_site(sb, out).status, 0);
  // A staged file of a live process (this one's parent, the test runner) that a clean-up must not
  // take for a killed run's.
  const std::string live = out + "/episode/.drovik2-" + std::to_string(::getppid()) + "-0-0.tmp";
  write_file(live, "staged by a running build");
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    // The outer build rewrites every episode page, staging each beside its target.
    write_file(sb + "/txt/accueil.txt", "<p>Tour " + std::to_string(round) + "</p>\n");
    test_support::Child outer(
        {test_support::drovik2_binary(), "--soundbase-path", sb, "--output", out, "--jobs", "4"});
    const RunResult inner = build_site(sb, out + "/episode", {"--jobs", "4"});
    const RunResult outer_run = outer.wait();
    EXPECT_EQ(inner.status, 0) << inner.err;
    EXPECT_EQ(outer_run.status, 0) << outer_run.err;
  }
  EXPECT_EQ(read_file(live), "staged by a running build");
}

}  // namespace
