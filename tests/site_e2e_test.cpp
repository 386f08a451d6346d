// SPDX-License-Identifier: GPL-3.0-or-later
// The website as the built drovik2 binary writes it: the example station and small stations made
// for one behaviour each, with the pages read back through libxml2's HTML parser.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "media/artwork.h"
#include "support/document.h"
#include "support/files.h"
#include "support/process.h"
#include "support/station.h"
#include "support/write_log.h"
#include "util/text.h"

namespace site::testing {
namespace {

// Runs the built site generator on station directories and checks its exit status, its messages
// and the tree of files it leaves. The ExampleSite tests share one build of the example station,
// made before the first of them and kept in memory as a map from relative path to bytes. The
// SiteRuns tests start from the example or from a small station held as a map of files, change a
// few entries, write them to a temporary directory and build there. Pages are then queried with
// XPath as the parser sees them, while escaping is checked on the raw bytes, because parsing
// undoes it.
const std::string kSource = DROVIK_SOURCE_DIR;
// Built from kSource, so it must stay below it: constants at namespace scope are initialised in
// the order they are written in the file.
const std::string kExample = kSource + "/examples/soundbase";

using Outcome = test_support::RunResult;
using test_support::build_site;
using test_support::count_of;
using test_support::Html;
using test_support::read_file;
using test_support::read_tree;
using test_support::TempDir;
using test_support::write_file;
using test_support::WriteLog;

// The contents of each JavaScript string literal in `code`, escapes decoded (\\ \' \" \n \r and
// \uXXXX, surrogate pairs included), so a test compares what the browser's script would see.
std::vector<std::string> js_strings(const std::string& code) {
  std::vector<std::string> strings;
  // Characters outside a literal are skipped without being understood as JavaScript, so the code
  // passed in must not hold comments or regular expressions that contain a quote.
  for (std::size_t i = 0; i < code.size(); ++i) {
    const char quote = code[i];
    if (quote != '\'' && quote != '"') {
      continue;
    }
    std::string text;
    // Holds the first half of a surrogate pair until the second half arrives; 0 means that none is
    // waiting.
    unsigned high = 0;
    // The first ++i steps over the opening quote. The loop stops on the closing quote of the same
    // kind, so a ' inside "..." is plain text, and the outer loop then steps past that closing
    // quote.
    for (++i; i < code.size() && code[i] != quote; ++i) {
      if (code[i] == '\n' || code[i] == '\r') {
        // JavaScript allows no raw line feed or carriage return in a quoted string. The strings
        // found so far are dropped and this marker is returned alone, so a comparison with the
        // expected list fails and prints the reason.
        return {"<raw line break in a literal>"};
      }
      if (code[i] != '\\') {
        text += code[i];
        continue;
      }
      const char e = code[++i];
      if (e == 'n') {
        text += '\n';
      } else if (e == 'r') {
        text += '\r';
      } else if (e == 'u') {
        const unsigned unit = static_cast<unsigned>(std::stoul(code.substr(i + 1, 4), nullptr, 16));
        i += 4;
        if (unit >= 0xD800 && unit < 0xDC00) {
          high = unit;
          continue;
        }
        util::append_utf8(text,
                          high != 0 ? 0x10000 + ((high - 0xD800) << 10) + (unit - 0xDC00) : unit);
        high = 0;
      } else {
        // Covers \\, \' and \", which stand for the character after the backslash. Another escape
        // such as \t would come out as its letter.
        text += e;
      }
    }
    strings.push_back(text);
  }
  return strings;
}

using test_support::config_fic;
using test_support::lines_of;
using test_support::small_station;
using test_support::write_tree;

// Listed in menu order: home, series, programme, the custom pages, search. The test compares the
// whole list, so a change of order fails as much as a missing link.
const std::vector<std::string> kMenuLinks = {
    "/index.html",        "/serie/index.html",      "/programme.html",
    "/page/apropos.html", "/page/partenaires.html", "/recherche.html"};

// The files of the example station's site, in the order they are written, but for the search
// index (search/), which the search tests look into.
const std::vector<std::string> kExampleFiles = {
    "index.html",
    "programme.html",
    "programme.ics",
    "serie/index.html",
    "episode/index.html",
    "recherche.html",
    "style.css",
    "img/download.svg",
    "img/earth.svg",
    "img/play.svg",
    "img/plus.svg",
    "img/rss.svg",
    "img/share.svg",
    "script/main.js",
    "programme.json",
    "page/apropos.html",
    "page/partenaires.html",
    "serie/club-jazz.html",
    "episode/jazz-01.html",
    "episode/jazz-02.html",
    "episode/jazz-03.html",
    "serie/la-matinale.html",
    "episode/matinale-2024-05-06.html",
    "episode/matinale-2024-05-13.html",
    "episode/matinale-2024-05-20.html",
    "serie/science-en-vrac.html",
    "episode/science-01.html",
    "episode/science-02.html",
    "episode/science-03.html",
    "serie/voix-du-quartier.html",
    "episode/quartier-ecole.html",
    "episode/quartier-jardins.html",
    "episode/quartier-marche.html",
    "feed/club-jazz.xml",
    "feed/la-matinale.xml",
    "feed/science-en-vrac.xml",
    "feed/voix-du-quartier.xml",
    "feed.xml",
    "sitemap.xml",
    "robots.txt",
};

// The feeds' artwork of the example: its logo's and its four series' pictures, each a JPEG named
// after what it is made from (on the configuration's BackgroundColor, #fbfaf5).
std::vector<std::string> example_artwork() {
  std::vector<std::string> paths;
  for (const char* picture : {"jazz", "logo-canopee", "matinale", "quartier", "science"}) {
    // The expected name is computed by the same function from the picture's bytes, the background
    // and the size. Changing a picture of the example therefore needs no change here, but a new
    // background colour in its configuration does.
    paths.push_back(
        site::artwork_path(read_file(kExample + "/webpL/" + std::string(picture) + ".webpL"),
                           site::Rgb{0xfb, 0xfa, 0xf5}, site::kArtworkSize));
  }
  return paths;
}

// GoogleTest makes a new fixture object for each test, so the results of the single build live in
// static members. The tests are meant to read them only, since what one test changed the next
// would see.
class ExampleSite : public ::testing::Test {
 protected:
  // The order matters: site_dir() dereferences dir_, so the directory must exist before the build,
  // and the tree can be read only once the build has finished. A failed build is not reported here
  // but by the test that checks run_->status.
  static void SetUpTestSuite() {
    dir_ = new TempDir;
    run_ = new Outcome(build_site(kExample, site_dir()));
    files_ = new std::map<std::string, std::string>(read_tree(site_dir()));
  }
  static void TearDownTestSuite() {
    delete files_;
    delete run_;
    delete dir_;
  }
  // Valid only between SetUpTestSuite and TearDownTestSuite, because dir_ is null before the one
  // and deleted by the other.
  static std::string site_dir() { return *dir_ / "site"; }
  // Looks up with operator[], so a path that was not written yields an empty string and is added
  // to the shared map. The caller's comparison then fails instead of the lookup crashing; ask only
  // for paths the build is expected to write.
  static const std::string& file(const std::string& relative) { return (*files_)[relative]; }

