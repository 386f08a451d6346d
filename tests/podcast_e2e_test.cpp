// SPDX-License-Identifier: GPL-3.0-or-later
// What the big podcast directories and the sharing cards ask of a built site, end to end: the
// example station read back as a directory would, addresses that survive hostile names, the
// warnings of an incomplete configuration, and the artwork and durations not made again.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "media/artwork.h"
#include "podcast/podcast.h"
#include "support/document.h"
#include "support/files.h"
#include "support/process.h"
#include "support/station.h"
#include "support/tree_snapshot.h"

namespace site::testing {
namespace {

using test_support::build_site;
using test_support::config_fic;
using test_support::FicKeys;
using test_support::Html;
using test_support::lines_of;
using test_support::read_file;
using test_support::read_tree;
using test_support::RunResult;
using test_support::small_station;
using test_support::TempDir;
using test_support::write_tree;
using test_support::Xml;

const std::string kExample = std::string(DROVIK_SOURCE_DIR) + "/examples/soundbase";

// The smallest station with `config`, its recording with the MP3 copy the directories take.
std::map<std::string, std::string> station_with_copy(const FicKeys& config = {}) {
  auto files = small_station(config);
  files["mp3/ep1.mp3"] = read_file(kExample + "/mp3/jazz-01.mp3");
  return files;
}

// Whether `text` is an RFC 3986 URI with a scheme and only the characters a URI may hold, each
// "%" starting an escape.
bool is_uri(const std::string& text) {
  const std::size_t colon = text.find(':');
  if (colon == std::string::npos || colon == 0) {
    return false;
  }
  static const std::string kAllowed =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-._~:/?#[]@!$&'()*+,;=%";
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (kAllowed.find(text[i]) == std::string::npos) {
      return false;
    }
    if (text[i] == '%' &&
        (i + 2 >= text.size() || !std::isxdigit(text[i + 1]) || !std::isxdigit(text[i + 2]))) {
      return false;
    }
  }
  return true;
}

// Every address a feed or sitemap holds, with the XPath that selects it.
const char* const kAddressPaths[] = {"//@url",      "//@href",
                                     "//sm:loc",    "/rss/channel/link",
                                     "//item/link", "//item/guid[@isPermaLink='true']"};

// The site of the example, built once.
class Example : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempDir;
    run_ = new RunResult(build_site(kExample, *dir_ / "site", {"--soundbase-prefix", "/media"}));
    files_ = new std::map<std::string, std::string>(read_tree(*dir_ / "site"));
  }
  static void TearDownTestSuite() {
    delete files_;
    delete run_;
    delete dir_;
  }
  static const std::string& file(const std::string& path) { return (*files_)[path]; }
  static std::vector<std::string> feeds() {
    std::vector<std::string> names;
    for (const auto& [name, bytes] : *files_) {
      if (name == "feed.xml" || name.starts_with("feed/")) {
        names.push_back(name);
      }
    }
    return names;
  }

  static TempDir* dir_;
  static RunResult* run_;
  static std::map<std::string, std::string>* files_;
};
TempDir* Example::dir_ = nullptr;
RunResult* Example::run_ = nullptr;
std::map<std::string, std::string>* Example::files_ = nullptr;

TEST_F(Example, BuildsWithoutAWarning) {
  ASSERT_EQ(run_->status, 0);
  EXPECT_EQ(run_->err, "");
  EXPECT_EQ(feeds().size(), 5u);
}

