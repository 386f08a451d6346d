// SPDX-License-Identifier: GPL-3.0-or-later
// The search index across rebuilds, as the built program leaves it on disk: its manifest names
// only files that hold their bytes, whatever write failed, and the files of older generations go
// once no page can fetch them.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "search/digest.h"
#include "search/manifest.h"
#include "support/files.h"
#include "support/station.h"
#include "support/tree_snapshot.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test_support::build_site;
using test_support::files_of;
using test_support::read_file;
using test_support::TempDir;
using test_support::write_file;
using test_support::write_tree;

// The most bytes a file may have in the run whose writes fail: the index's chunks are larger, its
// manifest and its shards smaller.
constexpr rlim_t kRoom = 16 * 1024;

// 300 episodes of one series whose first is titled `first_title`, each with a long picture name:
// chunks of display data larger than kRoom, and a small manifest.
std::map<std::string, std::string> station(const std::string& first_title) {
  auto files = test_support::small_station();
  std::string list;
  for (int i = 0; i < 300; ++i) {
    const std::string key = "ep" + std::to_string(i);
    list += " " + key;
    files["fic/" + key + ".fic"] =
        "TextePod : " + (i == 0 ? first_title : "Titre " + std::to_string(i % 17)) +
        "\nCreation : " + std::to_string(1700000000 + i) + "\nPhotoPod : photo-" +
        std::string(180, 'x') + std::to_string(i) + "\n";
  }
  files["fic/emission.fic"] = "Titre : Émission\nEpisodes :" + list + "\n";
  return files;
}

// The files of search/ below `site` with their bytes.
std::map<std::string, std::string> index_files(const std::string& site) {
  return files_of(site + "/search");
}

// The files the manifest below `site` names, index.json with them.
std::set<std::string> named(const std::string& site) {
  const std::vector<std::string> names =
      search::named_files(read_file(site + "/search/index.json"));
  std::set<std::string> all(names.begin(), names.end());
  all.insert("index.json");
  return all;
}

// Every file the manifest names is there and holds the bytes its name's token tells.
void expect_whole(const std::string& site) {
  const auto files = index_files(site);
  for (const std::string& name : named(site)) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(files.contains(name));
    if (name != "index.json") {
      EXPECT_EQ(name.substr(name.find('.') + 1, 16), search::token(files.at(name)));
    }
  }
}

TEST(SearchGenerations, AWriteFailureLeavesTheManifestBeforeItAndItsFiles) {
  TempDir dir;
  const std::string site = dir / "site";
  write_tree(dir / "sb", station("Premier"));
  ASSERT_EQ(build_site(dir / "sb", site).status, 0);
  const auto before = index_files(site);
  ASSERT_GT(before.at(*named(site).begin()).size(), 0u);
  ASSERT_LT(before.at("index.json").size(), kRoom);

  // The first chunk, rewritten for the new title, no longer fits.
  write_tree(dir / "sb", station("Renommé"));
  const auto failed = build_site(dir / "sb", site, {}, {.max_file_size = kRoom});
  ASSERT_EQ(failed.status, 1) << failed.err;
  EXPECT_NE(failed.err.find("search/e0."), std::string::npos) << failed.err;
  EXPECT_EQ(read_file(site + "/search/index.json"), before.at("index.json"));
  expect_whole(site);
  for (const std::string& name : named(site)) {
    EXPECT_EQ(index_files(site).at(name), before.at(name)) << name;
  }

  // Once the disk has room, the index is a fresh build's, beside the files of the one it replaced.
  ASSERT_EQ(build_site(dir / "sb", dir / "fresh").status, 0);
  const auto fresh = index_files(dir / "fresh");
  ASSERT_EQ(build_site(dir / "sb", site).status, 0);
  expect_whole(site);
  EXPECT_NE(read_file(site + "/search/index.json"), before.at("index.json"));
  for (const auto& [name, bytes] : index_files(site)) {
    SCOPED_TRACE(name);
    if (fresh.contains(name)) {
      EXPECT_EQ(bytes, fresh.at(name));
    } else {
      ASSERT_TRUE(before.contains(name)) << "neither this index's nor the one it replaced";
      EXPECT_EQ(bytes, before.at(name));
    }
  }
  for (const auto& [name, bytes] : fresh) {
    EXPECT_TRUE(index_files(site).contains(name)) << name;
  }
}

