// SPDX-License-Identifier: GPL-3.0-or-later
#include "site/output_plan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "search/site_search.h"
#include "site/programme_json.h"
#include "site/templates.h"
#include "support/files.h"
#include "tavu_helpers/episode_order.h"
#include "tmpl/environment.h"

namespace site {
namespace {

using nlohmann::json;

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
  static const std::map<const json*, std::string> names = [] {
    std::map<const json*, std::string> all;
    for (const auto& [key, page] : kData["pages"].items()) {
      all[&page] = "pages." + key;
    }
    for (const auto& [key, serie] : kData["series"].items()) {
      all[&serie] = "series." + key;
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
  switch (e.kind) {
    case OutputEntry::Kind::MakeDirectory:
      return "mkdir " + e.path;
    case OutputEntry::Kind::Bytes:
      return "bytes " + e.path;
    case OutputEntry::Kind::Kept:
      return "kept " + e.path;
    case OutputEntry::Kind::Render:
      line = "render " + e.path + " from " + std::string(e.template_name);
  }
  for (const PageVariable& v : e.variables) {
    line += " " + std::string(v.name) + "=";
    if (v.value == nullptr) {
      line += "null";
      continue;
    }
    const auto named = names_in_data().find(v.value);
    line += named != names_in_data().end() ? named->second
            : v.value->is_string()         ? "'" + v.value->get<std::string>() + "'"
                                           : v.value->dump();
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
      "bytes programme.ics",
      "render serie/index.html from serie_index.html",
      "render episode/index.html from episode_index.html",
      "render recherche.html from search.html",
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
      "bytes programme.json",
      "mkdir page",
      "render page/a.html from page.html page=pages.a",
      "render page/b.html from page.html page=pages.b",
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
      "mkdir search",
  };
  EXPECT_EQ(got, expected);
}

TEST(Plan, GroupsFollowEachOtherInTheirOrder) {
  const SitePlan plan = plan_site(kData);
  std::vector<Group> groups;
  for (const OutputEntry& e : plan.entries) {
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
  // The script, the grid it reads and the programme's calendar are the files not rendered: the
  // script goes out as stored.
  for (const OutputEntry& e : plan.entries) {
    if (e.kind == OutputEntry::Kind::Bytes && e.path == "programme.ics") {
      EXPECT_EQ(e.bytes.substr(0, 17), "BEGIN:VCALENDAR\r\n");
    } else if (e.kind == OutputEntry::Kind::Bytes) {
      EXPECT_EQ(e.bytes, e.path == "programme.json" ? programme_json(kData, "Europe/Paris")
                                                    : std::string(main_script()));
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
  for (const json& data : cases) {
    SCOPED_TRACE(data.dump());
    const SitePlan plan = plan_site(data);
    std::size_t renders = 0;
    for (const OutputEntry& e : plan.entries) {
      renders += e.kind == OutputEntry::Kind::Render;
    }
    // Six known pages and six icons; a series without an episodes object still has its page.
    const bool one_series = data.is_object() && data.contains("series") &&
                            data["series"].is_object() && !data["series"].empty();
    EXPECT_EQ(renders, 12u + (one_series ? 1u : 0u));
  }
}

TEST(Plan, MovingItKeepsEveryVariableInPlace) {
  SitePlan plan = plan_site(kData);
  const std::size_t last_page = plan.entries.size() - 2;  // before search/
  const json* name = plan.entries[last_page].variables.back().value;
  SitePlan moved = std::move(plan);
  EXPECT_EQ(moved.entries[last_page].variables.back().value, name);
  EXPECT_EQ(*name, "e9");
}

// The value of the variable `name` that `entry` shows its render, or nullptr.
const json* variable(const OutputEntry& entry, std::string_view name) {
  for (const PageVariable& v : entry.variables) {
    if (v.name == name) {
      return v.value;
    }
  }
  return nullptr;
}

// The render entry writing `path`, or nullptr.
const OutputEntry* entry_for(const SitePlan& plan, std::string_view path) {
  for (const OutputEntry& e : plan.entries) {
    if (e.kind == OutputEntry::Kind::Render && e.path == path) {
      return &e;
    }
  }
  return nullptr;
}

// Two series sharing the episode key "e1"; times that order differently as text and as numbers.
const json kStation = json::parse(R"({
  "tavu": {"args": {"website_prefix": "/radio", "soundbase_prefix": "/media"}},
  "pages": {"p": {"Titre": "P"}},
  "series": {
    "s1": {"fic": {"Titre": "S1"}, "episodes": {
      "e1": {"Ogg": "ok", "Creation": "100"},
      "e2": {"Ogg": "ok", "Creation": "9"},
      "e3": {"Ogg": "ok", "Creation": "8 mai"},
      "e4": {"Ogg": "OK", "Creation": "500"},
      "e5": {"Creation": "600"},
      "e6": {"Ogg": "ok", "Creation": "100"},
      "sub/e7": {"Ogg": "ok", "Creation": "700"}}},
    "s2": {"fic": {"Titre": "S2"}, "episodes": {"e1": {"Ogg": "ok", "Creation": "100"}}},
    "index": {"fic": {"Titre": "I"}, "episodes": {}},
    "s/3": {"fic": {"Titre": "S3"}, "episodes": {"e8": {"Ogg": "ok", "Creation": "800"}}}
  },
  "episodes_by_date": [["s/3", "e8", "800"], ["s1", "sub/e7", "700"], ["s1", "e5", "600"],
                       ["s1", "e4", "500"], ["s1", "e2", "9"], ["s1", "e3", "8 mai"],
                       ["s1", "e1", "100"], ["s2", "e1", "100"], ["s1", "e6", "100"]]
})");

PlanOptions with_origin(std::size_t sitemap_limit = 50000) {
  PlanOptions options;
  options.origin = "https://radio.example";
  options.sitemap_limit = sitemap_limit;
  return options;
}

TEST(Plan, WithAnOriginEveryPageAnnouncesTheFeedsThatFollowAllPages) {
  const SitePlan plan = plan_site(kStation, with_origin());
  std::size_t last_page = 0;
  for (std::size_t i = 0; i < plan.entries.size(); ++i) {
    const OutputEntry& e = plan.entries[i];
    SCOPED_TRACE(e.path);
    const bool page = e.kind == OutputEntry::Kind::Render && e.path.ends_with(".html");
    if (page) {
      last_page = i;
      ASSERT_NE(variable(e, "feeds"), nullptr);
      EXPECT_EQ(*variable(e, "feeds"), true);
    } else {
      EXPECT_EQ(variable(e, "feeds"), nullptr);
    }
  }
  std::vector<std::string> tail;
  for (std::size_t i = last_page + 1; i < plan.entries.size(); ++i) {
    tail.push_back(describe(plan.entries[i]).substr(0, describe(plan.entries[i]).find(" site=")));
    EXPECT_EQ(plan.entries[i].group, Group::SeriesAndEpisodes);
  }
  // search/ for the index's own plan, then a feed for each series whose page is written; "index"
  // replaces the series index page, and has its own feed all the same.
  EXPECT_EQ(tail,
            (std::vector<std::string>{
                "mkdir search", "mkdir feed", "render feed/index.xml from serie_feed.xml",
                "render feed/s1.xml from serie_feed.xml", "render feed/s2.xml from serie_feed.xml",
                "render feed.xml from station_feed.xml", "render sitemap.xml from sitemap.xml"}));
  const OutputEntry& s1 = *entry_for(plan, "feed/s1.xml");
  EXPECT_EQ(*variable(s1, "serie"), kStation["series"]["s1"]);
  EXPECT_EQ(*variable(s1, "serie_name"), "s1");
  json site = *variable(s1, "site");
  EXPECT_EQ(site["link"], "https://radio.example/radio");
  EXPECT_EQ(site["media"], "https://radio.example/media");
  EXPECT_EQ(site["generator"], "drovik2 0.1.0");
  // The pages see the same value, for their cards.
  EXPECT_EQ(variable(*entry_for(plan, "index.html"), "site"), variable(s1, "site"));

  // Without one: the same pages, none of them announcing anything, and after them only search/.
  const SitePlan plain = plan_site(kStation);
  ASSERT_EQ(plain.entries.size(), last_page + 2);
  EXPECT_EQ(describe(plain.entries.back()), "mkdir search");
  ASSERT_EQ(describe(plan.entries[last_page + 1]), "mkdir search");
  for (std::size_t i = 0; i + 1 < plain.entries.size(); ++i) {
    EXPECT_EQ(plain.entries[i].path, plan.entries[i].path);
    EXPECT_EQ(variable(plain.entries[i], "feeds"), nullptr);
  }
}

TEST(Plan, FeedItemsAreEpisodesWithAudioAndAPageNewestFirst) {
  const SitePlan plan = plan_site(kStation, with_origin());
  // In the site's own order, its indexes' and its search's: the later Creation text first (9
  // before 8 mai before 100), ties by series key then key; "OK" is not "ok", and an episode
  // without a page of its own leads nowhere. The date is the latest that reads as a time.
  const auto items_and_date = [](const json& channel) {
    json kept = json::object();
    for (const char* key : {"items", "pub_date"}) {
      if (channel.contains(key)) {
        kept[key] = channel[key];
      }
    }
    return kept;
  };
  EXPECT_EQ(items_and_date(*variable(*entry_for(plan, "feed/s1.xml"), "channel")),
            json::parse(R"({"items": ["e2", "e3", "e1", "e6"],
                            "pub_date": "Thu, 01 Jan 1970 00:01:40 +0000"})"));
  EXPECT_EQ(items_and_date(*variable(*entry_for(plan, "feed/index.xml"), "channel")),
            json::parse(R"({"items": []})"));
  // The station: sorted as the series feeds are, each episode key once at its first place,
  // dated by its newest item.
  EXPECT_EQ(items_and_date(*variable(*entry_for(plan, "feed.xml"), "channel")),
            json::parse(R"({"items": [["s1", "e2"], ["s1", "e3"], ["s1", "e1"], ["s1", "e6"]],
                            "pub_date": "Thu, 01 Jan 1970 00:01:40 +0000"})"));
}

// The feeds list their items as the episode index does: whatever the Creation texts (one that
// is no number, a nine-digit time, equal ones, none), in the order of `episodes_by_date`.
TEST(Plan, TheFeedsOrderIsTheIndexes) {
  json data = json::parse(R"({"series": {
      "b": {"fic": {}, "episodes": {"b1": {"Ogg": "ok", "Creation": "1700000000"},
                                    "b2": {"Ogg": "ok", "Creation": ""}}},
      "a": {"fic": {}, "episodes": {"a1": {"Ogg": "ok", "Creation": "999999999"},
                                    "a2": {"Ogg": "ok", "Creation": "hier"},
                                    "a3": {"Ogg": "ok", "Creation": "1700000000"}}}},
    "episodes_by_date": []})");
  std::vector<tavu::EpisodePlace> places;
  for (const auto& [serie, value] : data["series"].items()) {
    for (const auto& [key, episode] : value["episodes"].items()) {
      places.push_back({episode["Creation"].get_ref<const std::string&>(), serie, key});
    }
  }
  std::sort(places.begin(), places.end(), tavu::comes_before);
  json index = json::array();
  for (const tavu::EpisodePlace& p : places) {
    data["episodes_by_date"].push_back({p.serie, p.key, p.creation});
    index.push_back(json::array({p.serie, p.key}));
  }
  ASSERT_EQ(index, json::parse(R"([["a", "a2"], ["a", "a1"], ["a", "a3"], ["b", "b1"],
                                   ["b", "b2"]])"));
  const SitePlan plan = plan_site(data, with_origin());
  const json& station = *variable(*entry_for(plan, "feed.xml"), "channel");
  EXPECT_EQ(station["items"], index);
  EXPECT_EQ(station["pub_date"], "Tue, 14 Nov 2023 22:13:20 +0000");
  EXPECT_EQ((*variable(*entry_for(plan, "feed/a.xml"), "channel"))["items"],
            json::parse(R"(["a2", "a1", "a3"])"));
}

TEST(Plan, TheStationFeedHoldsTheHundredNewest) {
  json data = json::parse(R"({"series": {"s": {"fic": {}, "episodes": {}}},
                              "episodes_by_date": []})");
  for (int i = 0; i < 150; ++i) {
    const std::string key = "e" + std::to_string(1000 - i);
    const std::string creation = std::to_string(1700001000 - i);
    data["series"]["s"]["episodes"][key] = {{"Ogg", "ok"}, {"Creation", creation}};
    data["episodes_by_date"].push_back({"s", key, creation});
  }
  const SitePlan plan = plan_site(data, with_origin());
  const json& items = (*variable(*entry_for(plan, "feed.xml"), "channel"))["items"];
  ASSERT_EQ(items.size(), 100u);
  EXPECT_EQ(items.front(), json::array({"s", "e1000"}));
  EXPECT_EQ(items.back(), json::array({"s", "e901"}));
}

TEST(Plan, TheSitemapListsEveryPageOnceInWritingOrderAndSplitsPastItsLimit) {
  // Writing order: "index" < "s/3" < "s1" < "s2"; serie/index.html and episode/e1.html are
  // written twice and listed once, at their first place.
  const json expected = json::parse(R"([
      "index.html", "programme.html", "serie/index.html", "episode/index.html", "recherche.html",
      "page/p.html",
      "episode/e8.html", "serie/s1.html", "episode/e1.html", "episode/e2.html", "episode/e3.html",
      "episode/e4.html", "episode/e5.html", "episode/e6.html", "serie/s2.html"])");
  // Each with the date of what it shows (an episode's own, a series' newest episode's) from the
  // second place on, as loop.index counts.
  const json dates = json::parse(R"([null, null, null, null, null, null, null, 800, 700, 100, 9,
                                     null, 500, 600, 100, 100])");
  const SitePlan plan = plan_site(kStation, with_origin());
  ASSERT_NE(entry_for(plan, "sitemap.xml"), nullptr);
  EXPECT_EQ(entry_for(plan, "sitemap.xml")->template_name, "sitemap.xml");
  EXPECT_EQ(*variable(*entry_for(plan, "sitemap.xml"), "sitemap"),
            json({{"paths", expected}, {"dates", dates}}));
  EXPECT_EQ(entry_for(plan, "sitemap-1.xml"), nullptr);

