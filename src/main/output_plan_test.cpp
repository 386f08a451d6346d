/*
 * Checks the plan that plan_site() makes from a small JSON soundbase, and the templates compiled
 * into the program against those on disk. A plan's entries point at their variables instead of
 * holding them, so the first test turns those pointers back into names and compares the whole plan
 * as lines of text. The other plan tests look at the order of the groups, at data of the wrong
 * shape and at pointers after a move. The last test needs the source tree at run time, since it
 * reads the templates directory.
 */
#include "main/output_plan.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "main/templates.h"
#include "support/files.h"
#include "tmpl/environment.h"

namespace site {
namespace {

using nlohmann::json;

// Objects iterate in key order whatever order the text has, so "b" before "a" here is still
// planned as a, b. The keys "x/y", "s/0" and "sub/e" cover the slash rule at each level, and
// "empty" a series with no episodes.
const json kData = json::parse(R"({
  "pages": {"b": {"Titre": "B"}, "a": {"Titre": "A"}, "x/y": {"Titre": "XY"}},
  "series": {
    "s2": {"fic": {"Titre": "S2"}, "episodes": {"e9": {"TextePod": "E9"}}},
    "s1": {"fic": {"Titre": "S1"},
           "episodes": {"e2": {"TextePod": "E2"}, "e1": {"TextePod": "E1"},
                        "sub/e": {"TextePod": "no"}}},
    "s/0": {"fic": {"Titre": "S0"}, "episodes": {"e0": {"TextePod": "E0"}}},
    "empty": {"fic": {"Titre": "Vide"}, "episodes": {}}
  }
})");

// Where each object of kData's pages, series and episodes sits: "pages.a", "series.s1",
// "episode.e1".
const std::map<const json*, std::string>& names_in_data() {
  // Built on the first call and kept: kData is const, so the addresses used as keys stay valid.
  static const std::map<const json*, std::string> names = [] {
    std::map<const json*, std::string> all;
    // items() gives references to the stored elements, so &page is the address inside kData that a
    // plan entry can point to.
    for (const auto& [key, page] : kData["pages"].items()) {
      all[&page] = "pages." + key;
    }
    for (const auto& [key, serie] : kData["series"].items()) {
      all[&serie] = "series." + key;
      // Indexing a const object needs the key to exist, so each series added to kData must have
      // "episodes", even if empty.
      for (const auto& [episode_key, episode] : serie["episodes"].items()) {
        all[&episode] = "episode." + episode_key;
      }
    }
    return all;
  }();
  return names;
}

// An entry in one line: what it does, with what, and the variables it sees, each named by where
// it points in kData ("series.s1") or by its text for the plan's own values.
std::string describe(const OutputEntry& e) {
  std::string line;
  // Only a render goes on to the variables below; the other two kinds return here, so variables on
  // them would not show.
  switch (e.kind) {
    case OutputEntry::Kind::MakeDirectory:
      return "mkdir " + e.path;
    case OutputEntry::Kind::Bytes:
      return "bytes " + e.path;
    case OutputEntry::Kind::Render:
      line = "render " + e.path + " from " + std::string(e.template_name);
  }
  for (const PageVariable& v : e.variables) {
    line += " " + std::string(v.name) + "=";
    if (v.value == nullptr) {
      line += "null";
      continue;
    }
    // The lookup is by address, not by content. A copied page would not be found, and
    // get<std::string>() would then throw on the object, so the test also fails if the plan copies
    // data instead of pointing to it.
    const auto named = names_in_data().find(v.value);
    line +=
        named != names_in_data().end() ? named->second : "'" + v.value->get<std::string>() + "'";
  }
  return line;
}

TEST(Plan, ListsEveryFileInWritingOrderWithTheVariablesEachRenderSees) {
  const SitePlan plan = plan_site(kData);
  std::vector<std::string> got;
  for (const OutputEntry& e : plan.entries) {
    got.push_back(describe(e));
  }
  // Keys in byte order ("empty" < "s/0" < "s1"). A key with a slash gets no page, but its series
  // still sets the variables its episodes see; a series page sees the episode left from the
  // series before it, and every page of the last group the last custom page.
  const std::vector<std::string> expected = {
      "mkdir serie",
      "mkdir episode",
      "render index.html from index.html",
      "render programme.html from programme.html",
      "render serie/index.html from serie_index.html",
      "render episode/index.html from episode_index.html",
      "render style.css from style.css",
      "mkdir img",
      "render img/download.svg from img/download.svg",
      "render img/earth.svg from img/earth.svg",
      "render img/play.svg from img/play.svg",
      "render img/plus.svg from img/plus.svg",
      "render img/rss.svg from img/rss.svg",
      "render img/share.svg from img/share.svg",
      "mkdir script",
      "bytes script/main.js",
      "mkdir page",
      "render page/a.html from page.html page=pages.a",
      "render page/b.html from page.html page=pages.b",
      "mkdir serie",
      "mkdir episode",
      "render serie/empty.html from serie.html page=pages.b serie=series.empty serie_name='empty'",
      "render episode/e0.html from episode.html page=pages.b serie=series.s/0 serie_name='s/0' "
      "episode=episode.e0 episode_name='e0'",
      "render serie/s1.html from serie.html page=pages.b serie=series.s1 serie_name='s1' "
      "episode=episode.e0 episode_name='e0'",
      "render episode/e1.html from episode.html page=pages.b serie=series.s1 serie_name='s1' "
      "episode=episode.e1 episode_name='e1'",
      "render episode/e2.html from episode.html page=pages.b serie=series.s1 serie_name='s1' "
      "episode=episode.e2 episode_name='e2'",
      "render serie/s2.html from serie.html page=pages.b serie=series.s2 serie_name='s2' "
      "episode=episode.e2 episode_name='e2'",
      "render episode/e9.html from episode.html page=pages.b serie=series.s2 serie_name='s2' "
      "episode=episode.e9 episode_name='e9'",
  };
  // Compares order as well as content, the repeated mkdir lines included. Skipped keys differ:
  // "s/0" still sets serie for e0, but "x/y" leaves page at pages.b, and "sub/e", which sorts
  // after e2, leaves episode.e2 for serie/s2.html.
  EXPECT_EQ(got, expected);
}

TEST(Plan, GroupsFollowEachOtherInTheirOrder) {
  const SitePlan plan = plan_site(kData);
  std::vector<Group> groups;
  for (const OutputEntry& e : plan.entries) {
    // Records a group only when it changes, so a group that resumed after another would appear
    // twice and fail the comparison.
    if (groups.empty() || groups.back() != e.group) {
      groups.push_back(e.group);
    }
  }
  EXPECT_EQ(groups, (std::vector<Group>{Group::KnownPages, Group::ImagesAndScript,
                                        Group::CustomPages, Group::SeriesAndEpisodes}));
  std::vector<std::string_view> lines;
  for (Group g : groups) {
    lines.push_back(progress_line(g));
  }
  EXPECT_EQ(lines, (std::vector<std::string_view>{"Render known pages", "Render images",
                                                  "Render custom pages", "Render serie page"}));
  // The script is the one file not rendered, and goes out as stored.
  for (const OutputEntry& e : plan.entries) {
    if (e.kind == OutputEntry::Kind::Bytes) {
      EXPECT_EQ(e.bytes, main_script());
    }
  }
}

TEST(Plan, DataOfTheWrongShapeStillGivesTheFixedFiles) {
  const json cases[] = {
      json(),
      json::array(),
      json::parse(R"({"pages": [1, 2], "series": "none"})"),
      json::parse(R"({"pages": {}, "series": {"s": {"episodes": 3}}})"),
  };
  // None of these may throw: a null, an array, members of the wrong type, and a series whose
  // episodes is a number.
  for (const json& data : cases) {
    SCOPED_TRACE(data.dump());
    const SitePlan plan = plan_site(data);
    std::size_t renders = 0;
    for (const OutputEntry& e : plan.entries) {
      renders += e.kind == OutputEntry::Kind::Render;
    }
    // Five known pages and six icons; a series without an episodes object still has its page.
    const bool one_series = data.is_object() && data.contains("series") &&
                            data["series"].is_object() && !data["series"].empty();
    // The first three cases expect 11 renders; the fourth has one series, "s", and expects 12.
    EXPECT_EQ(renders, 11u + (one_series ? 1u : 0u));
  }
}

TEST(Plan, MovingItKeepsEveryVariableInPlace) {
  SitePlan plan = plan_site(kData);
  const OutputEntry& last = plan.entries.back();
  // Taken before the move, from the last variable of the last entry: the episode_name of
  // episode/e9.html, a value of the plan's own and not part of kData.
  const json* name = last.variables.back().value;
  SitePlan moved = std::move(plan);
  EXPECT_EQ(moved.entries.back().variables.back().value, name);
  // Reads through the old pointer, as a render would: the address must still lead to the same
  // text, not just compare equal.
  EXPECT_EQ(*name, "e9");
}

TEST(CompiledTemplates, EveryFileUnderTemplatesIsCompiledInAsStored) {
  // The closing slash matters: cutting root.size() characters off a path then leaves a name such
  // as "img/rss.svg", the form the table uses.
  const std::string root = DROVIK_SOURCE_DIR "/templates/";
  std::set<std::string> on_disk;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    if (entry.is_regular_file()) {
      on_disk.insert(entry.path().string().substr(root.size()));
    }
  }
  // The script comes from main_script() and not from the table, so its name is put in by hand; a
  // table that listed it too would fail as a duplicate.
  std::set<std::string> compiled = {"script/main"};
  EXPECT_EQ(main_script(), test_support::read_file(root + "script/main"));
  for (const CompiledFile& file : template_files()) {
    SCOPED_TRACE(file.name);
    // insert() reports whether the name was new; the set alone would hide a duplicate.
    EXPECT_TRUE(compiled.insert(std::string(file.name)).second) << "listed twice";
    EXPECT_EQ(file.text, test_support::read_file(root + std::string(file.name)));
  }
  // Fails both ways: for a file on disk that was not compiled in, and for a compiled one no longer
  // on disk.
  EXPECT_EQ(compiled, on_disk);

  // Registration in the table's order links: every parent and library comes first.
  tmpl::Environment env;
  EXPECT_TRUE(env.add_templates(compiled_templates()));
  for (const std::string_view icon : icon_templates()) {
    EXPECT_TRUE(icon.starts_with("img/")) << icon;
  }
  // The same six icons are part of the 11 fixed renders counted above, so a new icon changes both
  // numbers.
  EXPECT_EQ(icon_templates().size(), 6u);
}

}  // namespace
}  // namespace site
