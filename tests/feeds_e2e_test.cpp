// SPDX-License-Identifier: GPL-3.0-or-later
// The podcast feeds and the sitemap as the built drovik2 binary writes them, read back with
// libxml2's XML parser, and the pages' links to them.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "podcast/podcast.h"
#include "support/document.h"
#include "support/files.h"
#include "support/process.h"
#include "support/station.h"

namespace site::testing {
namespace {

using test_support::build_site;
using test_support::config_fic;
using test_support::FicKeys;
using test_support::Html;
using test_support::lines_of;
using test_support::read_file;
using test_support::read_tree;
using test_support::RunLimits;
using test_support::RunResult;
using test_support::TempDir;
using test_support::write_tree;
using test_support::Xml;

// Every character a title can hold that XML must escape or cannot hold at all.
const std::string kHostile = std::string("Tom & Jerry <b> 'x' \"y\" ]]> ") + '\0' + "fin\x01\x1F";
const std::string kHostileRead = "Tom & Jerry <b> 'x' \"y\" ]]> fin";

// The shared configuration with a name, a logo and a category that XML must escape, no welcome
// snippet, and `website_url`.
FicKeys config_keys(const std::string& website_url) {
  return {{"PrettyName", "Radio « Écho » & <Cie>"},
          {"WebsiteUrl", website_url},
          {"Logo", "logo"},
          {"PodcastCategory", "Society & Culture"},
          // Items keep the pages' addresses as their guids.
          {"PodcastGuid", "<absent>"},
          {"TexteAccueil", "Vide"}};
}

// Four series: "radio" with every kind of episode, "silence" without audio, "index" (whose page
// replaces the series index) sharing an episode with "radio", and "a/b", whose key has a slash.
std::map<std::string, std::string> station(const std::string& website_url) {
  return {
      {"fic/_series-_index.fic", "PodcastsStatiques : radio silence index a/b\n"},
      {"fic/_website-_config.fic", config_fic(config_keys(website_url))},
      {"fic/radio.fic",
       "Titre : " + kHostile + "\nEpisodes : ep-new ep-old ep-noaudio lien sub/slash ep-notexte\n"},
      {"fic/ep-new.fic", "TextePod : " + kHostile +
                             "\nOgg : ok\nCreation : 1715202000\nTexte : ep-new\n"
                             "PhotoPod : photo-new\n"},
      {"txt/ep-new.txt",
       "<p>Du jazz & des \x01"
       "blues</p>"},
      // Nine digits: later than the others as text, earlier as a number.
      {"fic/ep-old.fic", "TextePod : Ancien\nOgg : ok\nCreation : 999999999\n"},
      {"fic/ep-noaudio.fic", "TextePod : Sans son\nOgg : non\nCreation : 1715300000\n"},
      {"fic/lien.fic", "Reel : cible\n"},
      {"fic/cible.fic", "TextePod : Cible\nOgg : ok\nCreation : 1715100000\n"},
      {"fic/sub/slash.fic", "TextePod : Slash\nOgg : ok\nCreation : 1715400000\n"},
      {"fic/ep-notexte.fic",
       "TextePod : Sans texte\nOgg : ok\nCreation : 1715202000\nTexte : Vide\n"},
      {"fic/silence.fic", "Titre : Silence\nEpisodes : calme\n"},
      {"fic/calme.fic", "TextePod : Calme\nOgg : OK\nCreation : 1715000001\n"},
      {"fic/index.fic", "Titre : Index\nEpisodes : ep-old\n"},
      {"fic/a/b.fic", "Titre : AB\nEpisodes : ab-ep\n"},
      {"fic/ab-ep.fic", "TextePod : AB\nOgg : ok\nCreation : 1715500000\n"},
      // Recordings of different sizes, for the enclosures' lengths; ep-notexte has none.
      {"ogg/ep-new.ogg", test_support::ogg_recording("jazz-01")},
      {"ogg/cible.ogg", test_support::ogg_recording("jazz-02")},
      {"ogg/ep-old.ogg", test_support::ogg_recording("jazz-03")},
      {"ogg/lien.ogg", "not this one"},
      {"webpL/logo.webpL", test_support::webp_picture(1400, 1400)},
  };
}

const std::vector<std::string> kFeedFiles = {"feed.xml", "feed/index.xml", "feed/radio.xml",
                                             "feed/silence.xml", "sitemap.xml"};

// The pages in the order they are written: the sitemap's order.
const std::vector<std::string> kPages = {"index.html",
                                         "programme.html",
                                         "serie/index.html",
                                         "episode/index.html",
                                         "recherche.html",
                                         "episode/ab-ep.html",
                                         "episode/ep-old.html",
                                         "serie/radio.html",
                                         "episode/ep-new.html",
                                         "episode/ep-noaudio.html",
                                         "episode/ep-notexte.html",
                                         "episode/lien.html",
                                         "serie/silence.html",
                                         "episode/calme.html"};

// The station built with an origin from the option, a website prefix and a soundbase prefix.
class Feeds : public ::testing::Test {
 protected:
  static constexpr const char* kOrigin = "https://feeds.example:8443";