  for (const std::size_t limit : {15u, 5u, 1u}) {
    SCOPED_TRACE(limit);
    const SitePlan split = plan_site(kStation, with_origin(limit));
    const std::size_t parts = (expected.size() + limit - 1) / limit;
    json listed = json::array();
    json names = json::array();
    for (std::size_t i = 1; i <= parts && parts > 1; ++i) {
      const std::string name = "sitemap-" + std::to_string(i) + ".xml";
      const OutputEntry* part = entry_for(split, name);
      ASSERT_NE(part, nullptr) << name;
      EXPECT_EQ(part->template_name, "sitemap.xml");
      const json& paths = (*variable(*part, "sitemap"))["paths"];
      EXPECT_LE(paths.size(), limit);
      listed.insert(listed.end(), paths.begin(), paths.end());
      names.push_back(name);
    }
    const OutputEntry& last = split.entries.back();
    EXPECT_EQ(last.path, "sitemap.xml");
    if (parts == 1) {
      EXPECT_EQ(last.template_name, "sitemap.xml");
      continue;
    }
    EXPECT_EQ(last.template_name, "sitemap_index.xml");
    EXPECT_EQ(*variable(last, "sitemap"), json({{"parts", names}}));
    EXPECT_EQ(listed, expected);
  }
}

