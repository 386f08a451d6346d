// SPDX-License-Identifier: GPL-3.0-or-later
// Links between the pages of a built site, seen as a visitor's browser follows them: every
// address a page holds leads to a file, names that change what an address means are
// percent-encoded, and the build warns of each file that pages link to but it does not write.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "html/html_addresses.h"
#include "support/document.h"
#include "support/files.h"
#include "support/process.h"
#include "support/station.h"

namespace site::testing {
namespace {

namespace fs = std::filesystem;

using test_support::build_site;
using test_support::config_fic;
using test_support::Html;
using test_support::read_file;
using test_support::small_station;
using test_support::TempDir;
using test_support::write_tree;

const std::string kExample = std::string(DROVIK_SOURCE_DIR) + "/examples/soundbase";

std::string percent_decoded(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && std::isxdigit(text[i + 1]) &&
        std::isxdigit(text[i + 2])) {
      out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// Where the site and its media are served, as a station's web server maps addresses to files.
struct Served {
  std::string site;              // the output directory, at the website prefix
  std::string website_prefix;    // "" or "/radio"
  std::string soundbase;         // the soundbase directory, at the soundbase prefix
  std::string soundbase_prefix;  // "/media"
  bool media = true;             // whether the soundbase holds the pictures and recordings
};

// Follows every href and src of every page of the site and returns those that lead to no file,
// each as "page: address". The player's files, the live stream and the management are served
// by other software; an address with a scheme (another site, mail) or a fragment alone is not
// followed.
std::vector<std::string> dead_addresses(const Served& s, const std::set<std::string>& others) {
  std::vector<std::string> dead;
  for (const auto& entry : fs::recursive_directory_iterator(s.site)) {
    if (entry.path().extension() != ".html") {
      continue;
    }
    const std::string page = fs::relative(entry.path(), s.site).string();
    const Html html(read_file(entry.path().string()));
    // The download link is offered for every episode, whether or not its recording is in the
    // soundbase; the site promises the pages, pictures and players' sources.
    for (const std::string& address : html.texts("//@src | //*[not(@download)]/@href")) {
      const std::string path = address.substr(0, address.find_first_of("?#"));
      const bool has_scheme = path.substr(0, path.find('/')).find(':') != std::string::npos;
      if (path.empty() || has_scheme || others.count(path) != 0) {
        continue;
      }
      std::string file;
      if (!s.soundbase_prefix.empty() && path.starts_with(s.soundbase_prefix + "/")) {
        if (!s.media) {
          continue;
        }
        file = s.soundbase + percent_decoded(path.substr(s.soundbase_prefix.size()));
      } else if (path.starts_with(s.website_prefix + "/")) {
        file = s.site + percent_decoded(path.substr(s.website_prefix.size()));
      } else {
        dead.push_back(page + ": " + address + " (outside the site)");
        continue;
      }
      if (!fs::is_regular_file(file)) {
        dead.push_back(page + ": " + address);
      }
    }
  }
  std::sort(dead.begin(), dead.end());
  return dead;
}

// The program finds the addresses of its pages with a reader of tags only; it must find exactly
// those that a whole HTML parser finds, in the same order, on every page it writes.
void expect_addresses_as_libxml2_reads_them(const std::string& site) {
  std::size_t pages = 0;
  for (const auto& entry : fs::recursive_directory_iterator(site)) {
    if (entry.path().extension() != ".html") {
      continue;
    }
    ++pages;
    const std::string text = read_file(entry.path().string());
    std::vector<std::string> found;
    for_each_address(text, [&](std::string_view a) { found.emplace_back(a); });
    EXPECT_EQ(found, Html(text).texts("//@href | //@src")) << entry.path();
  }
  EXPECT_GT(pages, 5u);
}

TEST(Links, EveryAddressOfTheExampleAndTheBrowserFixtureLeadsToAFile) {
  const std::string fixture = std::string(DROVIK_SOURCE_DIR) + "/tests/browser/fixtures/soundbase";
  for (const std::string& soundbase : {kExample, fixture}) {
    for (const std::string prefix : {"", "/radio"}) {
      SCOPED_TRACE(soundbase + " at the website prefix \"" + prefix + "\"");
      TempDir dir;
      const auto run = build_site(soundbase, dir / "site",
                                  {"--website-prefix", prefix, "--soundbase-prefix", "/media"});
      ASSERT_EQ(run.status, 0) << run.err;
      // The browser tests' station has pictures but no recordings, which the build says, an Ogg
      // "OK" that gives no player, and a logo and an episode picture small for the podcast
      // directories; the example's are large enough and it has both.
      for (const std::string& line : test_support::lines_of(run.err)) {
        const bool no_audio = line.starts_with("Warning: fic/") &&
                              (line.find("has Ogg \"ok\", but its audio") != std::string::npos ||
                               line.ends_with(" has Ogg \"OK\": only \"ok\" gives a player"));
        const auto small = [&](const char* picture, const char* size) {
          return line == "Warning: the podcast artwork from " + soundbase + "/webpL/" + picture +
                             ".webpL is " + size +
                             " px, scaled up to 1400×1400: the podcast directories want at least "
                             "1400 px";
        };
        const bool small_logo = small("logo", "160×160") || small("reveil", "300×300");
        EXPECT_TRUE(soundbase == fixture && (no_audio || small_logo)) << line;
      }
      expect_addresses_as_libxml2_reads_them(dir / "site");
      const Served served{dir / "site", prefix, soundbase, "/media", soundbase == kExample};
      EXPECT_EQ(dead_addresses(served, {"/player//chunk-vendors.js", "/player//app.js",
                                        "/player//app.css", "/direct.ogg", prefix + "/manager"}),
                std::vector<std::string>{});
    }
  }
}

TEST(Links, NamesThatChangeAnAddressArePercentEncodedAndTheirPagesReached) {
  TempDir dir;
  auto files = small_station({{"Pages", "p%1 p?2"}, {"Logo", "logo du jour"}});
  files["fic/_series-_index.fic"] = "PodcastsStatiques : s#1\n";
  files["fic/s#1.fic"] = "Titre : Dièse\nEpisodes : e?1 e%25 été\n";
  // A title that tries to open tags of its own, in text, attributes and scripts.
  files["fic/e?1.fic"] =
      "TextePod : Question \"<a href='/x'>\" </script><img src=/y> & co\nOgg : ok\n"
      "PhotoPod : une photo\nCreation : 3\n";
  files["fic/e%25.fic"] = "TextePod : Pourcent\nOgg : ok\nCreation : 2\n";
  files["fic/été.fic"] = "TextePod : Accents\nOgg : ok\nCreation : 1\n";
  files["fic/p%1.fic"] = "Titre : Pourcent\n";
  files["fic/p?2.fic"] = "Titre : Question\n";
  files["txt/p%1.txt"] = "<p>p1</p>";
  files["txt/p?2.txt"] = "<p>p2</p>";
  for (const char* name : {"e?1", "e%25", "été"}) {
    files["ogg/" + std::string(name) + ".ogg"] = test_support::ogg_recording();
    files["mp3/" + std::string(name) + ".mp3"] = test_support::mp3_copy();
  }
  files["webpL/une photo.webpL"] = test_support::webp_picture(1400, 1400);
  // A logo the feeds' artwork can be made from.
  files["webpL/logo du jour.webpL"] = test_support::webp_picture(1400, 1400);
  write_tree(dir / "sb", files);
  const auto run = build_site(dir / "sb", dir / "site", {"--soundbase-prefix", "/media"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");

  const Html home(read_file(dir / "site/index.html"));
  EXPECT_EQ(home.texts("//nav[@id='mainmenu']//a/@href"),
            (std::vector<std::string>{"/index.html", "/serie/index.html", "/programme.html",
                                      "/page/p%251.html", "/page/p%3F2.html", "/recherche.html"}));
  EXPECT_EQ(home.text("//img[@class='logo']/@src"), "/media/webpL/logo%20du%20jour.webpL");
  const Html serie(read_file(dir / "site/serie/s#1.html"));
  // Accents stay as they are; the other names are encoded wherever an address is made of them.
  EXPECT_EQ(serie.texts("//div[@class='actions']/a[last()]/@href"),
            (std::vector<std::string>{"/episode/e%2525.html", "/episode/e%3F1.html",
                                      "/episode/été.html"}));
  EXPECT_EQ(serie.texts("//audio/source/@src"),
            (std::vector<std::string>{"/media/ogg/e%2525.ogg", "/media/ogg/e%3F1.ogg",
                                      "/media/ogg/été.ogg"}));
  EXPECT_EQ(serie.text("//div[@class='single_serie']/img[@alt='']/@src"),
            "/media/webpL/une%20photo.webpL");
  const auto shares = serie.texts("//div[@class='actions']/a[@role='button'][2]/@onclick");
  ASSERT_EQ(shares.size(), 3u);
  EXPECT_NE(shares[1].find("'/episode/e%3F1.html'"), std::string::npos) << shares[1];
  // The feeds build their addresses from the same names.
  const std::string feed = read_file(dir / "site/feed/s#1.xml");
  EXPECT_NE(feed.find("/episode/e%3F1.html</link>"), std::string::npos) << feed;
  EXPECT_NE(feed.find("/mp3/e%2525.mp3\""), std::string::npos) << feed;
  EXPECT_NE(feed.find("/feed/s%231.xml\"/>"), std::string::npos) << feed;
  EXPECT_NE(read_file(dir / "site/sitemap.xml").find("p%3F2.html</loc>"), std::string::npos);
  const Html series(read_file(dir / "site/serie/index.html"));
  EXPECT_EQ(series.text("//div[@class='single_serie']//span/a/@href"), "/serie/s%231.html");

  expect_addresses_as_libxml2_reads_them(dir / "site");
  const Served served{dir / "site", "", dir / "sb", "/media"};
  EXPECT_EQ(dead_addresses(served, {"/player//chunk-vendors.js", "/player//app.js",
                                    "/player//app.css", "/direct.ogg", "/manager"}),
            std::vector<std::string>{});
}

TEST(Links, TheBuildWarnsOfEachFilePagesLinkToThatItDoesNotWrite) {
  struct Case {
    const char* name;
    std::map<std::string, std::string> files;  // over the small station
    std::vector<std::string> warnings;         // "{site}" stands for the output
  };
  const Case cases[] = {
      {"a clean station", {}, {}},
      {"a Reel-linked episode: its tiles name the fic it links to",
       {{"fic/ep1.fic", "Reel : ailleurs\n"},
        {"fic/ailleurs.fic", "TextePod : Ailleurs\nOgg : ok\nCreation : 1700000001\n"},
        {"ogg/ailleurs.ogg", test_support::ogg_recording()},
        {"mp3/ailleurs.mp3", test_support::mp3_copy()}},
       {"Warning: 4 links to {site}/episode/ailleurs.html, which this build does not write "
        "(first in {site}/index.html)"}},
      {"a series and a page with a slash in their keys",
       {{"fic/_series-_index.fic", "PodcastsStatiques : emission a/b\n"},
        {"fic/a/b.fic", "Titre : Sous\n"},
        {"fic/_website-_config.fic", config_fic({{"Pages", "x/y"}, {"Logo", "logo"}})},
        {"fic/x/y.fic", "Titre : Page\n"},
        {"txt/x/y.txt", "<p>y</p>"}},
       // The menu of the seven pages; the two links of the series tile on the home page and on
       // the series index. Sorted by target.
       {"Warning: 7 links to {site}/page/x/y.html, which this build does not write "
        "(first in {site}/index.html)",
        "Warning: 4 links to {site}/serie/a/b.html, which this build does not write "
        "(first in {site}/index.html)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    auto files = small_station();
    for (const auto& [path, bytes] : c.files) {
      files[path] = bytes;
    }
    write_tree(dir / "sb", files);
    // With one job the writer reads the pages for their links; with more, the renderers do.
    for (const char* jobs : {"1", "8"}) {
      SCOPED_TRACE(std::string("--jobs ") + jobs);
      const std::string site = dir / (std::string("site-") + jobs);
      const auto run = build_site(dir / "sb", site, {"--jobs", jobs});
      EXPECT_EQ(run.status, 0);
      std::string expected;
      for (std::string line : c.warnings) {
        for (std::size_t at; (at = line.find("{site}")) != std::string::npos;) {
          line.replace(at, 6, site);
        }
        expected += line + "\n";
      }
      EXPECT_EQ(run.err, expected);
    }
  }
}

}  // namespace
}  // namespace site::testing