// What a run that writes a new index leaves in search/ of three generations and of what is not
// the index's: with or without --prune, the same.
TEST(SearchGenerations, OnlyTheCurrentAndThePreviousIndexStayBesideWhatIsNotTheIndexs) {
  for (const std::vector<std::string>& extra :
       {std::vector<std::string>{}, std::vector<std::string>{"--prune"}}) {
    SCOPED_TRACE(extra.empty() ? "without --prune" : "with --prune");
    TempDir dir;
    const std::string site = dir / "site";
    write_tree(dir / "sb", station("Premier"));
    ASSERT_EQ(build_site(dir / "sb", site, extra).status, 0);
    const std::set<std::string> older = named(site);
    write_tree(dir / "sb", station("Deuxième"));
    ASSERT_EQ(build_site(dir / "sb", site, extra).status, 0);
    const std::set<std::string> previous = named(site);
    const std::string stray = "ti.0123456789abcdef.txt";
    write_file(site + "/search/notes.txt", "the station's");
    write_file(site + "/search/" + stray, "no manifest names it");
    fs::create_directory(site + "/search/mo.0123456789abcdef.txt");
    write_file(dir / "elsewhere.txt", "outside");
    fs::create_symlink(dir / "elsewhere.txt", site + "/search/li.0123456789abcdef.txt");
    write_tree(dir / "sb", station("Troisième"));
    const auto run = build_site(dir / "sb", site, extra);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err.find("search/"), std::string::npos) << run.err;
    EXPECT_EQ(run.out.find("search/"), std::string::npos) << run.out;
    const std::set<std::string> current = named(site);
    expect_whole(site);

    std::set<std::string> only_older;
    for (const std::string& name : older) {
      if (!previous.contains(name) && !current.contains(name)) {
        only_older.insert(name);
      }
    }
    ASSERT_FALSE(only_older.empty());
    struct Case {
      const char* what;
      std::set<std::string> names;
      bool kept;
    };
    const Case cases[] = {
        {"the current index", current, true},
        {"the index it replaced", previous, true},
        {"the index before", only_older, false},
        {"a file of the index's names that no manifest names", {stray}, false},
        {"a file of other names", {"notes.txt"}, true},
        {"a directory of the index's names", {"mo.0123456789abcdef.txt"}, true},
        {"a link of the index's names", {"li.0123456789abcdef.txt"}, true},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      for (const std::string& name : c.names) {
        EXPECT_EQ(fs::exists(fs::symlink_status(site + "/search/" + name)), c.kept) << name;
      }
    }
    EXPECT_EQ(read_file(dir / "elsewhere.txt"), "outside");
  }
}

// An index of the format before files were named by their bytes is replaced, and its files go
// with the first manifest of today's: no later manifest names them. Others stay.
TEST(SearchGenerations, TheFilesOfAnIndexOfTheEarlierFormatGoOnce) {
  TempDir dir;
  const std::string site = dir / "site";
  write_tree(dir / "sb", station("Premier"));
  write_file(site + "/search/index.json",
             R"({"version":2,"seal":"0011223344556677","episodes":1,"chunk":100,)"
             R"("chunks":["8a99cc70"],"shards":{"pr":[["premier","pr","38f51b47"]]},)"
             R"("unions":{"pr":["u-pr","7b5e036a"]}})");
  for (const char* name : {"e0.json", "pr.txt", "u-pr.txt", "notes.txt", "e1.json"}) {
    write_file(site + "/search/" + name, "earlier");
  }
  const auto run = build_site(dir / "sb", site);
  ASSERT_EQ(run.status, 0) << run.err;
  expect_whole(site);
  for (const char* name : {"e0.json", "pr.txt", "u-pr.txt"}) {
    EXPECT_FALSE(fs::exists(site + "/search/" + name)) << name;
  }
  // Not named by the earlier manifest: not known to be the index's.
  for (const char* name : {"notes.txt", "e1.json"}) {
    EXPECT_EQ(read_file(site + "/search/" + name), "earlier") << name;
  }
}

