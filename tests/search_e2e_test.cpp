// SPDX-License-Identifier: GPL-3.0-or-later
// The search index and the pages of the episode index, as the built program writes them.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "search/digest.h"
#include "search/index.h"
#include "search/manifest.h"
#include "support/document.h"
#include "support/files.h"
#include "support/station.h"
#include "support/tree_snapshot.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test_support::build_site;
using test_support::Html;
using test_support::read_file;
using test_support::read_tree;
using test_support::TempDir;
using test_support::write_tree;

// Five episodes of one series, created a minute apart: "index-2" and "2" are keys that an index
// page would collide with in episode/.
std::map<std::string, std::string> five_episodes() {
  auto files = test_support::small_station({{"LastEpisodesInHome", "1"}});
  // The list runs from oldest to newest, so an index page that sorts newest first must show it
  // reversed: e5, e4, index-2, 2, e1.
  files["fic/emission.fic"] = "Titre : Émission\nEpisodes : e1 2 index-2 e4 e5\n";
  const char* keys[] = {"e1", "2", "index-2", "e4", "e5"};
  // Creation grows by 60 seconds a step, from 1700000000 for e1 to 1700000240 for e5, so no two
  // episodes tie. Titles count from 1, which makes the key "2" Épisode 2 and the key "index-2"
  // Épisode 3.
  for (int i = 0; i < 5; ++i) {
    files["fic/" + std::string(keys[i]) + ".fic"] =
        "TextePod : Épisode " + std::to_string(i + 1) +
        "\nCreation : " + std::to_string(1700000000 + 60 * i) + "\n";
  }
  return files;
}

// What one index page shows, gathered so that a failure can be told field by field. A link is held
// as its rel, href and text joined by colons, as in "next:/episodes/2.html:Épisodes plus anciens".
struct IndexPage {
  std::string title;
  std::string heading;
  std::vector<std::string> tiles;  // the episode pages its tiles lead to
  std::vector<std::string> above;  // rel:href of the links above the tiles
  std::vector<std::string> below;
};

IndexPage index_page(const std::string& path) {
  const Html page(read_file(path));
  EXPECT_EQ(page.errors(), std::vector<std::string>{}) << path;
  // The position picks one of the paragraphs of class "pages" in the article: [1] stands above the
  // tiles and [2] below. A page without such paragraphs gives empty lists, and the loop does not
  // run.
  const auto links = [&](const char* where) {
    std::vector<std::string> out;
    const std::string base = std::string("//main/article/p[@class='pages']") + where;
    const auto rels = page.texts(base + "/a/@rel");
    const auto hrefs = page.texts(base + "/a/@href");
    const auto texts = page.texts(base + "/a");
    // The three lists are matched by position, so the links are expected to have a rel and an href
    // each. Only the rels bound the loop.
    for (std::size_t i = 0; i < rels.size(); ++i) {
      out.push_back(rels[i] + ":" + hrefs[i] + ":" + texts[i]);
    }
    return out;
  };
  // The link to the episode's page is the last of a tile's actions, however many come before it; a
  // tile with audio has more of them.
  return {page.text("//head/title"), page.text("//main//h2"),
          page.texts("//main//div[@class='actions']/a[last()]/@href"), links("[1]"), links("[2]")};
}