// What the largest directory checks of a show before it lists it, read as a client reads it.
TEST_F(Example, EveryFeedMeetsTheDirectoriesRequirements) {
  const std::string origin = "https://radio-canopee.example";
  std::set<std::string> channel_guids;
  for (const std::string& name : feeds()) {
    SCOPED_TRACE(name);
    const Xml feed(file(name));
    ASSERT_EQ(feed.errors(), std::vector<std::string>{});
    const std::string channel = "/rss/channel";
    EXPECT_FALSE(feed.text(channel + "/title").empty());
    const std::string description = feed.text(channel + "/description");
    EXPECT_FALSE(description.empty());
    EXPECT_LE(description.size(), 4000u);
    EXPECT_EQ(feed.text(channel + "/language"), "fr");
    EXPECT_EQ(feed.text(channel + "/itunes:explicit"), "false");
    EXPECT_EQ(feed.text(channel + "/itunes:type"), "episodic");
    EXPECT_EQ(feed.text(channel + "/itunes:owner/itunes:email"), "antenne@radio-canopee.example");
    EXPECT_EQ(feed.text(channel + "/itunes:owner/itunes:name"), "Radio Canopée");
    EXPECT_EQ(feed.count(channel + "/image"), 0u);
    // The category and subcategory are the list's, the subcategory a child element.
    const std::string main = feed.text(channel + "/itunes:category/@text");
    const std::string sub = feed.text(channel + "/itunes:category/itunes:category/@text");
    EXPECT_TRUE(podcast_category(sub.empty() ? main : main + " > " + sub).has_value())
        << main << " > " << sub;
    // The artwork: a JPEG the build wrote, square, 1400 px, RGB, 72 dpi.
    const std::string art = feed.text(channel + "/itunes:image/@href");
    ASSERT_TRUE(art.starts_with(origin + "/img/podcast/") && art.ends_with(".jpg")) << art;
    const auto info = jpeg_info(file(art.substr(origin.size() + 1)));
    ASSERT_TRUE(info.has_value()) << art;
    EXPECT_EQ(info->width, 1400);
    EXPECT_EQ(info->height, 1400);
    EXPECT_EQ(info->components, 3);
    EXPECT_TRUE(info->rgb);
    EXPECT_EQ(info->density_unit, 1);
    EXPECT_EQ(info->x_density, 72);
    EXPECT_EQ(info->y_density, 72);
    // Guids: the channel's a UUID of its own; the items' UUIDs, not addresses.
    const std::string guid = feed.text(channel + "/podcast:guid");
    EXPECT_EQ(guid.size(), 36u);
    EXPECT_TRUE(channel_guids.insert(guid).second) << guid;
    EXPECT_EQ(feed.text(channel + "/podcast:locked"), "no");
    EXPECT_EQ(feed.text(channel + "/podcast:locked/@owner"), "antenne@radio-canopee.example");
    EXPECT_EQ(feed.text(channel + "/podcast:funding"), "Nous soutenir");
    const std::string item = channel + "/item";
    const std::size_t items = feed.count(item);
    EXPECT_GT(items, 0u);
    EXPECT_EQ(feed.texts(item + "/guid/@isPermaLink"), std::vector<std::string>(items, "false"));
    for (const std::string& g : feed.texts(item + "/guid")) {
      EXPECT_EQ(g.size(), 36u) << g;
    }
    // The copies the directories take, their real sizes, and durations.
    EXPECT_EQ(feed.texts(item + "/enclosure/@type"), std::vector<std::string>(items, "audio/mpeg"));
    const auto urls = feed.texts(item + "/enclosure/@url");
    const auto lengths = feed.texts(item + "/enclosure/@length");
    ASSERT_EQ(urls.size(), lengths.size());
    for (std::size_t i = 0; i < urls.size(); ++i) {
      const std::string media = origin + "/media/";
      ASSERT_TRUE(urls[i].starts_with(media + "mp3/")) << urls[i];
      EXPECT_EQ(lengths[i],
                std::to_string(read_file(kExample + "/" + urls[i].substr(media.size())).size()));
    }
    EXPECT_EQ(feed.texts(item + "/itunes:duration"), std::vector<std::string>(items, "4"));
  }
  // The same episode has the same guid in its series' feed and in the station's.
  const Xml station(file("feed.xml"));
  const Xml jazz(file("feed/club-jazz.xml"));
  const auto first = jazz.text("/rss/channel/item[1]/link");
  EXPECT_EQ(station.text("/rss/channel/item[link='" + first + "']/guid"),
            jazz.text("/rss/channel/item[1]/guid"));
  // A series feed says who makes it and what it is about.
  EXPECT_EQ(jazz.text("/rss/channel/itunes:author"), "Odile Marchand");
  EXPECT_EQ(jazz.text("/rss/channel/description"),
            "Chaque mercredi soir, Odile Marchand ouvre les portes du club\u00a0: standards, "
            "raretés & invités, du swing au blues électrique.");
  EXPECT_EQ(station.text("/rss/channel/itunes:author"), "Radio Canopée");
}

TEST_F(Example, TheSitemapDatesWhatPagesShowAndRobotsNameIt) {
  const Xml sitemap(file("sitemap.xml"));
  EXPECT_EQ(sitemap.text("//sm:url[sm:loc='https://radio-canopee.example/episode/jazz-01.html']/"
                         "sm:lastmod"),
            "2024-05-08T21:00:00+00:00");
  // A series page: its newest episode's.
  EXPECT_EQ(sitemap.text("//sm:url[sm:loc='https://radio-canopee.example/serie/la-matinale.html']"
                         "/sm:lastmod"),
            "2024-05-20T07:00:00+00:00");
  EXPECT_EQ(sitemap.count("//sm:url[sm:loc='https://radio-canopee.example/index.html']/sm:lastmod"),
            0u);
  EXPECT_EQ(file("robots.txt"),
            "User-agent: *\nDisallow:\n\nSitemap: https://radio-canopee.example/sitemap.xml\n");
}