// A series left out unread hides which pages are the site's, not which files are the index's:
// those of older generations go all the same. An index that does not change removes nothing: a
// file no manifest names may be one that a page loaded before the last change still fetches.
TEST(SearchGenerations, AfterASeriesLeftOutTheIndexStillTakesFilesNoManifestNames) {
  TempDir dir;
  const std::string site = dir / "site";
  auto files = station("Premier");
  write_tree(dir / "sb", files);
  ASSERT_EQ(build_site(dir / "sb", site).status, 0);
  const std::set<std::string> previous = named(site);
  files["fic/_series-_index.fic"] = "PodcastsStatiques : emission absente\n";
  files["fic/ep0.fic"] = "TextePod : Renommé\nCreation : 1700000000\n";
  write_tree(dir / "sb", files);
  struct Case {
    const char* what;
    bool stray_kept;
  };
  const Case cases[] = {{"the index changes", false}, {"the index stays", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string stray = "ti.0123456789abcdef.txt";
    write_file(site + "/search/" + stray, "no manifest names it");
    write_file(site + "/search/notes.txt", "the station's");
    const auto pruned = build_site(dir / "sb", site, {"--keep-going", "--prune"});
    EXPECT_EQ(pruned.status, 3) << pruned.err;
    EXPECT_NE(pruned.err.find("Warning: --prune removed nothing"), std::string::npos);
    EXPECT_EQ(fs::exists(site + "/search/" + stray), c.stray_kept);
    EXPECT_EQ(read_file(site + "/search/notes.txt"), "the station's");
    expect_whole(site);
    for (const std::string& name : previous) {
      EXPECT_TRUE(fs::exists(site + "/search/" + name)) << name << " of the index replaced";
    }
  }
}

// An index read back is written back only where its bytes change: a file keeps its name, its
// bytes and its time until it changes, and then it is another file.
TEST(SearchGenerations, ARebuildWritesOnlyTheIndexFilesWhoseBytesChange) {
  TempDir dir;
  const std::string site = dir / "site";
  write_tree(dir / "sb", station("Premier"));
  ASSERT_EQ(build_site(dir / "sb", site).status, 0);
  const test_support::Tree first = test_support::snapshot(site + "/search");
  const auto same = build_site(dir / "sb", site, {"--prune"});
  ASSERT_EQ(same.status, 0) << same.err;
  EXPECT_EQ(same.out.find("Removed"), std::string::npos) << same.out;
  EXPECT_EQ(test_support::differences(first, test_support::snapshot(site + "/search")), "");

  write_tree(dir / "sb", station("Renommé"));
  ASSERT_EQ(build_site(dir / "sb", site).status, 0);
  ASSERT_EQ(build_site(dir / "sb", dir / "fresh").status, 0);
  const test_support::Tree after = test_support::snapshot(site + "/search");
  const auto fresh = index_files(dir / "fresh");
  std::size_t kept = 0;
  for (const auto& [name, node] : after) {
    SCOPED_TRACE(name);
    if (name == "index.json") {
      EXPECT_NE(node, first.at(name));
    } else if (first.contains(name)) {
      EXPECT_EQ(node, first.at(name)) << "an unchanged file is not written again";
      kept += fresh.contains(name) ? 1 : 0;
    } else {
      EXPECT_TRUE(fresh.contains(name)) << "a new file is one of the new index";
    }
  }
  // The title's chunk and shards changed; the other chunks and shards did not.
  EXPECT_GT(kept, fresh.size() / 2);
  EXPECT_LT(kept + 1, fresh.size());
}

}  // namespace