TEST(IndexPages, SplitNewestFirstWithLinksBothWaysAndKeysThatCannotCollide) {
  TempDir dir;
  write_tree(dir / "sb", five_episodes());
  // Two tiles to a page cut the five episodes into 2, 2 and 1. The first page keeps its address in
  // episode/, and the later ones go to episodes/, where a key such as "index-2" has no file to
  // clash with.
  const auto run = build_site(dir / "sb", dir / "site",
                              {"--index-page-size", "2", "--site-origin", "https://r.example"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  struct Case {
    const char* path;
    IndexPage expected;
  };
  const Case cases[] = {
      {"episode/index.html",
       {"Tous les épisodes - Radio Test",
        "Tous les épisodes",
        {"/episode/e5.html", "/episode/e4.html"},
        {"next:/episodes/2.html:Épisodes plus anciens"},
        {"next:/episodes/2.html:Épisodes plus anciens"}}},
      {"episodes/2.html",
       {"Épisodes (page 2) - Radio Test",
        "Épisodes (page 2)",
        {"/episode/index-2.html", "/episode/2.html"},
        {"prev:/episode/index.html:Épisodes plus récents",
         "next:/episodes/3.html:Épisodes plus anciens"},
        {"prev:/episode/index.html:Épisodes plus récents",
         "next:/episodes/3.html:Épisodes plus anciens"}}},
      {"episodes/3.html",
       {"Épisodes (page 3) - Radio Test",
        "Épisodes (page 3)",
        {"/episode/e1.html"},
        {"prev:/episodes/2.html:Épisodes plus récents"},
        {"prev:/episodes/2.html:Épisodes plus récents"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const IndexPage got = index_page(dir / ("site/" + std::string(c.path)));
    EXPECT_EQ(got.title, c.expected.title);
    EXPECT_EQ(got.heading, c.expected.heading);
    EXPECT_EQ(got.tiles, c.expected.tiles);
    EXPECT_EQ(got.above, c.expected.above);
    EXPECT_EQ(got.below, c.expected.below);
  }
  // Five episodes fill three pages, so no empty fourth is written. The first page has one address,
  // episode/index.html, and no second copy as episodes/1.html.
  EXPECT_FALSE(fs::exists(dir / "site/episodes/4.html"));
  EXPECT_FALSE(fs::exists(dir / "site/episodes/1.html"));
  // The episodes keyed "2" and "index-2" keep their own pages.
  EXPECT_EQ(Html(read_file(dir / "site/episode/2.html")).text("//main//h2"), "Épisode 2");
  EXPECT_EQ(Html(read_file(dir / "site/episode/index-2.html")).text("//main//h2"), "Épisode 3");
  // The sitemap lists every index page, and nothing of the search index.
  const auto listed =
      test_support::Xml(read_file(dir / "site/sitemap.xml")).texts("/sm:urlset/sm:url/sm:loc");
  // The order of the entries counts here. The list must hold at least seven, and a page added to
  // the sitemap ahead of recherche.html shifts this window.
  EXPECT_EQ(std::vector<std::string>(listed.begin(), listed.begin() + 7),
            (std::vector<std::string>{
                "https://r.example/index.html", "https://r.example/programme.html",
                "https://r.example/serie/index.html", "https://r.example/episode/index.html",
                "https://r.example/episodes/2.html", "https://r.example/episodes/3.html",
                "https://r.example/recherche.html"}));
  // The search page itself passes, since "recherche" does not contain "search".
  for (const std::string& loc : listed) {
    EXPECT_EQ(loc.find("search"), std::string::npos) << loc;
  }

  // Without the option, the index is one page again; --prune takes the pages it no longer writes.
  const auto pruned = build_site(dir / "sb", dir / "site", {"--prune"});
  ASSERT_EQ(pruned.status, 0) << pruned.err;
  // The slash binds tighter than the plus, so the path is joined first and the words are then put
  // around it.
  EXPECT_NE(pruned.out.find("Removed " + dir / "site/episodes/2.html\n"), std::string::npos);
  EXPECT_NE(pruned.out.find("Removed " + dir / "site/episodes/3.html\n"), std::string::npos);
  EXPECT_EQ(index_page(dir / "site/episode/index.html").tiles.size(), 5u);
}

TEST(IndexPages, AsManyEpisodesAsAPageHoldsOrFewerIsTheOnePageOfOld) {
  TempDir dir;
  write_tree(dir / "sb", five_episodes());
  ASSERT_EQ(build_site(dir / "sb", dir / "plain").status, 0);
  // 5 is the exact fit, where a wrong rounding would add an empty second page; 6 and 1000 leave
  // the page partly filled.
  for (const char* size : {"5", "6", "1000"}) {
    SCOPED_TRACE(size);
    const std::string out = dir / (std::string("paged-") + size);
    ASSERT_EQ(build_site(dir / "sb", out, {"--index-page-size", size}).status, 0);
    // Comparing whole trees, names and bytes, shows that the option changes nothing elsewhere
    // either, for example in the sitemap.
    EXPECT_EQ(read_tree(out), read_tree(dir / "plain"));
    EXPECT_FALSE(fs::exists(out + "/episodes"));
  }
  const IndexPage one = index_page(dir / "plain/episode/index.html");
  EXPECT_EQ(one.above, std::vector<std::string>{});
  EXPECT_EQ(Html(read_file(dir / "plain/episode/index.html")).count("//p[@class='pages']"), 0u);
}

// The files of search/ and what they hold, read back.
struct SearchIndex {
  json manifest;
  std::vector<json> chunks;
  std::map<std::string, search::Postings> words;
  /// The files the manifest names, and index.json.
  std::set<std::string> named;
  /// The entries of search/.
  std::set<std::string> on_disk;
};

SearchIndex read_index(const std::string& site) {
  SearchIndex index;
  index.manifest = json::parse(read_file(site + "/search/index.json"));
  index.named = {"index.json"};
  const auto named = [&](const std::string& name) {
    index.named.insert(name);
    EXPECT_TRUE(search::is_index_file_name(name)) << name;
    const std::string bytes = read_file(site + "/search/" + name);
    EXPECT_EQ(name.substr(name.find('.') + 1, 16), search::token(bytes))
        << name << " holds the bytes its name tells";
    return bytes;
  };
  for (const auto& chunk : index.manifest["chunks"]) {
    index.chunks.push_back(json::parse(named(chunk.get<std::string>())));
  }
  for (const auto& [prefix, parts] : index.manifest["shards"].items()) {
    for (const auto& part : parts) {
      const std::string name = part[1].get<std::string>();
      auto words = search::decode_shard(named(name));
      EXPECT_TRUE(words) << name << ": " << words.error();
      if (words) {
        index.words.merge(*words);
      }
    }
  }
  for (const auto& [prefix, name] : index.manifest["unions"].items()) {
    named(name.get<std::string>());
  }
  for (const auto& entry : fs::directory_iterator(site + "/search")) {
    index.on_disk.insert(entry.path().filename().string());
  }
  return index;
}

TEST(SearchIndex, OneResultPerEpisodePageInTheSitesOrderReversedFoundByEveryField) {
  TempDir dir;
  auto files = test_support::small_station();
  files["fic/_series-_index.fic"] = "PodcastsStatiques : jazz matin\n";
  files["fic/jazz.fic"] = "Titre : Le Club Jazz\nEpisodes : estaque commun\n";
  files["fic/matin.fic"] = "Titre : La Matinale\nEpisodes : commun aube\n";
  files["fic/estaque.fic"] =
      "TextePod : Ça swingue à l'Estaque\nDate : 12 mai\nCreation : 300\nTexte : estaque\n"
      "PhotoPod : photo\nOgg : ok\n";
  files["fic/commun.fic"] = "TextePod : Dans les deux\nCreation : 200\n";
  files["fic/aube.fic"] = "TextePod : L’aube\nCreation : pas une date\n";
  files["txt/estaque.txt"] = "<p>Un soir d&rsquo;&eacute;t&eacute; <em>caf&eacute;</em>.</p>";
  write_tree(dir / "sb", files);
  ASSERT_EQ(build_site(dir / "sb", dir / "site").status, 0);
  const SearchIndex index = read_index(dir / "site");
  EXPECT_EQ(index.on_disk, index.named) << "search/ holds the files its manifest names";
  // The site's indexes list them aube ("pas une date" is the greatest text), estaque, commun:
  // the index numbers them the other way round. "commun", in both series, is one episode.
  EXPECT_EQ(index.manifest["episodes"], 3);
  ASSERT_EQ(index.chunks.size(), 1u);
  EXPECT_EQ(index.chunks[0]["episodes"], json::parse(R"([["commun", "Dans les deux", "", "", 0, 0],
                            ["estaque", "Ça swingue à l'Estaque", "12 mai", "photo", 1, 1],
                            ["aube", "L’aube", "", "", 0, 0]])"));
  // An episode in two series shows the one whose page is written last, as its page does.
  EXPECT_EQ(index.chunks[0]["series"],
            json::parse(R"([["matin", "La Matinale"], ["jazz", "Le Club Jazz"]])"));
  const auto where = [&](const std::string& word) {
    const auto found = index.words.find(word);
    return found == index.words.end() ? search::Postings{} : found->second;
  };
  using P = search::Postings;
  EXPECT_EQ(where("estaque"), (P{{{1}, {}, {}}}));
  EXPECT_EQ(where("ca"), (P{{{1}, {}, {}}}));
  EXPECT_EQ(where("aube"), (P{{{2}, {}, {}}}));
  // Both series titles match the episode they share.
  EXPECT_EQ(where("jazz"), (P{{{}, {0, 1}, {}}}));
  EXPECT_EQ(where("matinale"), (P{{{}, {0, 2}, {}}}));
  // The date and the description's text, markup gone and references decoded.
  EXPECT_EQ(where("mai"), (P{{{}, {}, {1}}}));
  EXPECT_EQ(where("ete"), (P{{{}, {}, {1}}}));
  EXPECT_EQ(where("cafe"), (P{{{}, {}, {1}}}));
  EXPECT_EQ(index.words.count("em"), 0u);
  EXPECT_EQ(index.words.count("rsquo"), 0u);
}

TEST(SearchIndex, TheSameBytesForAnyJobsAndAHostileTitleSafeInEveryFile) {
  TempDir dir;
  auto files = test_support::small_station();
  std::string list;
  for (int i = 0; i < 450; ++i) {
    const std::string key = "ep" + std::to_string(i);
    list += " " + key;
    files["fic/" + key + ".fic"] =
        "TextePod : Titre " + std::to_string(i % 17) + " mot" + std::to_string(i) +
        "\nCreation : " + std::to_string(1700000000 + i) + "\nTexte : " + key + "\n";
    files["txt/" + key + ".txt"] = "<p>Description " + std::to_string(i % 5) + "</p>";
  }
  files["fic/emission.fic"] = "Titre : Émission\nEpisodes :" + list + " hostile\n";
  files["fic/hostile.fic"] =
      "TextePod : </script><script>alert(\"x\")</script> l'été \u2028\u2029 \\ & fin\n"
      "Creation : 1800000000\nPhotoPod : <img>\"'\n";
  write_tree(dir / "sb", files);
  std::map<std::string, std::string> first;
  for (const char* jobs : {"1", "8"}) {
    SCOPED_TRACE(std::string("--jobs ") + jobs);
    const std::string out = dir / (std::string("site-") + jobs);
    ASSERT_EQ(build_site(dir / "sb", out, {"--jobs", jobs}).status, 0);
    std::map<std::string, std::string> index;
    for (const auto& [path, bytes] : read_tree(out)) {
      if (path.starts_with("search/")) {
        index[path] = bytes;
      }
    }
    if (first.empty()) {
      first = index;
      continue;
    }
    EXPECT_EQ(index, first);
  }
  ASSERT_GT(first.size(), 5u);
  for (const auto& [path, bytes] : first) {
    SCOPED_TRACE(path);
    for (const std::string_view raw : {"<", ">", "&", "\u2028", "\u2029"}) {
      EXPECT_EQ(bytes.find(raw), std::string::npos) << "raw " << raw;
    }
  }
  const SearchIndex index = read_index(dir / "site-1");
  EXPECT_EQ(index.on_disk, index.named) << "search/ holds the files its manifest names";
  ASSERT_EQ(index.chunks.size(), 5u) << "450 episodes and one, in chunks of 100";
  const json& hostile = index.chunks[4]["episodes"].back();
  EXPECT_EQ(hostile[1], "</script><script>alert(\"x\")</script> l'été \u2028\u2029 \\ & fin");
  EXPECT_EQ(hostile[3], "<img>\"'");
  EXPECT_EQ(index.words.at("script")[0], std::vector<std::uint32_t>{450});
  EXPECT_EQ(index.words.at("mot7")[0], std::vector<std::uint32_t>{7});
}

// search/ is written only by a run that wrote its site: after a run whose pages stopped at a failed
// render it is as it was, every file with its bytes and time, so the search never finds a title
// the pages do not show. Once the site is written again, so is the index.
TEST(SearchIndex, ARunThatStopsLeavesSearchAsItWas) {
  TempDir dir;
  const std::string site = dir / "site";
  auto files = five_episodes();
  write_tree(dir / "sb", files);
  ASSERT_EQ(build_site(dir / "sb", site, {"--jobs", "4"}).status, 0);
  const test_support::Tree before = test_support::snapshot(site + "/search");
  ASSERT_FALSE(before.empty());

  files["fic/e4.fic"] = "TextePod : Retitré\nCreation : 1700000180\n";
  files["fic/_website-_config.fic"] =
      test_support::config_fic({{"LastEpisodesInHome", "1"}, {"TexteContact", "absent"}});
  write_tree(dir / "sb", files);
  for (const char* jobs : {"1", "4"}) {
    SCOPED_TRACE(std::string("--jobs ") + jobs);
    const auto run = build_site(dir / "sb", site, {"--jobs", jobs});
    ASSERT_EQ(run.status, 1) << run.err;
    EXPECT_EQ(test_support::differences(before, test_support::snapshot(site + "/search")), "");
  }

  files["fic/_website-_config.fic"] = test_support::config_fic({{"LastEpisodesInHome", "1"}});
  write_tree(dir / "sb", files);
  ASSERT_EQ(build_site(dir / "sb", site).status, 0);
  EXPECT_NE(test_support::differences(before, test_support::snapshot(site + "/search")), "");
  EXPECT_EQ(read_index(site).words.count("retitre"), 1u);
  // The files of the index it replaced stay as they were, for a page loaded before it.
  const test_support::Tree after = test_support::snapshot(site + "/search");
  for (const auto& [name, node] : before) {
    SCOPED_TRACE(name);
    if (name != "index.json") {
      ASSERT_TRUE(after.contains(name));
      EXPECT_EQ(after.at(name), node);
    }
  }
}

// A file of an earlier index far larger than any the build writes is not read: the index is built
// anew, as a fresh build writes it.
TEST(SearchIndex, AHugeFileInSearchIsRebuiltNotRead) {
  TempDir dir;
  write_tree(dir / "sb", five_episodes());
  ASSERT_EQ(build_site(dir / "sb", dir / "fresh").status, 0);
  const auto fresh = test_support::files_of(dir / "fresh/search");
  const std::string first_chunk =
      json::parse(read_file(dir / "fresh/search/index.json"))["chunks"][0].get<std::string>();
  for (const std::string& name : {std::string("index.json"), first_chunk}) {
    SCOPED_TRACE(name);
    const std::string site = dir / ("site-" + name);
    ASSERT_EQ(build_site(dir / "sb", site).status, 0);
    const std::string path = site + "/search/" + name;
    ASSERT_EQ(::truncate(path.c_str(), off_t{64} << 30), 0) << path;
    const auto rebuilt = build_site(dir / "sb", site);
    EXPECT_EQ(rebuilt.status, 0) << rebuilt.err;
    EXPECT_EQ(rebuilt.err, "");
    EXPECT_TRUE(test_support::files_of(site + "/search") == fresh);
  }
}

}  // namespace