// The sharing card of every page: the same elements in the same order, one a line, after the
// feed links, with addresses that are valid URIs. Every picture of the example is square: each
// card is a summary, which the networks show uncropped.
TEST_F(Example, EveryPageCarriesItsCard) {
  struct Expected {
    const char* type;
    const char* title;
    const char* image_type;
    bool audio;
    // The feed whose artwork the card shows; "item:" and a feed for the artwork of the
    // episode's item there.
    const char* image;
  };
  const std::map<std::string, Expected> pages = {
      {"index.html", {"website", "Radio Canopée", "image/jpeg", false, "feed.xml"}},
      {"programme.html", {"website", "Programme", "image/jpeg", false, "feed.xml"}},
      {"serie/index.html", {"website", "Nos émissions", "image/jpeg", false, "feed.xml"}},
      {"episode/index.html", {"website", "Tous les épisodes", "image/jpeg", false, "feed.xml"}},
      {"page/apropos.html", {"website", "À propos", "image/jpeg", false, "feed.xml"}},
      // A series shows its own artwork, not the station's.
      {"serie/club-jazz.html",
       {"website", "Le Club Jazz & Blues", "image/jpeg", false, "feed/club-jazz.xml"}},
      {"serie/la-matinale.html",
       {"website", "La Matinale", "image/jpeg", false, "feed/la-matinale.xml"}},
      // Its own picture's artwork, as its feed item names it.
      {"episode/jazz-01.html",
       {"article", "Spécial Nina Simone", "image/jpeg", true, "item:feed/club-jazz.xml"}},
      // No picture of its own: its series' artwork.
      {"episode/science-03.html",
       {"article", "Trous noirs, mode d'emploi", "image/jpeg", true, "feed/science-en-vrac.xml"}},
      // No picture of its own, and audio.
      {"episode/jazz-03.html",
       {"article", "La contrebasse à l'honneur", "image/jpeg", true, "feed/club-jazz.xml"}},
  };
  const std::vector<std::string> kOrder = {
      "canonical",       "og:type",   "og:title",      "og:description", "og:url",
      "og:site_name",    "og:locale", "og:image",      "og:image:type",  "og:image:width",
      "og:image:height", "og:audio",  "og:audio:type", "twitter:card",   "description"};
  for (const auto& [path, want] : pages) {
    SCOPED_TRACE(path);
    const std::string& bytes = file(path);
    ASSERT_FALSE(bytes.empty());
    const Html page(bytes);
    std::vector<std::string> order = {"canonical"};
    for (const std::string& p : page.texts("//head/meta/@property | //head/meta/@name")) {
      if (p != "viewport") {
        order.push_back(p);
      }
    }
    std::vector<std::string> expected = kOrder;
    if (!want.audio) {
      std::erase(expected, "og:audio");
      std::erase(expected, "og:audio:type");
    }
    EXPECT_EQ(order, expected);
    const auto meta = [&](const std::string& property) {
      return page.text("//head/meta[@property='" + property + "' or @name='" + property +
                       "']/@content");
    };
    const std::string url = page.text("//head/link[@rel='canonical']/@href");
    EXPECT_EQ(url, "https://radio-canopee.example/" + path);
    EXPECT_EQ(meta("og:url"), url);
    EXPECT_EQ(meta("og:type"), want.type);
    EXPECT_EQ(meta("og:title"), want.title);
    EXPECT_FALSE(meta("og:description").empty());
    EXPECT_LE(meta("og:description").size(), 200u * 4);
    EXPECT_EQ(meta("og:site_name"), "Radio Canopée");
    EXPECT_EQ(meta("og:locale"), "fr_FR");
    EXPECT_EQ(meta("og:image:type"), want.image_type);
    EXPECT_EQ(meta("og:image:width"), "1400");
    EXPECT_EQ(meta("og:image:height"), "1400");
    EXPECT_EQ(meta("twitter:card"), "summary");
    const std::string image = want.image;
    if (image.starts_with("item:")) {
      const Xml feed(file(image.substr(5)));
      EXPECT_EQ(meta("og:image"),
                feed.text("/rss/channel/item[link='" + url + "']/itunes:image/@href"));
      EXPECT_TRUE(meta("og:image").ends_with(".jpg")) << meta("og:image");
    } else {
      EXPECT_EQ(meta("og:image"), Xml(file(image)).text("/rss/channel/itunes:image/@href"));
    }
    for (const std::string& address : {url, meta("og:image"), meta("og:audio")}) {
      if (!address.empty()) {
        EXPECT_TRUE(is_uri(address)) << address;
      }
    }
    if (want.audio) {
      EXPECT_EQ(meta("og:audio:type"), "audio/mpeg");
    }
    // One element a line, after the feed links.
    EXPECT_NE(bytes.find(".xml\">\n<link rel=\"canonical\""), std::string::npos);
  }
  EXPECT_EQ(
      Html(file("episode/jazz-01.html")).text("//head/meta[@property='og:description']/@content"),
      "Une heure autour de Little Girl Blue, Feeling Good et des concerts de 1965.");
}