  static void SetUpTestSuite() {
    dir_ = new TempDir;
    write_tree(*dir_ / "sb", station("https://radio.example/x"));
    run_ = new RunResult(build_site(
        *dir_ / "sb", *dir_ / "site",
        {"--site-origin", kOrigin, "--website-prefix", "/fm", "--soundbase-prefix", "/media"}));
    files_ = new std::map<std::string, std::string>(read_tree(*dir_ / "site"));
  }
  static void TearDownTestSuite() {
    delete files_;
    delete run_;
    delete dir_;
  }
  static const std::string& file(const std::string& relative) { return (*files_)[relative]; }
  static std::string site(const std::string& path) { return std::string(kOrigin) + "/fm/" + path; }
  static std::string media(const std::string& path) {
    return std::string(kOrigin) + "/media/" + path;
  }

  static TempDir* dir_;
  static RunResult* run_;
  static std::map<std::string, std::string>* files_;
};
TempDir* Feeds::dir_ = nullptr;
RunResult* Feeds::run_ = nullptr;
std::map<std::string, std::string>* Feeds::files_ = nullptr;

// What the build says of the station's data before it writes anything: the series whose page
// replaces the series index, the episodes whose audio the station lacks and the picture it lacks.
std::vector<std::string> data_warnings() {
  return {
      "Warning: fic/_series-_index.fic names a series index in PodcastsStatiques: its page "
      "serie/index.html takes the place of the index of all series",
      "Warning: fic/ab-ep.fic (listed in fic/a/b.fic's Episodes) has Ogg \"ok\", but its audio, "
      "ogg/ab-ep.ogg, is missing: the feeds leave it out",
      "Warning: fic/ep-notexte.fic (listed in fic/radio.fic's Episodes) has Ogg \"ok\", but its "
      "audio, ogg/ep-notexte.ogg, is missing: the feeds leave it out",
      "Warning: fic/sub/slash.fic (listed in fic/radio.fic's Episodes) has Ogg \"ok\", but its "
      "audio, ogg/sub/slash.ogg, is missing: the feeds leave it out",
      "Warning: fic/ep-new.fic (listed in fic/radio.fic's Episodes) names the picture photo-new in "
      "PhotoPod, but webpL/photo-new.webpL is missing",
      "Warning: fic/calme.fic (listed in fic/silence.fic's Episodes) has Ogg \"OK\": only \"ok\" "
      "gives a player"};
}

// The Podcasting 2.0 guid of the feed at `address`, as the run prints it.
std::string guid_of(const std::string& address) {
  return site::feed_guid(address);
}

// The station links pages that no build writes, as every station with such names does: an
// episode reached through another fic's Reel link is linked by that fic's name, and keys with a
// slash get no page. The build names each after writing the site.
std::vector<std::string> dead_links(const std::string& site, const std::string& feed) {
  return {"Warning: the configuration has no PodcastGuid: the station feed's podcast:guid is " +
              guid_of(feed) + ", made from its address " + feed +
              "; add the line \"PodcastGuid : " + guid_of(feed) +
              "\" to the configuration so that the feeds keep their identity if the address "
              "changes",
          "Warning: 3 links to " + site +
              "/episode/cible.html, which this build does not write "
              "(first in " +
              site + "/episode/index.html)",
          "Warning: 2 links to " + site +
              "/episode/sub/slash.html, which this build does not "
              "write (first in " +
              site + "/episode/index.html)",
          // An episode listed in two series has one page, its second series' version: the first
          // version's links are in no file.
          "Warning: 5 links to " + site +
              "/serie/a/b.html, which this build does not write "
              "(first in " +
              site + "/index.html)"};
}

// What the feeds cost the directories that take no Ogg, in the order of the data.
std::vector<std::string> ogg_only_warnings() {
  std::vector<std::string> lines;
  for (const char* name : {"ep-old", "ep-new", "cible"}) {
    lines.push_back("Warning: ogg/" + std::string(name) + ".ogg has no MP3 copy, mp3/" + name +
                    ".mp3: its feed item offers only audio/ogg, which the largest podcast "
                    "directory does not take, and the episode is missing from it (the README "
                    "tells how to make the copies)");
  }
  return lines;
}

// Everything a build of the station whose station feed is `feed` ("" for none) says on standard
// error, in order, with `first` before the feeds' and the links' when given.
std::vector<std::string> warnings(const std::string& site, const std::string& feed,
                                  const std::string& first = "") {
  std::vector<std::string> lines = data_warnings();
  if (!first.empty()) {
    lines.push_back(first);
  }
  if (!feed.empty()) {
    for (std::string& line : ogg_only_warnings()) {
      lines.push_back(std::move(line));
    }
  }
  for (std::string& line : dead_links(site, feed)) {
    if (feed.empty() && line.find("PodcastGuid") != std::string::npos) {
      continue;  // no feed, no guid
    }
    lines.push_back(std::move(line));
  }
  return lines;
}

TEST_F(Feeds, EveryFeedAndSitemapIsWellFormedXml) {
  ASSERT_EQ(run_->status, 0) << run_->err;
  EXPECT_EQ(lines_of(run_->err), warnings(*dir_ / "site", site("feed.xml")));
  std::vector<std::string> xml_files;
  for (const auto& [name, bytes] : *files_) {
    if (name.ends_with(".xml")) {
      xml_files.push_back(name);
    }
  }
  EXPECT_EQ(xml_files, kFeedFiles);
  for (const auto& name : xml_files) {
    SCOPED_TRACE(name);
    const std::string& bytes = file(name);
    EXPECT_EQ(Xml(bytes).errors(), std::vector<std::string>{});
    EXPECT_TRUE(bytes.starts_with("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"));
    EXPECT_EQ(bytes.find_first_of(std::string("\0\x01\x1F", 3)), std::string::npos);
  }
}

TEST_F(Feeds, ASeriesFeedDescribesItsSeries) {
  const Xml feed(file("feed/radio.xml"));
  EXPECT_EQ(feed.text("/rss/@version"), "2.0");
  const std::string channel = "/rss/channel";
  EXPECT_EQ(feed.text(channel + "/title"), kHostileRead);
  EXPECT_EQ(feed.text(channel + "/link"), site("serie/radio.html"));
  EXPECT_EQ(feed.text(channel + "/description"), kHostileRead + " — Radio « Écho » & <Cie>");
  EXPECT_EQ(feed.text(channel + "/language"), "fr");
  EXPECT_EQ(feed.text(channel + "/atom:link[@rel='self']/@href"), site("feed/radio.xml"));
  EXPECT_EQ(feed.text(channel + "/atom:link[@rel='self']/@type"), "application/rss+xml");
  EXPECT_EQ(feed.text(channel + "/itunes:author"), "Radio « Écho » & <Cie>");
  EXPECT_EQ(feed.text(channel + "/itunes:explicit"), "false");
  const std::string art = feed.text(channel + "/itunes:image/@href");
  EXPECT_TRUE(art.starts_with(site("img/podcast/")) && art.ends_with(".jpg")) << art;
  EXPECT_FALSE(file(art.substr(site("").size())).empty());
  EXPECT_EQ(feed.text(channel + "/itunes:category/@text"), "Society & Culture");
  EXPECT_EQ(feed.text(channel + "/pubDate"), "Wed, 08 May 2024 21:00:00 +0000");
  EXPECT_EQ(feed.text(channel + "/generator"), "drovik2 0.1.0");

  // Without audio: a feed of no item and no date.
  const Xml silence(file("feed/silence.xml"));
  EXPECT_EQ(silence.text(channel + "/title"), "Silence");
  EXPECT_EQ(silence.count(channel + "/item"), 0u);
  EXPECT_EQ(silence.count(channel + "/pubDate"), 0u);
  EXPECT_EQ(Xml(file("feed/index.xml")).texts(channel + "/item/title"),
            std::vector<std::string>{"Ancien"});
}

TEST_F(Feeds, ASeriesFeedListsItsEpisodesWithAudioNewestFirst) {
  const Xml feed(file("feed/radio.xml"));
  const std::string item = "/rss/channel/item";
  // In the site's order, its indexes' own: the later Creation text first, so the nine-digit
  // time (2001) before the ten-digit ones, as on the episode index; no episode without audio
  // ("non", "OK", a missing file) and none whose key has a slash, since it has no page.
  EXPECT_EQ(feed.texts(item + "/title"),
            (std::vector<std::string>{"Ancien", kHostileRead, "Cible"}));
  const std::vector<std::string> pages = {site("episode/ep-old.html"), site("episode/ep-new.html"),
                                          site("episode/lien.html")};
  EXPECT_EQ(feed.texts(item + "/link"), pages);
  EXPECT_EQ(feed.texts(item + "/guid"), pages);
  EXPECT_EQ(feed.texts(item + "/guid/@isPermaLink"), std::vector<std::string>(3, "true"));
  EXPECT_EQ(feed.texts(item + "/pubDate"),
            (std::vector<std::string>{"Sun, 09 Sep 2001 01:46:39 +0000",
                                      "Wed, 08 May 2024 21:00:00 +0000",
                                      "Tue, 07 May 2024 16:40:00 +0000"}));
  // The linked episode's page is under its key, its audio under the name of the fic it links to.
  EXPECT_EQ(feed.texts(item + "/enclosure/@url"),
            (std::vector<std::string>{media("ogg/ep-old.ogg"), media("ogg/ep-new.ogg"),
                                      media("ogg/cible.ogg")}));
  EXPECT_EQ(
      feed.texts(item + "/enclosure/@length"),
      (std::vector<std::string>{std::to_string(test_support::ogg_recording("jazz-03").size()),
                                std::to_string(test_support::ogg_recording("jazz-01").size()),
                                std::to_string(test_support::ogg_recording("jazz-02").size())}));
  EXPECT_EQ(feed.texts(item + "/enclosure/@type"), std::vector<std::string>(3, "audio/ogg"));
  EXPECT_EQ(feed.texts(item + "/description"),
            (std::vector<std::string>{"Pas de description pour le moment :)",
                                      "<p>Du jazz & des blues</p>",
                                      "Pas de description pour le moment :)"}));
  // The one picture an item names is missing (the data's warnings say so): no item has artwork
  // of its own, the channel's applies, and no WebP is named.
  EXPECT_EQ(feed.count(item + "/itunes:image"), 0u);
  EXPECT_EQ(file("feed/radio.xml").find("webpL"), std::string::npos);
  EXPECT_EQ(feed.texts(item + "/itunes:episodeType"), std::vector<std::string>(3, "full"));
  EXPECT_EQ(feed.count(item + "/category"), 0u);

  // Each item leads to a page this build wrote, and its enclosure is that page's download link.
  const std::string prefix = std::string(kOrigin) + "/fm/";
  const auto enclosures = feed.texts(item + "/enclosure/@url");
  for (std::size_t i = 0; i < pages.size(); ++i) {
    SCOPED_TRACE(pages[i]);
    const std::string page = file(pages[i].substr(prefix.size()));
    ASSERT_FALSE(page.empty());
    const Html html(page);
    EXPECT_EQ(std::string(kOrigin) +
                  html.text("//article[@class='single']//div[@class='actions']/a[3]/@href"),
              enclosures[i]);
  }
}

TEST_F(Feeds, TheStationFeedListsTheNewestOnceEachInTheOrderOfTheLists) {
  const Xml feed(file("feed.xml"));
  const std::string channel = "/rss/channel";
  EXPECT_EQ(feed.text(channel + "/title"), "Radio « Écho » & <Cie>");
  EXPECT_EQ(feed.text(channel + "/link"), site("index.html"));
  EXPECT_EQ(feed.text(channel + "/atom:link[@rel='self']/@href"), site("feed.xml"));
  EXPECT_EQ(feed.text(channel + "/pubDate"), "Wed, 08 May 2024 21:00:00 +0000");
  EXPECT_EQ(feed.text(channel + "/generator"), "drovik2 0.1.0");
  // Sorted as the series feeds are, and dated by the latest item whatever comes first; the old
  // one is in two series and is listed once, at its first place ("index" before "radio"). An
  // episode whose audio is missing is in no feed.
  EXPECT_EQ(feed.texts(channel + "/item/title"),
            (std::vector<std::string>{"Ancien", kHostileRead, "Cible"}));
  EXPECT_EQ(feed.texts(channel + "/item/category"),
            (std::vector<std::string>{"Index", kHostileRead, kHostileRead}));
  EXPECT_EQ(feed.texts(channel + "/item/link"),
            (std::vector<std::string>{site("episode/ep-old.html"), site("episode/ep-new.html"),
                                      site("episode/lien.html")}));
}

TEST_F(Feeds, TheSitemapListsEveryPageWrittenInTheOrderWritten) {
  const Xml sitemap(file("sitemap.xml"));
  std::vector<std::string> expected;
  for (const auto& page : kPages) {
    expected.push_back(site(page));
  }
  EXPECT_EQ(sitemap.texts("/sm:urlset/sm:url/sm:loc"), expected);
  std::set<std::string> on_disk;
  for (const auto& [name, bytes] : *files_) {
    if (name.ends_with(".html")) {
      on_disk.insert(name);
    }
  }
  EXPECT_EQ(on_disk, std::set<std::string>(kPages.begin(), kPages.end()));
}

TEST_F(Feeds, PagesAnnounceTheFeedsRightAfterTheStylesheet) {
  const std::string station_link =
      "<link rel=\"stylesheet\" href=\"&#x2F;fm/style.css\">\n"
      "<link rel=\"alternate\" type=\"application/rss+xml\" title=\"Radio « Écho » &amp; "
      "&lt;Cie&gt;\" href=\"&#x2F;fm/feed.xml\">\n";
  // serie/index.html is the page of the series "index", written over the series index.
  const std::map<std::string, std::string> serie_titles = {
      {"serie/radio.html", std::string(kHostile).erase(kHostile.find('\0'), 1)},
      {"serie/silence.html", "Silence"},
      {"serie/index.html", "Index"}};
  for (const auto& name : kPages) {
    SCOPED_TRACE(name);
    const std::string& bytes = file(name);
    // Pages write fic values byte for byte, NUL included, where the HTML parser would stop.
    std::string parsed = bytes;
    std::erase(parsed, '\0');
    const Html page(parsed);
    EXPECT_NE(bytes.find(station_link), std::string::npos);
    const auto serie = serie_titles.find(name);
    if (serie == serie_titles.end()) {
      // The cards follow the feed links.
      EXPECT_NE(bytes.find(station_link + "<link rel=\"canonical\""), std::string::npos);
      EXPECT_EQ(page.count("//p[@class='feed']"), 0u);
      continue;
    }
    const std::string key = name.substr(6, name.size() - 11);
    EXPECT_EQ(page.texts("//head/link/@rel"),
              (std::vector<std::string>{"stylesheet", "alternate", "alternate", "canonical"}));
    EXPECT_EQ(page.texts("//head/link[@rel='alternate']/@href"),
              (std::vector<std::string>{"/fm/feed.xml", "/fm/feed/" + key + ".xml"}));
    EXPECT_EQ(page.texts("//head/link[@rel='alternate']/@title"),
              (std::vector<std::string>{"Radio « Écho » & <Cie>", serie->second}));
    // The subscribe paragraph right after the heading, leading to the feed that was written.
    EXPECT_EQ(page.text("//main/article/h2/following-sibling::*[1]/@class"), "feed");
    const std::string feed = "//main/article/p[@class='feed']";
    EXPECT_EQ(page.text(feed + "/a/@href"), "/fm/feed/" + key + ".xml");
    EXPECT_EQ(page.text(feed + "/a/img/@src"), "/fm/img/rss.svg");
    EXPECT_EQ(page.count(feed + "/a/img[@alt='']"), 1u);
    EXPECT_EQ(page.text(feed + "/a"), " S'abonner au podcast");
    EXPECT_NE(bytes.find("<p class=\"feed\"><a href=\"&#x2F;fm/feed/" + key +
                         ".xml\"><img src=\"&#x2F;fm/img/rss.svg\" alt=\"\"> S'abonner au "
                         "podcast</a></p>\n"),
              std::string::npos);
    EXPECT_FALSE(file("feed/" + key + ".xml").empty());
  }
  const std::string& css = file("style.css");
  EXPECT_NE(css.find("\np.feed img {\n"), std::string::npos);
  EXPECT_TRUE(css.ends_with(".toshow {\n  display: none !important;\n}\n"));
}

TEST_F(Feeds, TwoRunsWriteTheSameFeeds) {
  TempDir again;
  ASSERT_EQ(build_site(*dir_ / "sb", again / "site",
                       {"--site-origin", kOrigin, "--website-prefix", "/fm", "--soundbase-prefix",
                        "/media"})
                .status,
            0);
  const auto second = read_tree(again / "site");
  for (const auto& name : kFeedFiles) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(second.at(name) == file(name));
  }
}

TEST(FeedOrigins, FromTheOptionOrWebsiteUrlAndNoFeedWithoutOne) {
  struct Case {
    const char* name;
    const char* website_url;
    std::vector<std::string> extra;
    const char* home;  // the station feed's link; nullptr: no feed at all
    const char*
        enclosure;  // the audio of ep-new, second in the station feed (after the nine-digit time)
    std::string feed = {};  // the station feed's address, as the guid's warning names it
  };
  const Case cases[] = {
      {"the option wins",
       "https://radio.example/x",
       {"--site-origin", "http://local.example/"},
       "http://local.example/index.html",
       "http://local.example/ogg/ep-new.ogg",
       "http://local.example/feed.xml"},
      {"WebsiteUrl with a scheme",
       "http://radio.example:8000/antenne/",
       {},
       "http://radio.example:8000/index.html",
       "http://radio.example:8000/ogg/ep-new.ogg",
       "http://radio.example:8000/feed.xml"},
      {"WebsiteUrl without",
       "radio.example",
       {},
       "https://radio.example/index.html",
       "https://radio.example/ogg/ep-new.ogg",
       "https://radio.example/feed.xml"},
      {"an absolute soundbase prefix",
       "radio.example",
       {"--soundbase-prefix", "https://cdn.example/sb"},
       "https://radio.example/index.html",
       "https://cdn.example/sb/ogg/ep-new.ogg",
       "https://radio.example/feed.xml"},
      {"no origin", "/", {}, nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    write_tree(dir / "sb", station(c.website_url));
    const RunResult run = build_site(dir / "sb", dir / "site", c.extra);
    ASSERT_EQ(run.status, 0) << run.err;
    const auto files = read_tree(dir / "site");
    if (c.home != nullptr) {
      EXPECT_EQ(lines_of(run.err), warnings(dir / "site", c.feed));
      const Xml feed(files.at("feed.xml"));
      EXPECT_EQ(feed.errors(), std::vector<std::string>{});
      EXPECT_EQ(feed.text("/rss/channel/link"), c.home);
      EXPECT_EQ(feed.text("/rss/channel/item[2]/enclosure/@url"), c.enclosure);
      continue;
    }
    // One line says why and how to get them; the status and every page are as without feeds.
    EXPECT_EQ(lines_of(run.err),
              warnings(dir / "site", "",
                       "Warning: no feed or sitemap written: WebsiteUrl \"/\" gives no origin: it "
                       "names no host; give the site's address with --site-origin"));
    for (const auto& [name, bytes] : files) {
      SCOPED_TRACE(name);
      EXPECT_FALSE(name.ends_with(".xml"));
      EXPECT_FALSE(name.starts_with("feed"));
      if (name.ends_with(".html")) {
        EXPECT_NE(bytes.find("<link rel=\"stylesheet\" href=\"/style.css\">\n</head>"),
                  std::string::npos);
        EXPECT_EQ(bytes.find("alternate"), std::string::npos);
        EXPECT_EQ(bytes.find("class=\"feed\""), std::string::npos);
      }
    }
  }
}

TEST(FeedOrigins, AnOptionThatIsNoOriginIsAUsageError) {
  TempDir dir;
  write_tree(dir / "sb", station("radio.example"));
  for (const char* origin : {"radio.example", "https://radio.example/fm", "ftp://radio.example",
                             "https://radio.example:99999", ""}) {
    SCOPED_TRACE(origin);
    const RunResult run = build_site(dir / "sb", dir / "site", {"--site-origin", origin});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "Load data from soundbase\n");
    EXPECT_NE(run.err.find("--site-origin \"" + std::string(origin) + "\""), std::string::npos)
        << run.err;
    EXPECT_FALSE(std::filesystem::exists(dir / "site"));
  }
}

// More than 50,000 episodes, so more pages than the sitemap protocol lets one sitemap list:
// sitemap.xml becomes an index of parts. Only the number of pages matters here, so the station is
// as bare as the pages allow: that keeps the test to seconds, under the sanitizers too.
TEST(LargeStation, MoreThanFiftyThousandEpisodesGiveASitemapIndex) {
  constexpr int kSeries = 250;
  constexpr int kEpisodes = 201;
  TempDir dir;
  std::filesystem::create_directories(dir / "sb/fic");
  std::filesystem::create_directories(dir / "sb/ogg");
  const auto write = [&](const std::string& name, const std::string& text) {
    std::ofstream(dir / ("sb/fic/" + name + ".fic"), std::ios::binary) << text;
  };
  std::string series_index = "PodcastsStatiques :";
  for (int s = 0; s < kSeries; ++s) {
    const std::string serie = "s" + std::to_string(s);
    series_index += " " + serie;
    std::string episodes;
    for (int e = 0; e < kEpisodes; ++e) {
      const std::string episode = serie + "-" + std::to_string(e);
      episodes += " " + episode;
      write(episode, "TextePod : " + episode + "\nOgg : ok\nCreation : " +
                         std::to_string(1600000000 + s * kEpisodes + e) + "\n");
      // The newest series has its recordings, enough for the station feed's hundred items.
      if (s == kSeries - 1) {
        std::ofstream(dir / ("sb/ogg/" + episode + ".ogg"), std::ios::binary) << "audio";
      }
    }
    write(serie, "Titre : " + serie + "\nEpisodes :" + episodes + "\n");
  }
  write("_series-_index", series_index + "\n");
  write("_website-_config", config_fic(config_keys("https://radio.example/")));
  // 50,250 pages take a few seconds, but over two minutes under a sanitizer on a busy 2-CPU
  // machine: the guard against a hung build is set for that.
  RunLimits limits;
  limits.timeout = std::chrono::seconds(600);
  const RunResult run = build_site(dir / "sb", dir / "site", {}, limits);
  ASSERT_EQ(run.status, 0) << run.err;
  const Xml index(read_file(dir / "site/sitemap.xml"));
  EXPECT_EQ(index.errors(), std::vector<std::string>{});
  EXPECT_EQ(index.texts("/sm:sitemapindex/sm:sitemap/sm:loc"),
            (std::vector<std::string>{"https://radio.example/sitemap-1.xml",
                                      "https://radio.example/sitemap-2.xml"}));
  std::vector<std::string> listed;
  for (const char* part : {"sitemap-1.xml", "sitemap-2.xml"}) {
    SCOPED_TRACE(part);
    const Xml sitemap(read_file(dir / ("site/" + std::string(part))));
    EXPECT_EQ(sitemap.errors(), std::vector<std::string>{});
    const auto locs = sitemap.texts("/sm:urlset/sm:url/sm:loc");
    EXPECT_LE(locs.size(), 50000u);
    listed.insert(listed.end(), locs.begin(), locs.end());
  }
  // The episodes, the series and the five known pages.
  EXPECT_EQ(listed.size(), std::size_t{kSeries} * kEpisodes + kSeries + 5u);
  EXPECT_EQ(listed.front(), "https://radio.example/index.html");
  std::set<std::string> on_disk;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir / "site")) {
    const std::string path = entry.path().string().substr((dir / "site/").size());
    if (path.ends_with(".html")) {
      on_disk.insert("https://radio.example/" + path);
    }
  }
  EXPECT_EQ(std::set<std::string>(listed.begin(), listed.end()), on_disk);
  EXPECT_EQ(std::set<std::string>(listed.begin(), listed.end()).size(), listed.size());
  EXPECT_EQ(Xml(read_file(dir / "site/feed.xml")).count("/rss/channel/item"), 100u);
}

}  // namespace
}  // namespace site::testing
