// SPDX-License-Identifier: GPL-3.0-or-later
// The structured descriptions the pages give search engines (one JSON-LD script on the home page,
// each series page and each episode page) and their description meta, as the built drovik2 binary
// writes them: read back with libxml2's HTML parser and nlohmann::json, and compared with the
// cards, the feeds and the files of the same build.
#include <gtest/gtest.h>

#include <iterator>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/document.h"
#include "support/files.h"
#include "support/process.h"
#include "support/station.h"

namespace site::testing {
namespace {

using nlohmann::json;
using test_support::build_site;
using test_support::config_fic;
using test_support::Html;
using test_support::read_tree;
using test_support::RunResult;
using test_support::TempDir;
using test_support::write_tree;
using test_support::Xml;

constexpr const char* kOrigin = "https://ld.example:8443";
// The site and the media under prefixes of their own, so that an address built without one shows.
const std::string kLink = std::string(kOrigin) + "/fm";
const std::string kMedia = std::string(kOrigin) + "/media";

const char* const kScriptOpen = "<script type=\"application/ld+json\">";

// Episode titles that would end the script element, change how its end is found or end a line
// in an older JavaScript reader, each on an episode page of its own; the series' title too.
struct HostileTitle {
  const char* episode;
  const char* title;
};
const HostileTitle kHostile[] = {
    {"h-script", "</script><script>alert(1)</script>"},
    {"h-upper", "</SCRIPT ><img src=x onerror=alert(1)>"},
    {"h-comment", "<!-- <script> -->"},
    {"h-separators",
     "a\xE2\x80\xA8"
     "b\xE2\x80\xA9"
     "c"},
    {"h-quotes", "\"guillemets\" 'apostrophes' \\ antislash \\\" \\u003c"},
    {"h-backslash-end", "\\</script>"},
};
const char* const kSerieTitle = "Émission </script><!-- & \"Cie\"";

// A station with a logo, one series with a picture and a text, an episode with a picture, a
// description, audio (its MP3 copy) and a date, one with a date that is no time and no audio,
// the hostile episodes; a series with an accented key; and a custom page.
std::map<std::string, std::string> station() {
  std::map<std::string, std::string> files = test_support::small_station(
      {{"PrettyName", "Radio « Écho » </script>"}, {"Pages", "apropos"}});
  std::string episodes = "ep1 sans-date";
  for (const HostileTitle& h : kHostile) {
    episodes += std::string(" ") + h.episode;
    files["fic/" + std::string(h.episode) + ".fic"] =
        std::string("TextePod : ") + h.title + "\nOgg : ok\nCreation : 1700000002\n";
    files["ogg/" + std::string(h.episode) + ".ogg"] = test_support::ogg_recording("jazz-02");
  }
  files["fic/emission.fic"] = std::string("Titre : ") + kSerieTitle +
                              "\nTexte : emission\nPhotoPod : serie\nEpisodes : " + episodes + "\n";
  files["txt/emission.txt"] = "<p>Le jazz <em>du dimanche</em></p>";
  files["webpL/serie.webpL"] = test_support::webp_picture(1400, 1400, 0x000000);
  files["fic/ep1.fic"] =
      "TextePod : Premier\nTexte : ep1\nPhotoPod : photo\nOgg : ok\nCreation : 1709283600\n";
  files["txt/ep1.txt"] = "<p>Un premier épisode</p>";
  files["webpL/photo.webpL"] = test_support::webp_picture(600, 400);
  files["fic/sans-date.fic"] = "TextePod : Sans date\nOgg : non\nCreation : bientôt\n";
  // A second series whose key an address holds only percent-encoded.
  files["fic/_series-_index.fic"] = "PodcastsStatiques : emission été\n";
  files["fic/été.fic"] = "Titre : L'été\nEpisodes : chaleur\n";
  files["fic/chaleur.fic"] = "TextePod : Chaleur\nOgg : ok\nCreation : 1709283601\n";
  files["ogg/chaleur.ogg"] = test_support::ogg_recording("jazz-03");
  files["fic/apropos.fic"] = "Titre : À propos\n";
  files["txt/apropos.txt"] = "<p>Qui sommes-nous</p>";
  return files;
}

// The raw bytes of a page's JSON-LD blocks, up to the first "</script" after each opening, as a
// browser reads them whatever the parser below understands.
std::vector<std::string> raw_blocks(const std::string& page) {
  std::vector<std::string> blocks;
  for (std::size_t at = page.find(kScriptOpen); at != std::string::npos;
       at = page.find(kScriptOpen, at + 1)) {
    const std::size_t start = at + std::string_view(kScriptOpen).size();
    std::string lower = page.substr(start);
    for (char& c : lower) {
      c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    }
    blocks.push_back(page.substr(start, lower.find("</script")));
  }
  return blocks;
}

// Which block a page carries: "RadioStation", "PodcastSeries", "PodcastEpisode" or "" for none.
std::string kind_of(const std::string& path) {
  if (path == "index.html") {
    return "RadioStation";
  }
  if (path.starts_with("serie/") && path != "serie/index.html") {
    return "PodcastSeries";
  }
  if (path.starts_with("episode/") && path != "episode/index.html") {
    return "PodcastEpisode";
  }
  return "";
}

class JsonLd : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempDir;
    write_tree(*dir_ / "sb", station());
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
  void SetUp() override { ASSERT_EQ(run_->status, 0) << run_->err; }