// An episode's picture becomes artwork as a channel's does: a square JPEG the build wrote, which
// its feed items and its card name; no feed names a WebP file.
TEST_F(Example, AnEpisodesPictureIsItsItemsAndCardsJpegArtwork) {
  const std::string origin = "https://radio-canopee.example";
  for (const std::string& name : feeds()) {
    SCOPED_TRACE(name);
    EXPECT_EQ(file(name).find("webpL"), std::string::npos);
    const Xml feed(file(name));
    for (const std::string& href : feed.texts("/rss/channel/item/itunes:image/@href")) {
      ASSERT_TRUE(href.starts_with(origin + "/img/podcast/") && href.ends_with(".jpg")) << href;
      const auto info = jpeg_info(file(href.substr(origin.size() + 1)));
      ASSERT_TRUE(info.has_value()) << href;
      EXPECT_EQ(info->width, 1400);
      EXPECT_EQ(info->height, 1400);
      EXPECT_TRUE(info->rgb);
    }
  }
  // Every episode of the example names its series' picture, so its item's artwork is its
  // channel's; one without a picture (science-03) has none of its own.
  const Xml jazz(file("feed/club-jazz.xml"));
  const std::string art = jazz.text("/rss/channel/itunes:image/@href");
  const std::string item = "/rss/channel/item[link='" + origin + "/episode/jazz-01.html']";
  EXPECT_EQ(jazz.text(item + "/itunes:image/@href"), art);
  const Xml science(file("feed/science-en-vrac.xml"));
  EXPECT_EQ(science.count("/rss/channel/item[link='" + origin +
                          "/episode/science-03.html']/itunes:image"),
            0u);
  EXPECT_EQ(science.count("/rss/channel/item[link='" + origin +
                          "/episode/science-01.html']/itunes:image"),
            1u);
  EXPECT_EQ(Html(file("episode/jazz-01.html")).text("//head/meta[@property='og:image']/@content"),
            art);
}

// Names that change what an address means, or that no address may hold as they are.
TEST(PodcastAddresses, EveryAddressIsWrittenAsTheValidUriItParsesTo) {
  // Keys are separated by spaces in a fic's list: the space is in the prefixes.
  const std::vector<std::string> kHostile = {"ep\"q", "ep<b>", "ep&x",  "été", "ep+=;",
                                             "ep#1",  "ep?2",  "ep%25", "ep'a"};
  TempDir dir;
  auto files = small_station({{"Logo", "logo"}});
  std::string episodes;
  int n = 0;
  for (const std::string& key : kHostile) {
    episodes += " " + key;
    files["fic/" + key + ".fic"] = "TextePod : T" + std::to_string(n) +
                                   "\nOgg : ok\nPhotoPod : " + key +
                                   "\nCreation : " + std::to_string(1700000000 + n) + "\n";
    files["ogg/" + key + ".ogg"] = "audio";
    files["webpL/" + key + ".webpL"] = test_support::webp_picture(20, 20);
    ++n;
  }
  files["fic/_series-_index.fic"] = "PodcastsStatiques : s&\"<été\n";
  files["fic/s&\"<été.fic"] = "Titre : S\nEpisodes :" + episodes + "\n";
  write_tree(dir / "sb", files);
  const RunResult run = build_site(dir / "sb", dir / "site",
                                   {"--soundbase-prefix", "/m é", "--website-prefix", "/ra dio"});
  ASSERT_EQ(run.status, 0) << run.err;
  const auto site = read_tree(dir / "site");
  std::size_t checked = 0;
  for (const auto& [name, bytes] : site) {
    if (!name.ends_with(".xml")) {
      continue;
    }
    SCOPED_TRACE(name);
    const Xml xml(bytes);
    ASSERT_EQ(xml.errors(), std::vector<std::string>{});
    for (const char* path : kAddressPaths) {
      for (const std::string& address : xml.texts(path)) {
        ++checked;
        EXPECT_TRUE(is_uri(address)) << address;
        // As written: no character reference stands in an address, so a reader that takes the
        // text as it is gets the same address.
        EXPECT_NE(bytes.find(address), std::string::npos) << address;
      }
    }
  }
  EXPECT_GT(checked, 9u * 6);
  const Xml feed(site.at("feed.xml"));
  std::set<std::string> enclosures;
  for (const std::string& url : feed.texts("//enclosure/@url")) {
    enclosures.insert(url);
  }
  EXPECT_EQ(enclosures.count("https://radio.example/m%20%C3%A9/ogg/ep%22q.ogg"), 1u);
  EXPECT_EQ(enclosures.count("https://radio.example/m%20%C3%A9/ogg/ep%2525.ogg"), 1u);
  EXPECT_EQ(feed.text("/rss/channel/link"), "https://radio.example/ra%20dio/index.html");
  // And the cards of the pages, after the HTML is parsed.
  for (const std::string& key : kHostile) {
    SCOPED_TRACE(key);
    const auto page = site.find("episode/" + key + ".html");
    ASSERT_NE(page, site.end());
    const Html html(page->second);
    for (const std::string& address :
         html.texts("//head/link[@rel='canonical']/@href | //head/meta[@property='og:url' or "
                    "@property='og:image' or @property='og:audio']/@content")) {
      EXPECT_TRUE(is_uri(address)) << address;
    }
    EXPECT_EQ(html.count("//head/meta[@property='og:image']"), 1u);
  }
}

