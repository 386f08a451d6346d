// SPDX-License-Identifier: GPL-3.0-or-later
#include "output/prune.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/files.h"

namespace site {
namespace {

using util::DirEntry;
using util::EntryType;

// Checks the choice of names on hand-made listings, then the removal itself on real files. The
// first test calls `prunable` directly and needs no file system. The second opens an output in a
// temporary directory, runs `prune_site` over the whole table of directories and looks at what is
// left. Both get their plan from `plan_writing`.
constexpr std::string_view kPages[] = {".html", ".xml"};
constexpr std::string_view kIndex[] = {".json", ".txt"};
// As the site's layout has them, in its order.
constexpr PrunedDirectory kDirectories[] = {{"serie", kPages},    {"episode", kPages},
                                            {"page", kPages},     {"feed", kPages},
                                            {"episodes", kPages}, {"search", kIndex}};

// The result only views `name`, so callers pass string literals, which outlive it.
PrunedDirectory pages_in(std::string_view name) {
  return PrunedDirectory{name, kPages};
}

// Paths are relative to the output. The entries made for them keep their default kind, which must
// not be MakeDirectory if `prunable` is to count them as written.
SitePlan plan_writing(const std::vector<std::string>& paths) {
  SitePlan plan;
  OutputEntry& dir = plan.entries.emplace_back();
  dir.kind = OutputEntry::Kind::MakeDirectory;
  dir.path = "episode";
  for (const auto& path : paths) {
    plan.entries.emplace_back().path = path;
  }
  return plan;
}

TEST(Prune, RemovesOnlyTheSitesOwnFilesThatTheBuildDidNotWrite) {
  const SitePlan plan = plan_writing({"episode/kept.html", "serie/kept.html", "feed/s.xml"});
  // Two of these ten are to go. "kept.html" is planned; the .txt, .tmp and .bak names have the
  // wrong ending; "html" lacks the dot; the last three end rightly but are not regular files.
  const std::vector<DirEntry> entries = {
      {"kept.html", EntryType::Regular},          {"gone.html", EntryType::Regular},
      {"gone.xml", EntryType::Regular},           {"notes.txt", EntryType::Regular},
      {".drovik2-1-2-3.tmp", EntryType::Regular}, {"html", EntryType::Regular},
      {"old.html.bak", EntryType::Regular},       {"sub.html", EntryType::Directory},
      {"link.html", EntryType::Symlink},          {"pipe.html", EntryType::Other},
  };
  EXPECT_EQ(prunable(plan, pages_in("episode"), entries),
            (std::vector<std::string>{"gone.html", "gone.xml"}));
  // A file of the same name written into another directory does not keep it.
  EXPECT_EQ(prunable(plan, pages_in("page"), {{"kept.html", EntryType::Regular}}),
            std::vector<std::string>{"kept.html"});
  EXPECT_TRUE(prunable(plan, pages_in("feed"), {{"s.xml", EntryType::Regular}}).empty());
  // The search index's own kinds are its shards and its JSON files.
  const SitePlan search = plan_writing({"search/ab.txt", "search/index.json"});
  // "notes.html" stays because the extensions are those of the directory asked about, and .html is
  // not in `kIndex`.
  EXPECT_EQ(prunable(search, PrunedDirectory{"search", kIndex},
                     {{"ab.txt", EntryType::Regular},
                      {"ab-1.txt", EntryType::Regular},
                      {"index.json", EntryType::Regular},
                      {"e3.json", EntryType::Regular},
                      {"notes.html", EntryType::Regular},
                      {"old.json", EntryType::Directory}}),
            (std::vector<std::string>{"ab-1.txt", "e3.json"}));
  // The prefix compared is "episodes/", which "episode/kept.html" does not start with, so no name
  // counts as written and "2.html" goes.
  EXPECT_EQ(prunable(plan, pages_in("episodes"), {{"2.html", EntryType::Regular}}),
            std::vector<std::string>{"2.html"});
}

TEST(Prune, LeavesDirectoriesLinksTheirTargetsAndEverythingElse) {
  test_support::TempDir dir;
  const std::string out = dir / "out";
  dir.write("out/episode/kept.html", "k");
  dir.write("out/episode/gone.html", "g");
  dir.write("out/serie/gone.xml", "g");
  dir.write("out/page/notes.txt", "n");
  // A directory whose own name ends in .html: it must stay, and the file inside must not be
  // reached.
  dir.write("out/episode/sub.html/inner.html", "i");
  dir.write("outside/target.html", "t");
  ASSERT_EQ(::symlink((dir / "outside/target.html").c_str(), (out + "/episode/link.html").c_str()),
            0);
  // Neither the top level nor img is in `kDirectories`, so this file and the next stay despite
  // their ending.
  dir.write("out/index-old.html", "top level");
  dir.write("out/img/old.html", "another directory");
  dir.write("out/page/left-out.html", "a page the build left out");
  // A directory of the site that is a link, here one the plan does not make: not looked into.
  dir.write("outside/feed/old.xml", "outside");
  ASSERT_EQ(::symlink((dir / "outside/feed").c_str(), (out + "/feed").c_str()), 0);

  const SitePlan plan = plan_writing({"episode/kept.html"});
  auto output = OutputDir::open(out, plan);
  ASSERT_TRUE(output) << output.error();
  // The last argument alone saves "page/left-out.html", which the plan does not write.
  const PruneOutcome outcome = prune_site(plan, *output, kDirectories, {"page/left-out.html"});
  // The linked feed, and episodes and search, which were never created, must not be reported as
  // failures.
  EXPECT_TRUE(outcome.failed.empty());
  // serie comes first because `kDirectories` lists it first. Each directory loses just one file,
  // so the expected order does not depend on how a listing is sorted.
  EXPECT_EQ(outcome.removed,
            (std::vector<std::string>{out + "/serie/gone.xml", out + "/episode/gone.html"}));
  EXPECT_EQ(test_support::read_file(dir / "outside/feed/old.xml"), "outside");
  EXPECT_EQ(test_support::read_file(out + "/page/left-out.html"), "a page the build left out");
  namespace fs = std::filesystem;
  for (const char* kept : {"episode/kept.html", "page/notes.txt", "episode/sub.html/inner.html",
                           "index-old.html", "img/old.html"}) {
    EXPECT_TRUE(fs::exists(out + "/" + kept)) << kept;
  }
  EXPECT_TRUE(fs::is_symlink(out + "/episode/link.html"));
  EXPECT_EQ(test_support::read_file(dir / "outside/target.html"), "t");
  EXPECT_FALSE(fs::exists(out + "/episode/gone.html"));
}

}  // namespace
}  // namespace site