TEST(Plan, TextsThePlanMakesForFeedsAreFitForXml) {
  json data = kStation;
  data["tavu"]["args"]["website_prefix"] = std::string(
      "/r\x01"
      "a\0d",
      6);
  data["tavu"]["args"]["soundbase_prefix"] = "https://cdn.example/\x02sb";
  data["series"]["s1"]["episodes"][std::string("e\x03", 2)] = {{"Ogg", "ok"}, {"Creation", "1"}};
  const SitePlan plan = plan_site(data, with_origin());
  const json& site = *variable(*entry_for(plan, "feed.xml"), "site");
  // Addresses are made valid URIs: what no URI holds is percent-encoded, NUL included.
  EXPECT_EQ(site["link"], "https://radio.example/r%01a%00d");
  EXPECT_EQ(site["media"], "https://cdn.example/%02sb");
  // The page's path keeps its bytes; the sitemap lists it cleaned.
  EXPECT_NE(entry_for(plan, std::string("episode/e\x03.html")), nullptr);
  const json& paths = (*variable(*entry_for(plan, "sitemap.xml"), "sitemap"))["paths"];
  EXPECT_NE(std::find(paths.begin(), paths.end(), json("episode/e.html")), paths.end());
}

TEST(Plan, TheEpisodeIndexSplitsIntoPagesOfItsSizeNewestFirst) {
  json data =
      json::parse(R"({"series": {"s": {"fic": {}, "episodes": {}}}, "episodes_by_date": []})");
  for (int i = 5; i > 0; --i) {
    data["episodes_by_date"].push_back({"s", "e" + std::to_string(i), std::to_string(i)});
  }
  const auto index_pages = [&](std::size_t size) {
    PlanOptions options;
    options.index_page_size = size;
    const SitePlan plan = plan_site(data, options);
    std::vector<std::string> lines;
    for (const OutputEntry& e : plan.entries) {
      if (e.group != Group::KnownPages) {
        break;
      }
      if (e.path.starts_with("episode") && e.path != "episode") {
        const json* page = variable(e, "episode_page");
        lines.push_back(describe(e).substr(0, describe(e).find(" episode_page=")) +
                        (page != nullptr ? " " + page->dump() : ""));
      }
    }
    return lines;
  };
  EXPECT_EQ(index_pages(2),
            (std::vector<std::string>{
                "render episode/index.html from episode_index.html "
                R"({"entries":[["s","e5"],["s","e4"]],"older":"/episodes/2.html"})",
                "mkdir episodes",
                "render episodes/2.html from episode_index.html "
                R"({"entries":[["s","e3"],["s","e2"]],"newer":"/episode/index.html",)"
                R"j("number":"2","older":"/episodes/3.html","title":"Épisodes (page 2)"})j",
                "render episodes/3.html from episode_index.html "
                R"({"entries":[["s","e1"]],"newer":"/episodes/2.html","number":"3",)"
                R"j("title":"Épisodes (page 3)"})j"}));
  // As many tiles as a page holds, or no size: one page, as without the option.
  const std::vector<std::string> one = {"render episode/index.html from episode_index.html"};
  EXPECT_EQ(index_pages(5), one);
  EXPECT_EQ(index_pages(0), one);
  EXPECT_EQ(index_pages(1).size(), 6u);
}