TEST(PodcastConfiguration, EachKeyTheDirectoriesNeedIsCheckedWithAWarning) {
  struct Case {
    const char* name;
    FicKeys config;
    std::vector<std::string> warnings;
  };
  const std::string guid = site::feed_guid("https://radio.example/feed.xml");
  const std::string no_guid =
      "Warning: the configuration has no PodcastGuid: the station feed's podcast:guid is " + guid +
      ", made from its address https://radio.example/feed.xml; add the line \"PodcastGuid : " +
      guid + "\" to the configuration so that the feeds keep their identity if the address changes";
  const Case cases[] = {
      {"complete", {}, {}},
      {"no e-mail",
       {{"PodcastEmail", "<absent>"}},
       {"Warning: the configuration has no PodcastEmail: the podcast directories need the "
        "owner's e-mail (itunes:owner) to let the station claim its feeds"}},
      {"no guid", {{"PodcastGuid", "<absent>"}}, {no_guid}},
      {"a guid that is none",
       {{"PodcastGuid", "1234"}},
       {"Warning: the configuration's PodcastGuid \"1234\" is not a UUID (as "
        "917393e3-1b1e-5cef-ace4-edaa54e1f810): the feeds' guids are made from their "
        "addresses",
        no_guid}},
      {"a category not in the list",
       {{"PodcastCategory", "Radio locale"}},
       {"Warning: the configuration has the PodcastCategory \"Radio locale\", which is not in "
        "the podcast directories' list: no itunes:category written (write it as \"Category\" or "
        "\"Category > Subcategory\", e.g. \"Society & Culture > Documentary\")"}},
      {"explicit neither true nor false",
       {{"PodcastExplicit", "oui"}},
       {"Warning: the configuration's PodcastExplicit \"oui\" is neither \"true\" nor "
        "\"false\": the feeds say \"false\""}},
      {"locked without an e-mail",
       {{"PodcastLocked", "yes"}, {"PodcastEmail", "<absent>"}},
       {"Warning: the configuration has no PodcastEmail: the podcast directories need the "
        "owner's e-mail (itunes:owner) to let the station claim its feeds",
        "Warning: the configuration's PodcastLocked needs a PodcastEmail, the owner it names: no "
        "podcast:locked written"}},
      {"locked neither yes nor no",
       {{"PodcastLocked", "oui"}},
       {"Warning: the configuration's PodcastLocked \"oui\" is neither \"yes\" nor \"no\": no "
        "podcast:locked written"}},
      {"funding that is no address",
       {{"PodcastFunding", "dons"}},
       {"Warning: the configuration's PodcastFunding \"dons\" is not an http:// or https:// "
        "address: no podcast:funding written"}},
      {"no logo", {{"Logo", "Vide"}}, {test_support::kNoArtworkWarning}},
      {"a background that is no colour",
       {{"BackgroundColor", "blanc"}},
       {"Warning: the configuration's BackgroundColor \"blanc\" is no \"#rrggbb\" colour: the "
        "podcast artwork is put on white"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    write_tree(dir / "sb", station_with_copy(c.config));
    const RunResult run = build_site(dir / "sb", dir / "site");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(lines_of(run.err), c.warnings);
  }
  // A series with a category of its own, checked the same way.
  TempDir dir;
  auto files = station_with_copy();
  files["fic/emission.fic"] = "Titre : Émission\nPodcastCategory : Jazz\nEpisodes : ep1\n";
  write_tree(dir / "sb", files);
  EXPECT_EQ(lines_of(build_site(dir / "sb", dir / "site").err),
            std::vector<std::string>{
                "Warning: the series \"emission\" has the PodcastCategory \"Jazz\", which is not "
                "in the podcast directories' list: no itunes:category written (write it as "
                "\"Category\" or \"Category > Subcategory\", e.g. \"Society & Culture > "
                "Documentary\")"});
}

// The picture a card shows decides its kind: the networks crop a large card to about 2:1, so a
// square picture is announced as a summary. Every picture a card shows is square artwork, an
// episode's own picture too, whatever its shape.
TEST(PodcastCards, OnlyASquarePictureIsAnnouncedAsASummary) {
  TempDir dir;
  // The episode's own picture is wider than high; the series' artwork and the station's are
  // made from square ones.
  auto files = test_support::media_station();
  files["mp3/ep1.mp3"] = read_file(kExample + "/mp3/jazz-01.mp3");
  write_tree(dir / "sb", files);
  const RunResult run = build_site(dir / "sb", dir / "site");
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string station_art =
      Xml(read_file(dir / "site/feed.xml")).text("/rss/channel/itunes:image/@href");
  const std::string serie_art =
      Xml(read_file(dir / "site/feed/emission.xml")).text("/rss/channel/itunes:image/@href");
  ASSERT_NE(station_art, serie_art);
  struct Case {
    const char* page;
    std::string image;  // "": the episode's own picture
    const char* card;
  };
  const Case cases[] = {
      {"index.html", station_art, "summary"},
      {"serie/emission.html", serie_art, "summary"},
      {"episode/ep1.html", "", "summary"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.page);
    const Html page(read_file(dir / ("site/" + std::string(c.page))));
    const std::string image = page.text("//head/meta[@property='og:image']/@content");
    if (c.image.empty()) {
      EXPECT_TRUE(image.starts_with("https://radio.example/img/podcast/")) << image;
      EXPECT_TRUE(image.ends_with(".jpg")) << image;
      EXPECT_NE(image, station_art);
      EXPECT_NE(image, serie_art);
      EXPECT_EQ(page.text("//head/meta[@property='og:image:type']/@content"), "image/jpeg");
      EXPECT_EQ(page.text("//head/meta[@property='og:image:width']/@content"), "1400");
      EXPECT_EQ(page.text("//head/meta[@property='og:image:height']/@content"), "1400");
    } else {
      EXPECT_EQ(image, c.image);
    }
    EXPECT_EQ(page.text("//head/meta[@name='twitter:card']/@content"), c.card);
  }
}

// What a podcast app reads of a feed: its episodes' titles and enclosures, one line each, or
// nothing when the clients are not installed.
std::vector<std::string> read_by_clients(const std::string& feed) {
  const RunResult run = test_support::run_process(
      {"/usr/bin/python3", "-c",
       "import io, sys\n"
       "import feedparser, podcastparser\n"
       "data = open(sys.argv[1], 'rb').read()\n"
       "if feedparser.parse(data).bozo: sys.exit('feedparser: not well-formed')\n"
       "for e in podcastparser.parse('feed', io.BytesIO(data))['episodes']:\n"
       "    for enclosure in e['enclosures']:\n"
       "        print(e['title'], enclosure['url'], enclosure['mime_type'])\n",
       feed});
  if (run.err.find("ModuleNotFoundError") != std::string::npos) {
    return {"<no clients>"};
  }
  EXPECT_EQ(run.status, 0) << run.err;
  return lines_of(run.out);
}

// An episode whose audio no file stands for is in no feed, so that no app meets an enclosure
// that answers 404; its page stays as it is. An MP3 copy stands for a missing Ogg file. One with
// only its Ogg file is offered as Ogg and named, since the largest directory leaves it out.
TEST(PodcastItems, AnEpisodeNoFileStandsForIsInNoFeedAndOneOnlyInOggIsNamed) {
  TempDir dir;
  auto files = small_station();
  files.erase("mp3/ep1.mp3");
  files["fic/emission.fic"] = "Titre : Émission\nEpisodes : ep1 ep2 ep3 ep4 ep5\n";
  files["fic/ep2.fic"] = "TextePod : Sans fichier\nOgg : ok\nCreation : 1700000002\n";
  files["fic/ep3.fic"] = "TextePod : Un dossier\nOgg : ok\nCreation : 1700000003\n";
  files["fic/ep4.fic"] = "TextePod : Copie\nOgg : ok\nCreation : 1700000004\n";
  files["ogg/ep4.ogg"] = test_support::ogg_recording("jazz-02");
  files["mp3/ep4.mp3"] = read_file(kExample + "/mp3/jazz-02.mp3");
  files["fic/ep5.fic"] = "TextePod : Copie seule\nOgg : ok\nCreation : 1700000005\n";
  files["mp3/ep5.mp3"] = read_file(kExample + "/mp3/jazz-03.mp3");
  write_tree(dir / "sb", files);
  std::filesystem::create_directories(dir / "sb/ogg/ep3.ogg");
  const RunResult run = build_site(dir / "sb", dir / "site");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(lines_of(run.err),
            (std::vector<std::string>{
                "Warning: fic/ep2.fic (listed in fic/emission.fic's Episodes) has Ogg \"ok\", but "
                "its audio, ogg/ep2.ogg, is missing: the feeds leave it out",
                "Warning: fic/ep5.fic (listed in fic/emission.fic's Episodes) has Ogg \"ok\", but "
                "its audio, ogg/ep5.ogg, is missing: the feeds offer mp3/ep5.mp3",
                "Warning: fic/ep3.fic (listed in fic/emission.fic's Episodes) has Ogg \"ok\", but "
                "its audio, ogg/ep3.ogg, is a directory, not a file: the feeds leave it out",
                "Warning: ogg/ep1.ogg has no MP3 copy, mp3/ep1.mp3: its feed item offers only "
                "audio/ogg, which the largest podcast directory does not take, and the episode is "
                "missing from it (the README tells how to make the copies)"}));
  const std::vector<std::string> items = {
      "Copie seule https://radio.example/mp3/ep5.mp3 audio/mpeg",
      "Copie https://radio.example/mp3/ep4.mp3 audio/mpeg",
      "Premier https://radio.example/ogg/ep1.ogg audio/ogg"};
  for (const char* feed : {"feed.xml", "feed/emission.xml"}) {
    SCOPED_TRACE(feed);
    const Xml xml(read_file(dir / ("site/" + std::string(feed))));
    EXPECT_EQ(xml.texts("/rss/channel/item/title"),
              (std::vector<std::string>{"Copie seule", "Copie", "Premier"}));
    const std::vector<std::string> read = read_by_clients(dir / ("site/" + std::string(feed)));
    if (read != std::vector<std::string>{"<no clients>"}) {
      EXPECT_EQ(read, items);
    }
  }
  // The pages keep their player and download link.
  for (const char* key : {"ep2", "ep3"}) {
    SCOPED_TRACE(key);
    const Html page(read_file(dir / "site/episode/" + std::string(key) + ".html"));
    EXPECT_EQ(page.text("//article[@class='single']//div[@class='actions']/a[3]/@href"),
              "/ogg/" + std::string(key) + ".ogg");
  }
}

TEST(PodcastDates, ACreationWithBlanksKeepsItsDate) {
  TempDir dir;
  auto files = small_station();
  files["fic/ep1.fic"] = "TextePod : Premier\nOgg : ok\nCreation : 1716188400 \n";
  write_tree(dir / "sb", files);
  ASSERT_EQ(build_site(dir / "sb", dir / "site").status, 0);
  EXPECT_EQ(Xml(read_file(dir / "site/feed.xml")).text("/rss/channel/item/pubDate"),
            "Mon, 20 May 2024 07:00:00 +0000");
}

// A rebuild takes the artwork and the durations it made before: it neither encodes a picture nor
// opens an audio file. Each is shown by a change the build could only see by reading again.
TEST(PodcastRebuild, TakesTheArtworkAndDurationsItMadeBefore) {
  TempDir dir;
  auto files = small_station();
  files["ogg/ep1.ogg"] = read_file(kExample + "/ogg/jazz-01.ogg");
  // The recording is what the feeds read only without a copy.
  files.erase("mp3/ep1.mp3");
  write_tree(dir / "sb", files);
  const std::vector<std::string> cache = {"--cache-dir", dir / "cache"};
  ASSERT_EQ(build_site(dir / "sb", dir / "site", cache).status, 0);
  const std::string feed = read_file(dir / "site/feed.xml");
  ASSERT_NE(feed.find("<itunes:duration>4</itunes:duration>"), std::string::npos);
  const std::string art = Xml(feed).text("/rss/channel/itunes:image/@href");
  const std::string art_file =
      dir / ("site/" + art.substr(std::string("https://radio.example/").size()));
  ASSERT_TRUE(std::filesystem::is_regular_file(art_file)) << art_file;

  // The audio file's and every picture's bytes spoiled but their size and times kept, and
  // another valid artwork of the same size put in place of the one made: what the cache vouches
  // for is not read again.
  std::vector<std::string> spoiled = {dir / "sb/ogg/ep1.ogg"};
  for (const auto& entry : std::filesystem::directory_iterator(dir / "sb/webpL")) {
    spoiled.push_back(entry.path().string());
  }
  ASSERT_GE(spoiled.size(), 2u);
  for (const std::string& path : spoiled) {
    struct stat before {};
    ASSERT_EQ(::stat(path.c_str(), &before), 0);
    test_support::write_file(path, std::string(static_cast<std::size_t>(before.st_size), 'x'));
    const struct timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  }
  const std::string other =
      *make_artwork(test_support::webp_picture(300, 300, 0x000000), Rgb{}, kArtworkSize);
  test_support::write_file(art_file, other);

  const RunResult again = build_site(dir / "sb", dir / "site", cache);
  ASSERT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(read_file(dir / "site/feed.xml"), feed);
  EXPECT_EQ(read_file(art_file), other);

  // Without the cache the audio and the pictures are read again, and tell nothing now.
  const RunResult uncached = build_site(dir / "sb", dir / "site");
  ASSERT_EQ(uncached.status, 0) << uncached.err;
  const std::string read_again = read_file(dir / "site/feed.xml");
  EXPECT_EQ(read_again.find("itunes:duration"), std::string::npos);
  EXPECT_EQ(read_again.find(art), std::string::npos);
}

// --check writes nothing, the media cache included: its directory is neither made nor changed,
// even where a build would write it. Each case says what a build would do there, to show that it
// is a case the check had to leave alone.
TEST(PodcastRebuild, CheckLeavesTheCacheDirectoryUntouched) {
  enum class Before { None, Empty, Built, BuiltThenAudioChanged };
  struct Case {
    const char* name;
    Before before;
    bool build_writes;  // a build with the same cache directory changes it
  };
  const Case cases[] = {
      {"no cache directory", Before::None, true},
      {"an empty cache directory", Before::Empty, true},
      {"the cache of an earlier build", Before::Built, false},
      {"the cache of an earlier build, the audio changed since", Before::BuiltThenAudioChanged,
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    auto files = small_station();
    files["ogg/ep1.ogg"] = read_file(kExample + "/ogg/jazz-01.ogg");
    files["mp3/ep1.mp3"] = read_file(kExample + "/mp3/jazz-01.mp3");
    write_tree(dir / "sb", files);
    const std::vector<std::string> cache = {"--cache-dir", dir / "cache"};
    if (c.before == Before::Empty) {
      std::filesystem::create_directories(dir / "cache");
    } else if (c.before != Before::None) {
      ASSERT_EQ(build_site(dir / "sb", dir / "site", cache).status, 0);
      ASSERT_TRUE(std::filesystem::is_regular_file(dir / "cache/media-facts"));
    }
    if (c.before == Before::BuiltThenAudioChanged) {
      test_support::write_file(dir / "sb/mp3/ep1.mp3", read_file(kExample + "/mp3/jazz-02.mp3"));
    }
    // Everything beside the soundbase and the site: the cache directory and its files.
    const std::set<std::string> skip = {"sb", "site"};
    const test_support::Tree before = test_support::snapshot(dir.path(), skip);
    // The inodes too: a file replaced by one of the same bytes within the clock's tick.
    const auto cache_files = [&dir] {
      return std::filesystem::exists(dir / "cache") ? test_support::identities(dir / "cache")
                                                    : decltype(test_support::identities("")){};
    };
    const auto identities = cache_files();

    std::vector<std::string> check = cache;
    check.push_back("--check");
    const RunResult checked = build_site(dir / "sb", dir / "site", check);
    ASSERT_EQ(checked.status, 0) << checked.err;
    EXPECT_EQ(test_support::differences(before, test_support::snapshot(dir.path(), skip)), "");
    EXPECT_EQ(cache_files(), identities);

    // The build also leaves its build log there, whatever the cache held, and so changes the
    // directory's time: what it keeps of the media is what tells.
    const auto media_of = [&dir, &skip] {
      test_support::Tree tree = test_support::snapshot(dir.path(), skip);
      tree.erase("cache");
      tree.erase("cache/build-log");
      return tree;
    };
    const test_support::Tree media_before = media_of();
    const RunResult built = build_site(dir / "sb", dir / "site", cache);
    ASSERT_EQ(built.status, 0) << built.err;
    EXPECT_EQ(test_support::differences(media_before, media_of()) != "", c.build_writes);
  }
}

TEST(PodcastRebuild, PruneRemovesArtworkNoFeedNames) {
  TempDir dir;
  write_tree(dir / "sb", small_station());
  ASSERT_EQ(build_site(dir / "sb", dir / "site").status, 0);
  const auto before = test_support::files_of(dir / "site/img/podcast");
  ASSERT_EQ(before.size(), 1u);
  const std::string old = dir / ("site/img/podcast/" + before.begin()->first);
  // A new logo: a new artwork under a new name; the old one stays until --prune.
  test_support::write_file(dir / "sb/webpL/logo.webpL",
                           test_support::webp_picture(1400, 1400, 0x000000));
  ASSERT_EQ(build_site(dir / "sb", dir / "site").status, 0);
  EXPECT_EQ(test_support::files_of(dir / "site/img/podcast").size(), 2u);
  const RunResult pruned = build_site(dir / "sb", dir / "site", {"--prune"});
  ASSERT_EQ(pruned.status, 0) << pruned.err;
  EXPECT_NE(pruned.out.find("Removed " + old + "\n"), std::string::npos) << pruned.out;
  EXPECT_EQ(test_support::files_of(dir / "site/img/podcast").size(), 1u);
  EXPECT_FALSE(std::filesystem::exists(old));
}

}  // namespace
}  // namespace site::testing