  static TempDir* dir_;
  static Outcome* run_;
  static std::map<std::string, std::string>* files_;
};
TempDir* ExampleSite::dir_ = nullptr;
Outcome* ExampleSite::run_ = nullptr;
std::map<std::string, std::string>* ExampleSite::files_ = nullptr;

TEST_F(ExampleSite, BuildsTheWholeSiteWithTheSevenProgressLines) {
  EXPECT_EQ(run_->status, 0) << run_->err;
  EXPECT_EQ(run_->err, "");
  std::vector<std::string> phases;
  for (const auto& line : lines_of(run_->out)) {
    // Lines with this message are left out before counting, so that the number of progress lines
    // does not depend on the platform the test runs on.
    if (line.find("not supported on this platforme") == std::string::npos) {
      phases.push_back(line);
    }
  }
  // An ASSERT rather than an EXPECT, because the lines below index into phases and must not run on
  // a shorter list.
  ASSERT_EQ(phases.size(), 7u) << run_->out;
  EXPECT_EQ(phases[0], "Load data from soundbase");
  EXPECT_EQ(phases[1], "Create data manager");
  // The middle of this line is left open and only its two ends are fixed, unlike the other six
  // lines, which must match in full.
  EXPECT_TRUE(phases[2].starts_with("Create ") && phases[2].ends_with(" instance")) << phases[2];
  EXPECT_EQ(std::vector<std::string>(phases.begin() + 3, phases.end()),
            (std::vector<std::string>{"Render known pages", "Render images", "Render custom pages",
                                      "Render serie page"}));
  std::vector<std::string> names;
  for (const auto& [name, bytes] : *files_) {
    // Leaves out the search index, as kExampleFiles does, so both sides of the comparison cover
    // the same files.
    if (!name.starts_with("search/")) {
      names.push_back(name);
    }
  }
  std::vector<std::string> expected = kExampleFiles;
  for (std::string& path : example_artwork()) {
    expected.push_back(std::move(path));
  }
  // kExampleFiles is in writing order with the artwork appended, while the names come out of a
  // std::map in byte order. Both must be sorted alike, since the vectors are compared element by
  // element. An unexpected extra file fails the test as well as a missing one.
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(names, expected);
}

TEST_F(ExampleSite, EveryPageParsesWithoutErrorsAndCarriesTheSkeleton) {
  for (const auto& [name, bytes] : *files_) {
    if (!name.ends_with(".html")) {
      continue;
    }
    SCOPED_TRACE(name);
    const Html page(bytes);
    // Compared with an empty list rather than tested for emptiness, so that a failure prints the
    // parser's messages.
    EXPECT_EQ(page.errors(), std::vector<std::string>{});
    EXPECT_TRUE(bytes.starts_with("<!DOCTYPE html>\n"));
    EXPECT_EQ(page.text("//html/@lang"), "fr");
    EXPECT_EQ(page.text("//head/meta[1]/@charset"), "utf8");
    EXPECT_EQ(page.text("//head/meta[2]/@name"), "viewport");
    EXPECT_EQ(page.text("//head/meta[2]/@content"), "width=device-width, initial-scale=1");
    EXPECT_EQ(page.texts("//nav[@id='mainmenu']/ul/li/a"),
              (std::vector<std::string>{"Radio Canopée", "Émissions", "Programme", "À propos",
                                        "Partenaires & amis", "Rechercher"}));
    EXPECT_EQ(page.texts("//nav[@id='mainmenu']/ul/li/a/@href"), kMenuLinks);
    // Six copies, one for each menu entry: an entry without the handler would make the list
    // shorter and fail.
    EXPECT_EQ(page.texts("//nav[@id='mainmenu']//a/@onclick"),
              std::vector<std::string>(6, "return internalNavigation(event)"));
    EXPECT_EQ(page.count("//body/main[@id='maincontent']"), 1u);
    // not(node()) demands a truly empty element: even white space or a comment between its tags
    // would count as a node.
    EXPECT_EQ(page.count("//body/div[@id='app' and not(node())]"), 1u);
    const auto footer = page.texts("//footer/ul/li");
    // Stops this test when the count is wrong, because footer[1] and footer[2] are read next.
    ASSERT_EQ(footer.size(), 3u);
    EXPECT_EQ(footer[1], "Site généré par Tavu-Radio pour Radio Canopée");
    EXPECT_EQ(footer[2], "Gestion de la radio");
    EXPECT_EQ(page.text("//footer/ul/li[2]/a/@href"), "https://drovik2.example/");
    EXPECT_EQ(page.text("//footer/ul/li[3]/a/@href"), "/manager");
    // The footer's links lead out of the generated pages, to another site and to /manager, so none
    // of them may carry the menu's internalNavigation handler.
    EXPECT_EQ(page.count("//footer//a[@onclick]"), 0u);
    EXPECT_EQ(page.texts("//script/@src"),
              (std::vector<std::string>{"/script/main.js", "/player//chunk-vendors.js",
                                        "/player//app.js"}));
    EXPECT_EQ(page.texts("//link[@rel='stylesheet']/@href"),
              (std::vector<std::string>{"/style.css", "/player//app.css"}));
    // The only script in the body that is selected is the one without a src attribute. Its text is
    // compared whole, line breaks included, so a change to the template's layout must be repeated
    // here.
    const std::string config = page.text("//body/script[not(@src)]");
    EXPECT_EQ(config,
              "\nwindow.TAVU_DATA = null;\nwindow.TAVU_CONFIG = {\n"
              "  radioHost: 'https://radio-canopee.example/',\n"
              "  cleanName: \"Radio Canopée\",\n"
              "  ssl: window.location.protocol == 'https:',\n"
              "  wsPort: 2001\n};\n");
  }
}

TEST_F(ExampleSite, TitlesFollowThePattern) {
  struct Case {
    const char* file;
    const char* title;
    const char* heading;  // the first h2 of the main content
  };
  // The home page's title is the station's name alone; the other pages put their own title and " -
  // " before it. On the home page the first h2 is the one of the header block, not that of a
  // section.
  const Case cases[] = {
      {"index.html", "Radio Canopée", "Écouter"},
      {"programme.html", "Programme - Radio Canopée", "Programme du Lundi"},
      {"serie/index.html", "Nos émissions - Radio Canopée", "Nos émissions"},
      {"episode/index.html", "Tous les épisodes - Radio Canopée", "Tous les épisodes"},
      {"recherche.html", "Rechercher - Radio Canopée", "Rechercher"},
      {"page/apropos.html", "À propos - Radio Canopée", "À propos"},
      {"page/partenaires.html", "Partenaires & amis - Radio Canopée", "Partenaires & amis"},
      {"serie/club-jazz.html", "Le Club Jazz & Blues - Radio Canopée", "Le Club Jazz & Blues"},
      {"episode/jazz-02.html", "Blues d'ici & d'ailleurs - Radio Canopée",
       "Blues d'ici & d'ailleurs"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const Html page(file(c.file));
    EXPECT_EQ(page.text("//head/title"), c.title);
    EXPECT_EQ(page.text("//main//h2"), c.heading);
  }
  // Escaped in the page's bytes, decoded by the parser.
  EXPECT_NE(file("serie/club-jazz.html").find("<title>Le Club Jazz &amp; Blues - "),
            std::string::npos);
  // Only the raw bytes can show this: once parsed, an escaped apostrophe and a bare one look the
  // same.
  EXPECT_NE(file("episode/jazz-02.html").find("<h4>Blues d&#x27;ici &amp; d&#x27;ailleurs</h4>"),
            std::string::npos);
}

TEST_F(ExampleSite, HomePageListsTheLatestWithinItsLimits) {
  const Html home(file("index.html"));
  EXPECT_EQ(home.text("//header[@id='mainheader']/div/img[@class='logo']/@src"),
            "/webpL/logo-canopee.webpL");
  EXPECT_EQ(home.text("//header[@id='mainheader']/div/img[@class='logo']/@alt"), "Radio Canopée");
  EXPECT_EQ(home.text("//header[@id='mainheader']/div[last()]/h2"), "Écouter");
  EXPECT_EQ(home.text("//div[@class='tohide']/p"), "En direct");
  // The plain player has the class tohide and the button the class toshow. The stylesheet ends
  // with a rule that hides .toshow, so the page as written shows the audio element and not the
  // button that needs the script's player.
  EXPECT_EQ(home.count("//div[@class='tohide']/audio[@id='direct' and @class='tohide' and "
                       "@controls='controls' and @preload='none']/source[@src='/direct.ogg']"),
            1u);
  EXPECT_EQ(home.text("//button[@class='toshow']/@onclick"),
            "window.TAVU_DATA.player.playDirect()");
  EXPECT_EQ(home.text("//button[@class='toshow']"), "Écouter le direct");
  EXPECT_EQ(home.texts("//main/section/h2"),
            (std::vector<std::string>{"Les derniers épisodes", "Quelques émissions",
                                      "Qui sommes nous", "Nous contacter"}));
  EXPECT_EQ(home.count("//main/section[1]/p/strong"), 1u);  // the welcome snippet, unescaped
  // LastEpisodesInHome 6 of 12, newest first; LastSeriesInHome 3 of 4, by latest episode.
  EXPECT_EQ(home.texts("//main/section[2]//div[@class='single_serie']/header/h4"),
            (std::vector<std::string>{"Trous noirs, mode d'emploi", "Les jardins partagés du 20e",
                                      "La contrebasse à l'honneur",
                                      "Matinale du 20 mai — le marché aux fleurs",
                                      "Les abeilles & nous", "L'école Piaf fête ses 50 ans"}));
  EXPECT_EQ(home.texts("//main/section[3]//div[@class='single_serie']/header/h4"),
            (std::vector<std::string>{"Science en vrac", "Les Voix du quartier",
                                      "Le Club Jazz & Blues"}));
  // The limits apply to the home page only: the index pages still list all twelve episodes and all
  // four series.
  EXPECT_EQ(Html(file("episode/index.html")).count("//div[@class='single_serie']"), 12u);
  EXPECT_EQ(Html(file("serie/index.html")).count("//div[@class='single_serie']"), 4u);
}

TEST_F(ExampleSite, TilesCarryTheirLinksIconsAndAudio) {
  const Html page(file("serie/club-jazz.html"));
  // This count also shows that the three tiles are siblings in one container. The [2] and [3] used
  // below count among siblings, so they pick the second and third tile only while that holds.
  EXPECT_EQ(page.count("//article/div[@class='flex_container']/div[@class='single_serie']"), 3u);
  const std::string tile = "//div[@class='single_serie'][2]";  // jazz-02: picture, date, audio
  EXPECT_EQ(page.text(tile + "/header/h4"), "Blues d'ici & d'ailleurs");
  EXPECT_EQ(page.text(tile + "/header/p"), "Le 15 mai 2024 dans Le Club Jazz & Blues");
  EXPECT_EQ(page.text(tile + "/header/p/a/@href"), "/serie/club-jazz.html");
  EXPECT_EQ(page.text(tile + "/img/@src"), "/webpL/jazz.webpL");
  // Asking for the list tells an empty alt attribute from a missing one: the first gives one empty
  // string, the second gives no entry at all.
  EXPECT_EQ(page.texts(tile + "/img/@alt"), std::vector<std::string>{""});  // decorative
  EXPECT_EQ(page.texts(tile + "/div[@class='actions']/a/img/@src"),
            (std::vector<std::string>{"/img/play.svg", "/img/share.svg", "/img/download.svg",
                                      "/img/plus.svg"}));
  EXPECT_EQ(page.texts(tile + "/div[@class='actions']/a/img/@alt"),
            (std::vector<std::string>{"Écouter", "Partager", "Télécharger", "Voir l'épisode"}));
  // Play and share only run script, so they are links to "#" with the role of a button; download
  // and the link to the episode have real addresses.
  EXPECT_EQ(page.texts(tile + "/div[@class='actions']/a[@role='button']/@href"),
            (std::vector<std::string>{"#", "#"}));
  EXPECT_EQ(page.text(tile + "/div[@class='actions']/a[1]/@class"), "toshow");
  EXPECT_EQ(page.text(tile + "/div[@class='actions']/a[1]/@onclick"),
            "window.TAVU_DATA.player.playPodcast('jazz-02', 'Blues d\\'ici \\u0026 d\\'ailleurs'); "
            "return false");
  EXPECT_EQ(page.text(tile + "/div[@class='actions']/a[2]/@onclick"),
            "openShare(window.location.origin + '/episode/jazz-02.html'); return false");
  EXPECT_EQ(page.text(tile + "/div[@class='actions']/a[3]/@href"), "/ogg/jazz-02.ogg");
  // The attribute must be there with an empty value, which tells the browser to save the file
  // without imposing a name.
  EXPECT_EQ(page.count(tile + "/div[@class='actions']/a[3][@download='']"), 1u);
  EXPECT_EQ(page.text(tile + "/div[@class='actions']/a[4]/@href"), "/episode/jazz-02.html");
  EXPECT_EQ(page.text(tile + "/div[@class='actions']/a[4]/@onclick"),
            "return internalNavigation(event)");
  EXPECT_EQ(page.count(tile + "/audio[@class='tohide' and @controls='controls' and "
                              "@preload='none']/source[@src='/ogg/jazz-02.ogg']"),
            1u);
  // jazz-03: no picture, and its audio.
  const std::string third = "//div[@class='single_serie'][3]";
  EXPECT_EQ(page.text(third + "/header/p"), "Le 22 mai 2024 dans Le Club Jazz & Blues");
  // An episode without a picture gets the default icon, and this one has an alternative text,
  // unlike the decorative pictures with their empty alt.
  EXPECT_EQ(page.text(third + "/img/@src"), "/img/earth.svg");
  EXPECT_EQ(page.text(third + "/img/@alt"), "image par défaut");
  EXPECT_EQ(page.count(third + "/audio/source[@src='/ogg/jazz-03.ogg']"), 1u);
  // science-02 has no date.
  EXPECT_EQ(
      Html(file("serie/science-en-vrac.html")).text("//div[@class='single_serie'][2]/header/p"),
      "Dans Science en vrac");

  const Html series(file("serie/index.html"));
  // Series are ordered by their latest episode, as on the home page, so the first tile is the
  // series whose episode is the newest of the site.
  const std::string serie_tile = "//div[@class='single_serie'][1]";
  EXPECT_EQ(series.text(serie_tile + "/header/h4"), "Science en vrac");
  EXPECT_EQ(series.text(serie_tile + "/header/span/a"), "3 épisodes");
  EXPECT_EQ(series.text(serie_tile + "/header/span/a/@href"), "/serie/science-en-vrac.html");
  // A series whose fic names a picture shows it, as decoration.
  EXPECT_EQ(series.text(serie_tile + "/img/@src"), "/webpL/science.webpL");
  EXPECT_EQ(series.count(serie_tile + "/img[@alt='']"), 1u);
  // A series tile has neither play nor download, so share comes first here, where it is second on
  // an episode's tile.
  EXPECT_EQ(series.text(serie_tile + "/div[@class='actions']/a[1]/@onclick"),
            "openShare(window.location.origin + '/serie/science-en-vrac.html'); return false");
  EXPECT_EQ(series.text(serie_tile + "/div[@class='actions']/a[1]/@role"), "button");
  EXPECT_EQ(series.text(serie_tile + "/div[@class='actions']/a[2]/@href"),
            "/serie/science-en-vrac.html");
  EXPECT_EQ(series.text(serie_tile + "/div[@class='actions']/a[2]/img/@alt"), "Voir l'émission");
}

TEST_F(ExampleSite, EpisodePageHoldsTheTileAndTheDescription) {
  const Html page(file("episode/jazz-01.html"));
  EXPECT_EQ(page.text("//main/article/h2"), "Spécial Nina Simone");
  EXPECT_EQ(page.count("//main/article/article[@class='single']/div[@class='single_serie']"), 1u);
  EXPECT_EQ(page.text("//article[@class='single']/p[@class='']/em"), "Little Girl Blue");
  // A key that is absent and one whose value is "Vide" must give the same page: both mean that
  // there is no description.
  for (const char* name : {"episode/jazz-03.html", "episode/matinale-2024-05-20.html"}) {
    SCOPED_TRACE(name);  // no Texte, and Texte "Vide"
    EXPECT_EQ(Html(file(name)).text("//article[@class='single']/p[@class='']"),
              "Pas de description pour le moment :)");
  }
  EXPECT_EQ(Html(file("page/partenaires.html")).count("//main/article/ul/li"), 3u);
}

TEST_F(ExampleSite, ProgrammeShowsTheWeek) {
  const Html page(file("programme.html"));
  const std::vector<std::string> days = {"Lundi",    "Mardi",  "Mercredi", "Jeudi",
                                         "Vendredi", "Samedi", "Dimanche"};
  EXPECT_EQ(page.texts("//nav[@id='prog']/button[@class='tablink']"), days);
  for (const auto& day : days) {
    SCOPED_TRACE(day);
    EXPECT_EQ(page.text("//button[@id='link-" + day + "']/@onclick"), "openTab('" + day + "')");
    const std::string tab = "//div[@class='tabcontent' and @id='tab-" + day + "']";
    EXPECT_EQ(page.text(tab + "/h2"), "Programme du " + day);
    EXPECT_EQ(page.texts(tab + "/table[@class='program']//th"),
              (std::vector<std::string>{"Heure", "Émission"}));
    // One heading row and 24 hours. The heading uses th, which leaves 2 x 24 = 48 td cells. XPath
    // counts from 1, so the hour h is in row h + 2, and row 25 holds 23h.
    EXPECT_EQ(page.count(tab + "//tr"), 25u);
    EXPECT_EQ(page.count(tab + "//tr/td"), 48u);
    EXPECT_EQ(page.text(tab + "//tr[25]/td[1]"), "23h");
  }
  EXPECT_EQ(page.text("//div[@id='tab-Lundi']//tr[9]/td[1]"), "7h");
  // The text of a cell includes that of the span inside it, which is why the author appears here
  // and again in the query for the span alone.
  EXPECT_EQ(page.text("//div[@id='tab-Lundi']//tr[9]/td[2]"), "La Matinale par L'équipe du matin");
  EXPECT_EQ(page.text("//div[@id='tab-Lundi']//tr[9]/td[2]/span"), "par L'équipe du matin");
  EXPECT_EQ(page.text("//div[@id='tab-Lundi']//tr[2]/td[2]"), "");
  // Row 22 is 20h. This slot has a title and no author, so no span may be written, not even an
  // empty one.
  EXPECT_EQ(page.text("//div[@id='tab-Dimanche']//tr[22]/td[2]"), "Nuit musicale");
  EXPECT_EQ(page.count("//div[@id='tab-Dimanche']//tr[22]/td[2]/span"), 0u);
  EXPECT_NE(page.text("//main/script"), "");
  EXPECT_NE(page.text("//main/script").find("openTab(\"Lundi\")"), std::string::npos);
  EXPECT_NE(page.text("//main/script").find("1000"), std::string::npos);
}

TEST_F(ExampleSite, StylesheetIconsAndScript) {
  const std::string& css = file("style.css");
  EXPECT_NE(css.find("h2::before {\n  content: \"« \";\n}"), std::string::npos);
  EXPECT_NE(css.find("h2::after {\n  content: \" »\";\n}"), std::string::npos);
  // Counts the uses of the colour, so a rule that stops using it, or a new one that starts to,
  // changes the number expected here.
  EXPECT_EQ(count_of(css, "#2a772e"), 4u);
  EXPECT_NE(css.find("nav#mainmenu ul li:not(:first-child)::before {\n  content: \" · \";"),
            std::string::npos);
  EXPECT_TRUE(css.ends_with(".toshow {\n  display: none !important;\n}\n"));
  EXPECT_EQ(count_of(file("img/download.svg"), "fill=\"#2a772e\""), 3u);
  // These five icons must be byte for byte the templates. img/download.svg is not among them; it
  // is checked by the colour of its fills instead.
  for (const char* icon :
       {"img/earth.svg", "img/play.svg", "img/plus.svg", "img/rss.svg", "img/share.svg"}) {
    SCOPED_TRACE(icon);
    EXPECT_EQ(file(icon), read_file(kSource + "/templates/" + icon));
  }
  EXPECT_NE(
      file("img/share.svg").find("width=\"39mm\" height=\"48mm\" viewBox=\"0 0 39 47.99999\""),
      std::string::npos);
  EXPECT_EQ(file("script/main.js"), read_file(kSource + "/templates/script/main"));
  EXPECT_NE(file("script/main.js").find("L\u2019adresse a été copiée dans le presse-papier"),
            std::string::npos);
}

TEST(SiteRuns, WritesInThePlansOrderAndTwoRunsGiveTheSameBytes) {
  TempDir dir;
  const std::string first = dir / "first";
  // The directories are made beforehand because the log is opened on them before the build starts.
  // The empty string stands for the output directory itself.
  for (const char* sub : {"", "/serie", "/episode", "/img", "/script", "/page", "/feed"}) {
    std::filesystem::create_directories(first + sub);
  }
  WriteLog log(first, {"serie", "episode", "img", "script", "page", "feed"});
  ASSERT_TRUE(log.ok());
  ASSERT_EQ(build_site(kExample, first).status, 0);
  std::vector<std::string> written = log.take();
  // The prefix has no slash, so it drops the entry for the search directory itself along with
  // files in it; recherche.html does not start this way and stays.
  std::erase_if(written, [](const std::string& name) { return name.starts_with("search"); });
  // The artwork is written before the plan, into its directory, whose making the log sees
  // (not the files in it).
  std::vector<std::string> expected = kExampleFiles;
  expected.insert(expected.begin(), "img/podcast");
  EXPECT_EQ(written, expected);

  const std::string second = dir / "second";
  ASSERT_EQ(build_site(kExample, second).status, 0);
  // Compares the complete trees, search index and artwork included. The first build found its
  // directories already made and the second had to make its own, which must not change a byte.
  EXPECT_EQ(read_tree(first), read_tree(second));

  // A used output directory: foreign files stay as they were, the plan's files are rewritten.
  write_file(first + "/foreign.txt", "not ours");
  write_file(first + "/serie/ancienne.html", "an old series");
  write_file(first + "/index.html", "stale");
  ASSERT_EQ(build_site(kExample, first).status, 0);
  auto tree = read_tree(first);
  EXPECT_EQ(tree["foreign.txt"], "not ours");
  EXPECT_EQ(tree["serie/ancienne.html"], "an old series");
  // Only the two foreign files are taken out, so the comparison that follows proves that the stale
  // index.html was replaced and that nothing else differs from a fresh build.
  tree.erase("foreign.txt");
  tree.erase("serie/ancienne.html");
  EXPECT_EQ(tree, read_tree(second));
}

TEST(SiteRuns, HomePageLimitsCutTheListsButNotTheIndexes) {
  // Ten episodes in four series: 1, 4, 5 and 0 episodes.
  std::map<std::string, std::string> files = small_station();
  files["fic/_series-_index.fic"] = "PodcastsStatiques : une quatre cinq zero\n";
  files["fic/une.fic"] = "Titre : Une\nEpisodes : u1\n";
  files["fic/quatre.fic"] = "Titre : Quatre\nEpisodes : q1 q2 q3 q4\n";
  files["fic/cinq.fic"] = "Titre : Cinq\nEpisodes : c1 c2 c3 c4 c5\n";
  files["fic/zero.fic"] = "Titre : Zéro\n";
  int n = 0;
  for (const char* ep : {"u1", "q1", "q2", "q3", "q4", "c1", "c2", "c3", "c4", "c5"}) {
    // The counter starts at 10 so that the number added has two digits for all ten episodes: u1
    // gets 1700000010 and c5 1700000019. The c episodes are the newest, then the q ones, then u1,
    // which fixes the order of the series.
    files[std::string("fic/") + ep + ".fic"] =
        std::string("TextePod : ") + ep + "\nCreation : 17000000" + std::to_string(10 + n++) + "\n";
  }
  struct Case {
    const char* episodes;
    const char* series;
    std::size_t episode_tiles;
    std::size_t serie_tiles;
  };
  // A value that is no number, empty or negative counts as 0; spaces around it are ignored; "2.9"
  // is cut to 2; and 20 is more than there is, so all 10 episodes and 4 series appear. The two
  // limits are read separately: a bad one does not affect the other.
  const Case cases[] = {
      {"3", "2", 3, 2},     {"0", "abc", 0, 0}, {"abc", "0", 0, 0},
      {" 4 ", "2.9", 4, 2}, {"-2", "", 0, 0},   {"20", "20", 10, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.episodes) + " / " + c.series);
    TempDir dir;
    // Replaces only the configuration in the shared map, so all the cases run on the same episodes
    // and series.
    files["fic/_website-_config.fic"] =
        config_fic({{"LastEpisodesInHome", c.episodes}, {"LastSeriesInHome", c.series}});
    write_tree(dir / "sb", files);
    const Outcome run = build_site(dir / "sb", dir / "site");
    ASSERT_EQ(run.status, 0) << run.err;
    const Html home(read_file(dir / "site/index.html"));
    EXPECT_EQ(home.count("//main/section[2]//div[@class='single_serie']"), c.episode_tiles);
    EXPECT_EQ(home.count("//main/section[3]//div[@class='single_serie']"), c.serie_tiles);
    EXPECT_EQ(
        Html(read_file(dir / "site/episode/index.html")).count("//div[@class='single_serie']"),
        10u);
    const Html series(read_file(dir / "site/serie/index.html"));
    // The order is by latest episode, with the series that has none last. The plural is used for 0
    // as well as for 4 and 5; only 1 takes the singular.
    EXPECT_EQ(series.texts("//div[@class='single_serie']/header/span/a"),
              (std::vector<std::string>{"5 épisodes", "4 épisodes", "1 épisode", "0 épisodes"}));
  }
}

TEST(SiteRuns, ValuesAreEscapedForWhereTheyGo) {
  TempDir dir;
  // The values hold characters that mean something in HTML, in a CSS string or in both, so each
  // place they are written to must apply its own escaping.
  auto files = small_station({{"PrettyName", "Ça & Co"},
                              {"Logo", "logo"},
                              {"TextColor", "rgb(1, 2, 3) & more"},
                              {"TitreBefore", "a\"b\\c"},
                              {"TitreAfter", "&"}});
  write_tree(dir / "sb", files);
  const Outcome run =
      build_site(dir / "sb", dir / "site",
                 {"--website-prefix", "/radio/fm", "--soundbase-prefix", "/media/sb"});
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string home = read_file(dir / "site/index.html");
  EXPECT_NE(home.find("<title>Ça &amp; Co</title>"), std::string::npos);
  // Every "/" of a prefix, that is: the template's own text is written as it stands.
  EXPECT_NE(home.find("href=\"&#x2F;radio&#x2F;fm/index.html\""), std::string::npos);
  EXPECT_NE(home.find("src=\"&#x2F;media&#x2F;sb/webpL/logo.webpL\""), std::string::npos);
  const Html page(home);
  // The raw checks above show how the values are escaped; the queries from here on show that a
  // browser's parser gets the original values back.
  EXPECT_EQ(page.errors(), std::vector<std::string>{});
  EXPECT_EQ(page.text("//nav[@id='mainmenu']//li[1]/a/@href"), "/radio/fm/index.html");
  EXPECT_EQ(page.text("//link[@rel='stylesheet']/@href"), "/radio/fm/style.css");
  EXPECT_EQ(page.text("//img[@class='logo']/@src"), "/media/sb/webpL/logo.webpL");
  EXPECT_EQ(page.text("//div[@class='actions']/a[3]/@href"), "/media/sb/ogg/ep1.ogg");

  // The stylesheet takes values as they are, and the decorations as CSS string contents.
  const std::string css = read_file(dir / "site/style.css");
  EXPECT_NE(css.find("  color: rgb(1, 2, 3) & more;\n"), std::string::npos);
  // In the file this reads a\"b\\c: the quote and the backslash of the configured a"b\c each get a
  // backslash. The & stays bare, because entities are not decoded in a stylesheet.
  EXPECT_NE(css.find("h2::before {\n  content: \"a\\\"b\\\\c\";\n}"), std::string::npos) << css;
  EXPECT_NE(css.find("h2::after {\n  content: \"&\";\n}"), std::string::npos);
}

TEST(SiteRuns, ValuesInScriptsAreJavaScriptStrings) {
  TempDir dir;
  // Mixes what could end a JavaScript string (quotes, a carriage return), what could end the
  // script element and what HTML escapes. It uses \r and not \n, because a line feed would end the
  // value in the fic.
  const std::string title = "L'été \"chaud\" <b> & co\rfin</script>";
  // The last three bytes are U+2028, the line separator, which older JavaScript engines treat as a
  // line break within a string. It must reach the script as the same character.
  const std::string name = "Radio \"l'Écho\" <&>\r\xE2\x80\xA8";
  auto files = small_station({{"PrettyName", name}, {"WebsiteUrl", "https://x.example/a'b"}});
  files["fic/ep1.fic"] = "TextePod : " + title + "\nCreation : 1700000001\n";
  write_tree(dir / "sb", files);
  const Outcome run = build_site(dir / "sb", dir / "site", {"--website-prefix", "/it's"});
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string home = read_file(dir / "site/index.html");
  const Html page(home);
  EXPECT_EQ(page.errors(), std::vector<std::string>{});

  // The inline script: no entities there, and nothing that could end the script element.
  const std::string config = page.text("//body/script[not(@src)]");
  // Decoding must give back the exact configured values. The third string, "https:", is no
  // configured value but the literal that the template compares the page's protocol with.
  EXPECT_EQ(js_strings(config),
            (std::vector<std::string>{"https://x.example/a'b", name, "https:"}));
  EXPECT_NE(config.find("radioHost: 'https://x.example/a\\'b',"), std::string::npos) << config;
  // None of these four characters may stand raw in the script, although the name holds all of
  // them; they have to appear as escapes.
  EXPECT_EQ(config.find_first_of("<>&\r"), std::string::npos) << config;

  // Handlers: JavaScript strings first, then HTML-escaped like every attribute.
  const std::string play = page.text("//a[@class='toshow']/@onclick");
  EXPECT_TRUE(play.starts_with("window.TAVU_DATA.player.playPodcast('ep1', '")) << play;
  EXPECT_EQ(js_strings(play), (std::vector<std::string>{"ep1", title}));
  EXPECT_EQ(play.find_first_of("<>&\r"), std::string::npos) << play;
  EXPECT_NE(home.find("playPodcast('ep1', 'L\\&#x27;été \\&quot;chaud\\&quot; "
                      "\\u003Cb\\u003E \\u0026 co\\rfin\\u003C&#x2F;script\\u003E')"),
            std::string::npos);
  const std::string share =
      page.text("//div[@class='single_serie'][1]//a[@role='button'][2]/@onclick");
  // The apostrophe comes from the website prefix, so this checks that the path is escaped as a
  // JavaScript string just as a title is.
  EXPECT_EQ(js_strings(share), (std::vector<std::string>{"/it's/episode/ep1.html"}));
  const std::string serie_share =
      Html(read_file(dir / "site/serie/index.html")).text("//div[@class='actions']/a[1]/@onclick");
  EXPECT_EQ(js_strings(serie_share), (std::vector<std::string>{"/it's/serie/emission.html"}));
}

TEST(SiteRuns, ProgrammeCellsShowTitleOrNameAndAuthor) {
  TempDir dir;
  auto files = small_station();
  // The slots cover the cases of a cell: title and author, no title (the fic's own name is shown),
  // the author "Vide" (taken as none), Reel (the title of the series it points to) and a padded
  // hour. 08h is not read, since the hours are looked up as 8h.
  files["fic/_Grille-Lundi_8h.fic"] = "Titre : Matin\nAuteur : Ana & Léo\n";
  files["fic/_Grille-Mardi_9h.fic"] = "Auteur : Bob\n";
  files["fic/_Grille-Mercredi_10h.fic"] = "Titre : Sans auteur\nAuteur : Vide\n";
  files["fic/_Grille-Jeudi_23h.fic"] = "Reel : emission\n";
  files["fic/_Grille-Vendredi_08h.fic"] = "Titre : jamais lu\n";
  write_tree(dir / "sb", files);
  const Outcome run = build_site(dir / "sb", dir / "site");
  ASSERT_EQ(run.status, 0) << run.err;
  const Html page(read_file(dir / "site/programme.html"));
  EXPECT_EQ(page.errors(), std::vector<std::string>{});
  struct Case {
    const char* day;
    int hour;
    const char* cell;
    const char* span;  // nullptr: no span
  };
  const Case cases[] = {
      {"Lundi", 8, "Matin par Ana & Léo", "par Ana & Léo"},
      {"Mardi", 9, "_Grille-Mardi_9h par Bob", "par Bob"},
      {"Mercredi", 10, "Sans auteur", nullptr},
      {"Jeudi", 23, "Émission", nullptr},
      {"Vendredi", 8, "", nullptr},
      {"Lundi", 0, "", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.day) + " " + std::to_string(c.hour));
    // Row 1 is the heading and XPath counts from 1, so 0h is in row 2 and 8h in row 10.
    const std::string row =
        "//div[@id='tab-" + std::string(c.day) + "']//tr[" + std::to_string(c.hour + 2) + "]";
    EXPECT_EQ(page.text(row + "/td[1]"), std::to_string(c.hour) + "h");
    EXPECT_EQ(page.count(row + "/td"), 2u);
    EXPECT_EQ(page.text(row + "/td[2]"), c.cell);
    EXPECT_EQ(page.count(row + "/td[2]/span"), c.span == nullptr ? 0u : 1u);
    if (c.span != nullptr) {
      EXPECT_EQ(page.text(row + "/td[2]/span"), c.span);
    }
  }
}

// The script's grid holds what the programme page shows, and a zone that is not one costs a
// warning, not the build.
TEST(SiteRuns, ProgrammeJsonHoldsTheGridAndAZoneThatIsNoneWarns) {
  TempDir dir;
  // Has the form of a zone's name but is none, so the build must go on with Europe/Paris, warn,
  // and use that zone in programme.json too.
  auto files = small_station({{"FuseauHoraire", "Europe/Atlantis"}});
  files["fic/_Grille-Lundi_8h.fic"] = "Titre : Matin\nAuteur : Ana & Léo\n";
  files["fic/_Grille-Mardi_9h.fic"] = "Auteur : Bob\n";
  files["fic/_Grille-Jeudi_23h.fic"] = "Reel : emission\n";
  files["fic/_Grille-Vendredi_08h.fic"] = "Titre : jamais lu\n";
  write_tree(dir / "sb", files);
  const Outcome run = build_site(dir / "sb", dir / "site");
  ASSERT_EQ(run.status, 0) << run.err;
  // Both streams are joined, so the test does not fix which of them carries the warning, only that
  // it is given exactly once.
  EXPECT_EQ(test_support::count_of(run.err + run.out,
                                   "Warning: the configuration's FuseauHoraire \"Europe/Atlantis\" "
                                   "is no time zone of /usr/share/zoneinfo whose changes a "
                                   "calendar can write: programme.ics and the on-air line give "
                                   "the hours of Europe/Paris\n"),
            1u)
      << run.out << run.err;
  // The days are in byte order and not in the order of the week, and an empty day is kept as {}.
  // "t" is the title shown in the programme's cell, without the author. Only the slot filled
  // through Reel has "s", the page of its series. The padded 08h slot is missing, as on the page.
  EXPECT_EQ(read_file(dir / "site/programme.json"),
            R"({"grid":{"Dimanche":{},"Jeudi":{"23":{"s":"serie/emission.html","t":"Émission"}},)"
            R"("Lundi":{"8":{"t":"Matin"}},"Mardi":{"9":{"t":"_Grille-Mardi_9h"}},"Mercredi":{},)"
            R"("Samedi":{},"Vendredi":{}},"off":"la programmation musicale","zone":"Europe/Paris"})"
            "\n");
}

TEST(SiteRuns, MenuListsCustomPagesInKeyOrderAndSkipsKeysWithASlash) {
  TempDir dir;
  // The keys are deliberately out of order: the menu must sort them to a, b, sub/c. The third has
  // a title and a text like the others, so its slash is the only reason its page is not written.
  auto files = small_station({{"Pages", "b a sub/c"}});
  files["fic/a.fic"] = "Titre : Page A\n";
  files["fic/b.fic"] = "Titre : Page B\n";
  files["fic/sub/c.fic"] = "Titre : Page C\n";
  files["txt/a.txt"] = "<p>A</p>";
  files["txt/b.txt"] = "<p>B</p>";
  files["txt/sub/c.txt"] = "<p>C</p>";
  write_tree(dir / "sb", files);
  const Outcome run = build_site(dir / "sb", dir / "site");
  ASSERT_EQ(run.status, 0) << run.err;
  // The menu of each of the nine pages links the page that is not written.
  EXPECT_EQ(run.err, "Warning: 9 links to " + dir / "site/page/sub/c.html" +
                         ", which this build does not write (first in " + dir / "site/index.html" +
                         ")\n");
  const Html home(read_file(dir / "site/index.html"));
  EXPECT_EQ(home.texts("//nav[@id='mainmenu']//a"),
            (std::vector<std::string>{"Radio Test", "Émissions", "Programme", "Page A", "Page B",
                                      "Page C", "Rechercher"}));
  EXPECT_EQ(home.text("//nav[@id='mainmenu']//li[6]/a/@href"), "/page/sub/c.html");
  EXPECT_EQ(Html(read_file(dir / "site/page/a.html")).text("//main/article/p"), "A");
  EXPECT_TRUE(std::filesystem::exists(dir / "site/page/b.html"));
  EXPECT_FALSE(std::filesystem::exists(dir / "site/page/sub"));
}

TEST(SiteRuns, MissingRequiredValuesStopTheRunNamingTemplateAndValue) {
  struct Case {
    const char* name;
    std::map<std::string, std::string> config;
    std::map<std::string, std::string> extra_files;
    std::vector<std::string> err_mentions;
    std::string explanation;  // the second line, "{site}" for the output
    // These two lists fix the point where the run stops: files before the failing page in the plan
    // exist, while the failing page and the later ones do not.
    std::vector<std::string> written;
    std::vector<std::string> not_written;
  };
  // Each case breaks one value. In the case of the series without Titre, LastSeriesInHome is 0 so
  // that the home page shows no series tile: the missing title is then met through the episode's
  // tile, which names its series.
  const Case cases[] = {
      {"no LastSeriesInHome",
       {{"LastSeriesInHome", "<absent>"}},
       {},
       {"last_series.html", "LastSeriesInHome"},
       "while writing {site}/index.html: fic/_website-_config.fic needs LastSeriesInHome",
       {},
       {"index.html", "programme.html"}},
      {"a page without Titre",
       {{"Pages", "notitle"}},
       {{"fic/notitle.fic", "Auteur : x\n"}, {"txt/notitle.txt", "x"}},
       {"page.html", "Titre"},
       "while writing {site}/page/notitle.html: the page of fic/notitle.fic (listed in "
       "fic/_website-_config.fic's Pages) needs Titre",
       {"index.html", "script/main.js"},
       {"page/notitle.html", "serie/emission.html"}},
      {"an episode without TextePod",
       {},
       {{"fic/ep1.fic", "Creation : 1700000001\n"}},
       {"TextePod"},
       "while writing {site}/index.html: the tile of fic/ep1.fic (listed in fic/emission.fic's "
       "Episodes) needs TextePod",
       {},
       {"index.html"}},
      {"a series without Titre, on an episode's tile",
       {{"LastSeriesInHome", "0"}},
       {{"fic/emission.fic", "Episodes : ep1\n"}},
       {"serie_fic.Titre"},
       "while writing {site}/index.html: fic/emission.fic (listed in fic/_series-_index.fic's "
       "PodcastsStatiques) needs Titre",
       {},
       {"index.html"}},
      {"a snippet that does not exist",
       {{"TexteContact", "absent"}},
       {},
       {"index.html", "Io { source: Os { code: 2, kind: NotFound", "/txt/absent.txt"},
       "while writing {site}/index.html: fic/_website-_config.fic names the snippet absent in "
       "TexteContact, but txt/absent.txt cannot be read: No such file or directory",
       {},
       {"index.html"}},
      {"a snippet name that leaves the txt directory",
       {{"TexteAccueil", "../fic/_series-_index"}},
       {},
       {"refused snippet name \"../fic/_series-_index\""},
       "while writing {site}/index.html: fic/_website-_config.fic names the snippet "
       "../fic/_series-_index in TexteAccueil, but refused snippet name \"../fic/_series-_index\": "
       "a \"..\" element leads outside the txt directory",
       {},
       {"index.html"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    auto files = small_station(c.config);
    for (const auto& [path, bytes] : c.extra_files) {
      // Overwrites the small station's file of the same path, so a case can take a key away from
      // ep1.fic or emission.fic by giving the file anew.
      files[path] = bytes;
    }
    write_tree(dir / "sb", files);
    const Outcome run = build_site(dir / "sb", dir / "site");
    EXPECT_EQ(run.status, 1);
    // The run stops at the first page that fails: its message, and the line that says which fic
    // to mend, are all of standard error.
    const auto lines = lines_of(run.err);
    ASSERT_EQ(lines.size(), 2u) << run.err;
    for (const auto& mention : c.err_mentions) {
      EXPECT_NE(lines[0].find(mention), std::string::npos) << run.err;
    }
    std::string explanation = "  " + c.explanation;
    // The 6 is the length of "{site}". Every explanation must contain it, because replace() throws
    // when find() returns npos.
    explanation.replace(explanation.find("{site}"), 6, dir / "site");
    EXPECT_EQ(lines[1], explanation);
    for (const auto& file : c.written) {
      EXPECT_TRUE(std::filesystem::exists(dir / ("site/" + file))) << file;
    }
    for (const auto& file : c.not_written) {
      EXPECT_FALSE(std::filesystem::exists(dir / ("site/" + file))) << file;
    }
  }
  // The menu still names the page without title.
  TempDir dir;
  auto files = small_station({{"Pages", "notitle"}});
  files["fic/notitle.fic"] = "Auteur : x\n";
  write_tree(dir / "sb", files);
  // The run fails at the page without a title, but the home page comes earlier in the plan and is
  // already there to be read. Its fourth entry is the first custom page, after the three fixed
  // ones.
  ASSERT_EQ(build_site(dir / "sb", dir / "site").status, 1);
  EXPECT_EQ(Html(read_file(dir / "site/index.html")).text("//nav[@id='mainmenu']//li[4]/a"),
            "Page sans titre");
}

TEST(SiteRuns, AFileThatCannotBeWrittenIsNamedAndTheRestIsWritten) {
  TempDir dir;
  write_tree(dir / "sb", small_station());
  // Directories where two files of the plan should go: renaming a file onto them fails.
  std::filesystem::create_directories(dir / "site/programme.html");
  std::filesystem::create_directories(dir / "site/episode/ep1.html");
  const Outcome run = build_site(dir / "sb", dir / "site");
  EXPECT_EQ(run.status, 1);
  // Unlike a missing value, a failed write does not stop the run: both errors are reported, in the
  // order of the plan, and only the exit status tells that something went wrong.
  EXPECT_EQ(
      lines_of(run.err),
      (std::vector<std::string>{
          "Error: Os { code: 21, kind: IsADirectory, message: \"Is a directory\" } (writing " +
              dir / "site/programme.html)",
          "Error: Os { code: 21, kind: IsADirectory, message: \"Is a directory\" } (writing " +
              dir / "site/episode/ep1.html)"}));
  // serie/emission.html comes after programme.html in the plan, so its presence shows that the
  // build went on after the first failure.
  for (const char* file :
       {"index.html", "serie/index.html", "style.css", "script/main.js", "serie/emission.html"}) {
    EXPECT_TRUE(std::filesystem::is_regular_file(dir / ("site/" + std::string(file)))) << file;
  }
  EXPECT_TRUE(lines_of(run.out).back() == "Render serie page") << run.out;
}

TEST(SiteRuns, AFailedWriteLeavesTheOldFile) {
  TempDir dir;
  auto files = small_station();
  write_tree(dir / "sb", files);
  ASSERT_EQ(build_site(dir / "sb", dir / "site").status, 0);
  const std::string old_home = read_file(dir / "site/index.html");

  // A welcome text larger than any file may grow, and a new station name on every page.
  files["txt/accueil.txt"] = "<p>" + std::string(200000, 'x') + "</p>";
  files["fic/_website-_config.fic"] = config_fic({{"PrettyName", "Radio Neuve"}});
  write_tree(dir / "sb", files);
  const Outcome run = build_site(dir / "sb", dir / "site", {}, {.max_file_size = 64 * 1024});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("(writing " + dir / "site/index.html)"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("File too large"), std::string::npos) << run.err;
  // The old page must be whole, neither cut at the limit nor empty. That requires the new bytes to
  // go to another file first and to replace the old one only when complete.
  EXPECT_EQ(read_file(dir / "site/index.html"), old_home);
  // Proves that the second run really rewrote the site: the programme has the new name, so the old
  // home page is there because its write failed and not because nothing ran.
  EXPECT_NE(read_file(dir / "site/programme.html").find("Radio Neuve"), std::string::npos);
  // A write that fails must also remove its temporary file, or the hidden leftovers would pile up
  // in the published directory.
  EXPECT_EQ(test_support::hidden_entries(dir / "site"), std::vector<std::string>{})
      << "temporary files left";
}

}  // namespace
}  // namespace site::testing