TEST(Plan, TheSearchIndexIsAPlanOfItsOwnInItsOrder) {
  std::vector<search::File> files = {
      {"e0.json", "chunk"}, {"ab.txt", "shard"}, {"index.json", "manifest"}};
  const SitePlan plan = plan_search(files);
  std::vector<std::string> got;
  for (const OutputEntry& e : plan.entries) {
    got.push_back(describe(e) +
                  (e.kind == OutputEntry::Kind::Bytes ? " " + std::string(e.bytes) : ""));
    EXPECT_EQ(e.group, Group::SeriesAndEpisodes);
  }
  EXPECT_EQ(got, (std::vector<std::string>{"mkdir search", "bytes search/e0.json chunk",
                                           "bytes search/ab.txt shard",
                                           "bytes search/index.json manifest"}));
  // The site's plan writes the search page, which the sitemap lists, and makes search/ after
  // the episodes, but writes none of the index.
  const SitePlan site = plan_site(kStation, with_origin());
  const json& paths = (*variable(*entry_for(site, "sitemap.xml"), "sitemap"))["paths"];
  EXPECT_NE(std::find(paths.begin(), paths.end(), json("recherche.html")), paths.end());
  std::vector<std::string> search_entries;
  for (std::size_t i = 0; i < site.entries.size(); ++i) {
    if (site.entries[i].path.starts_with("search")) {
      search_entries.push_back(site.entries[i - 1].path + ", then " + describe(site.entries[i]));
    }
  }
  EXPECT_EQ(search_entries, std::vector<std::string>{"episode/e1.html, then mkdir search"});
}

TEST(CompiledTemplates, EveryFileUnderTemplatesIsCompiledInAsStored) {
  const std::string root = DROVIK_SOURCE_DIR "/templates/";
  std::set<std::string> on_disk;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    if (entry.is_regular_file()) {
      on_disk.insert(entry.path().string().substr(root.size()));
    }
  }
  std::set<std::string> compiled = {"script/main"};
  EXPECT_EQ(main_script(), test_support::read_file(root + "script/main"));
  for (const CompiledFile& file : template_files()) {
    SCOPED_TRACE(file.name);
    EXPECT_TRUE(compiled.insert(std::string(file.name)).second) << "listed twice";
    EXPECT_EQ(file.text, test_support::read_file(root + std::string(file.name)));
  }
  EXPECT_EQ(compiled, on_disk);

  // Registration in the table's order links: every parent and library comes first.
  tmpl::Environment env;
  EXPECT_TRUE(env.add_templates(compiled_templates()));
  for (const std::string_view icon : icon_templates()) {
    EXPECT_TRUE(icon.starts_with("img/")) << icon;
  }
  EXPECT_EQ(icon_templates().size(), 6u);
}

}  // namespace
}  // namespace site