  static const std::string& file(const std::string& path) {
    static const std::string kNone;
    const auto it = files_->find(path);
    return it == files_->end() ? kNone : it->second;
  }
  // The one block of `path`, parsed; a failure when the page has none, several, or a block the
  // HTML parser reads otherwise than a browser does.
  static json block(const std::string& path) {
    const std::string& bytes = file(path);
    const Html page(bytes);
    const auto texts = page.texts("//script[@type='application/ld+json']");
    const auto raw = raw_blocks(bytes);
    EXPECT_EQ(texts.size(), 1u) << path;
    EXPECT_EQ(raw, texts) << path;
    if (texts.size() != 1) {
      return json();
    }
    return json::parse(texts.front(), nullptr, false);
  }
  // The content of the card line `property` (og:…) of `path`.
  static std::string card(const std::string& path, const std::string& property) {
    return Html(file(path)).text("//head/meta[@property='" + property + "']/@content");
  }
  // The address of `url` below the site, or "" when it is not under the site's origin and prefix.
  static std::string written_path(const std::string& url) {
    return url.starts_with(kLink + "/") ? url.substr(kLink.size() + 1) : std::string();
  }

  static TempDir* dir_;
  static RunResult* run_;
  static std::map<std::string, std::string>* files_;
};
TempDir* JsonLd::dir_ = nullptr;
RunResult* JsonLd::run_ = nullptr;
std::map<std::string, std::string>* JsonLd::files_ = nullptr;

TEST_F(JsonLd, OneBlockOnTheHomeSeriesAndEpisodePagesNoneElsewhere) {
  std::size_t pages = 0;
  for (const auto& [path, bytes] : *files_) {
    if (!path.ends_with(".html")) {
      continue;
    }
    SCOPED_TRACE(path);
    ++pages;
    const std::string kind = kind_of(path);
    const Html page(bytes);
    if (kind.empty()) {
      EXPECT_EQ(page.count("//script[@type='application/ld+json']"), 0u);
      EXPECT_EQ(bytes.find("ld+json"), std::string::npos);
      continue;
    }
    const json value = block(path);
    ASSERT_TRUE(value.is_object());
    EXPECT_EQ(value.value("@context", ""), "https://schema.org");
    EXPECT_EQ(value.value("@type", ""), kind);
    // In the head, right after the cards' lines.
    const std::size_t script = bytes.find(kScriptOpen);
    EXPECT_LT(bytes.find("<meta name=\"twitter:card\""), script);
    EXPECT_LT(script, bytes.find("</head>"));
    EXPECT_EQ(bytes.find("\n", script), bytes.find("</script>\n</head>", script) + 9);
  }
  // index, programme, search, the two indexes, the custom page, the series and their episodes.
  EXPECT_EQ(pages, 6u + 2u + 2u + 1u + std::size(kHostile));
}

TEST_F(JsonLd, TheHomePageNamesTheStation) {
  const json value = block("index.html");
  EXPECT_EQ(value.value("name", ""), card("index.html", "og:site_name"));
  EXPECT_EQ(value.value("name", ""), "Radio « Écho » </script>");
  EXPECT_EQ(value.value("url", ""), kLink + "/index.html");
  EXPECT_EQ(value.value("url", ""), card("index.html", "og:url"));
  EXPECT_EQ(value.value("logo", ""), card("index.html", "og:image"));
  EXPECT_TRUE(files_->count(written_path(value.value("logo", "")))) << value.dump();
}

TEST_F(JsonLd, TheSeriesPageNamesItsFeed) {
  const std::string path = "serie/emission.html";
  const json value = block(path);
  EXPECT_EQ(value.value("name", ""), card(path, "og:title"));
  EXPECT_EQ(value.value("name", ""), kSerieTitle);
  EXPECT_EQ(value.value("url", ""), kLink + "/serie/emission.html");
  EXPECT_EQ(value.value("url", ""), card(path, "og:url"));
  EXPECT_EQ(value.value("description", ""), card(path, "og:description"));
  EXPECT_EQ(value.value("description", ""), "Le jazz du dimanche");
  EXPECT_EQ(value.value("image", ""), card(path, "og:image"));
  EXPECT_TRUE(files_->count(written_path(value.value("image", "")))) << value.dump();
  const std::string feed = value.value("webFeed", "");
  EXPECT_EQ(feed, kLink + "/feed/emission.xml");
  ASSERT_TRUE(files_->count(written_path(feed))) << feed;
  EXPECT_EQ(Xml(file(written_path(feed))).text("/rss/channel/atom:link[@rel='self']/@href"), feed);
}

TEST_F(JsonLd, AnAccentedKeyIsPercentEncodedAsTheFeedAndThePageName) {
  const json serie = block("serie/été.html");
  const std::string feed = kLink + "/feed/%C3%A9t%C3%A9.xml";
  EXPECT_EQ(serie.value("webFeed", ""), feed);
  EXPECT_EQ(Xml(file("feed/été.xml")).text("/rss/channel/atom:link[@rel='self']/@href"), feed);
  EXPECT_EQ(serie.value("url", ""), card("serie/été.html", "og:url"));
  const json episode = block("episode/chaleur.html");
  EXPECT_EQ(episode["partOfSeries"].value("url", ""), serie.value("url", ""));
  EXPECT_EQ(episode["partOfSeries"].value("name", ""), "L'été");
  EXPECT_EQ(episode["associatedMedia"].value("contentUrl", ""),
            Xml(file("feed/été.xml")).text("/rss/channel/item/enclosure/@url"));
}

TEST_F(JsonLd, AnEpisodeOffersTheAudioOfItsFeedItem) {
  const std::string path = "episode/ep1.html";
  const json value = block(path);
  EXPECT_EQ(value.value("name", ""), "Premier");
  EXPECT_EQ(value.value("url", ""), kLink + "/episode/ep1.html");
  EXPECT_EQ(value.value("url", ""), card(path, "og:url"));
  EXPECT_EQ(value.value("description", ""), card(path, "og:description"));
  EXPECT_EQ(value.value("description", ""), "Un premier épisode");
  EXPECT_EQ(value.value("image", ""), card(path, "og:image"));
  // Its own picture's artwork, as its feed item names it.
  EXPECT_TRUE(value.value("image", "").starts_with(kLink + "/img/podcast/")) << value.dump();
  EXPECT_EQ(value.value("image", ""), Xml(file("feed/emission.xml"))
                                          .text("/rss/channel/item[link='" + kLink +
                                                "/episode/ep1.html']/itunes:image/@href"));
  EXPECT_EQ(value.value("datePublished", ""), "2024-03-01T09:00:00Z");
  ASSERT_TRUE(value.contains("associatedMedia")) << value.dump();
  const json& media = value["associatedMedia"];
  EXPECT_EQ(media.value("@type", ""), "MediaObject");
  const Xml feed(file("feed/emission.xml"));
  const std::string item = "/rss/channel/item[link='" + value.value("url", "") + "']";
  EXPECT_EQ(media.value("contentUrl", ""), feed.text(item + "/enclosure/@url"));
  EXPECT_EQ(media.value("contentUrl", ""), kMedia + "/mp3/ep1.mp3");
  EXPECT_EQ(media.value("contentUrl", ""), card(path, "og:audio"));
  EXPECT_EQ(media.value("encodingFormat", ""), feed.text(item + "/enclosure/@type"));
  EXPECT_EQ(media.value("encodingFormat", ""), card(path, "og:audio:type"));
  EXPECT_EQ(feed.text(item + "/itunes:duration"), "4");
  EXPECT_EQ(media.value("duration", ""), "PT4S");
  const json& serie = value["partOfSeries"];
  EXPECT_EQ(serie.value("@type", ""), "PodcastSeries");
  EXPECT_EQ(serie.value("name", ""), kSerieTitle);
  EXPECT_EQ(serie.value("url", ""), kLink + "/serie/emission.html");
  EXPECT_TRUE(files_->count(written_path(serie.value("url", ""))));
}

TEST_F(JsonLd, AnEpisodeWithoutAudioOrTimeLeavesThoseOut) {
  const json value = block("episode/sans-date.html");
  EXPECT_EQ(value.value("name", ""), "Sans date");
  EXPECT_FALSE(value.contains("datePublished")) << value.dump();
  EXPECT_FALSE(value.contains("associatedMedia")) << value.dump();
  EXPECT_EQ(value.value("description", ""), "Pas de description pour le moment :)");
  // No picture of its own: the series' artwork, as on its card.
  EXPECT_EQ(value.value("image", ""), card("episode/sans-date.html", "og:image"));
  EXPECT_EQ(value["partOfSeries"].value("url", ""), kLink + "/serie/emission.html");
}

TEST_F(JsonLd, HostileTitlesStayOneScriptThatReadsBackTheSameText) {
  for (const HostileTitle& h : kHostile) {
    SCOPED_TRACE(h.episode);
    const std::string path = "episode/" + std::string(h.episode) + ".html";
    const std::string& bytes = file(path);
    const auto raw = raw_blocks(bytes);
    ASSERT_EQ(raw.size(), 1u);
    EXPECT_EQ(raw.front().find("</"), std::string::npos) << raw.front();
    EXPECT_EQ(raw.front().find("<!--"), std::string::npos) << raw.front();
    EXPECT_EQ(raw.front().find("\xE2\x80\xA8"), std::string::npos) << raw.front();
    EXPECT_EQ(raw.front().find("\xE2\x80\xA9"), std::string::npos) << raw.front();
    // The page's scripts are those of a page without such a title: the head holds one.
    EXPECT_EQ(Html(bytes).count("//head/script"), 1u);
    const json value = json::parse(raw.front(), nullptr, false);
    ASSERT_TRUE(value.is_object()) << raw.front();
    EXPECT_EQ(value.value("name", ""), h.title);
    EXPECT_EQ(value.value("name", ""), card(path, "og:title"));
    EXPECT_EQ(value["partOfSeries"].value("name", ""), kSerieTitle);
  }
}

TEST_F(JsonLd, TheDescriptionMetaRepeatsTheCardsOnEveryPage) {
  for (const auto& [path, bytes] : *files_) {
    if (!path.ends_with(".html")) {
      continue;
    }
    SCOPED_TRACE(path);
    const Html page(bytes);
    ASSERT_EQ(page.count("//head/meta[@property='og:description']"), 1u);
    EXPECT_EQ(page.count("//head/meta[@name='description']"), 1u);
    EXPECT_EQ(page.text("//head/meta[@name='description']/@content"), card(path, "og:description"));
    // The same escaping: the same bytes in both attributes.
    const std::string& page_bytes = bytes;
    const auto attribute = [&page_bytes](const std::string& opening) {
      const std::size_t at = page_bytes.find(opening);
      const std::size_t start = page_bytes.find("content=\"", at) + 9;
      return page_bytes.substr(start, page_bytes.find('"', start) - start);
    };
    EXPECT_EQ(attribute("<meta name=\"description\""),
              attribute("<meta property=\"og:description\""));
  }
}

// A station without a logo has no artwork to name: its home page's block has no logo, as its card
// has no picture.
TEST(JsonLdWithoutLogo, TheHomePageLeavesTheLogoOut) {
  TempDir dir;
  write_tree(dir / "sb", test_support::small_station({{"Logo", "Vide"}}));
  const RunResult run = build_site(dir / "sb", dir / "site", {"--site-origin", kOrigin});
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string page = read_tree(dir / "site")["index.html"];
  const auto raw = raw_blocks(page);
  ASSERT_EQ(raw.size(), 1u) << page;
  const json value = json::parse(raw.front(), nullptr, false);
  EXPECT_EQ(value, json::parse(R"({"@context": "https://schema.org", "@type": "RadioStation",
                                  "name": "Radio Test",
                                  "url": "https://ld.example:8443/index.html"})"));
  EXPECT_EQ(Html(page).count("//head/meta[@property='og:image']"), 0u);
}

// Without an origin the pages have no cards, so neither block nor description meta.
TEST(JsonLdWithoutOrigin, NoBlockAndNoDescription) {
  TempDir dir;
  std::map<std::string, std::string> files = station();
  files["fic/_website-_config.fic"] =
      config_fic({{"Logo", "logo"}, {"Pages", "apropos"}, {"WebsiteUrl", "/"}});
  write_tree(dir / "sb", files);
  const RunResult run = build_site(dir / "sb", dir / "site");
  ASSERT_EQ(run.status, 0) << run.err;
  std::size_t pages = 0;
  for (const auto& [path, bytes] : read_tree(dir / "site")) {
    if (path.ends_with(".html")) {
      SCOPED_TRACE(path);
      ++pages;
      EXPECT_EQ(bytes.find("ld+json"), std::string::npos);
      EXPECT_EQ(bytes.find("name=\"description\""), std::string::npos);
    }
  }
  EXPECT_GT(pages, 5u);
}

}  // namespace
}  // namespace site::testing
