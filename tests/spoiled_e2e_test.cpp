// Stations with one fault each, as a webmaster editing fics by hand makes them, built by the
// drovik2 binary: what it says on standard error, errors and warnings.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "support/files.h"
#include "support/process.h"
#include "support/station.h"
#include "support/tree_snapshot.h"

namespace {

namespace fs = std::filesystem;
using test_support::build_site;
using test_support::config_fic;
using test_support::FicKeys;
using test_support::lines_of;
using test_support::read_file;
using test_support::read_tree;
using test_support::RunResult;
using test_support::TempDir;
using test_support::write_file;
using test_support::write_tree;

// Files over a station: each replaces or adds one; the text "<absent>" removes the file.
using Changes = std::map<std::string, std::string>;

std::map<std::string, std::string> changed(std::map<std::string, std::string> files,
                                           const Changes& changes) {
  for (const auto& [path, bytes] : changes) {
    if (bytes == "<absent>") {
      files.erase(path);
    } else {
      files[path] = bytes;
    }
  }
  return files;
}

// `text` with each "{name}" replaced by its value.
std::string fill(std::string text, const std::map<std::string, std::string>& values) {
  for (const auto& [name, value] : values) {
    const std::string key = "{" + name + "}";
    for (std::size_t at = 0; (at = text.find(key, at)) != std::string::npos; at += value.size()) {
      text.replace(at, key.size(), value);
    }
  }
  return text;
}

constexpr const char* kBom = "\xEF\xBB\xBF";
constexpr const char* kNotFound =
    "Os { code: 2, kind: NotFound, message: \"No such file or directory\" }";

// Each fault stops the build with its error line as it always was, followed by a line that names
// the fic to mend and, where a list names it, the list.
TEST(SpoiledStation, EachErrorKeepsItsLineAndTheNextNamesTheFicToMend) {
  struct Case {
    const char* name;
    Changes files;   // over the small station
    FicKeys config;  // over its configuration
    int status;
    std::vector<std::string> err;  // {sb}: the soundbase, {site}: the output
  };
  const Case cases[] = {
      {"a series without Titre",
       {{"fic/emission.fic", "Episodes : ep1\n"}},
       {},
       1,
       {"Variable `serie_fic.Titre` not found in template 'single_episode.html' (line 4, column "
        "213)",
        "  while writing {site}/index.html: fic/emission.fic (listed in "
        "fic/_series-_index.fic's PodcastsStatiques) needs Titre"}},
      {"an episode without TextePod",
       {{"fic/ep1.fic", "Ogg : ok\nCreation : 1700000001\n"}},
       {},
       1,
       {"Variable `item.TextePod` not found in template 'single_episode.html' (line 3, column 8)",
        "  while writing {site}/index.html: the tile of fic/ep1.fic (listed in fic/emission.fic's "
        "Episodes) needs TextePod"}},
      {"a configuration without PrettyName",
       {},
       {{"PrettyName", "<absent>"}},
       1,
       {"Variable `data.config.PrettyName` not found in template 'base.html' (line 5, column 48)",
        "  while writing {site}/index.html: fic/_website-_config.fic needs PrettyName"}},
      {"a configuration without WebsiteUrl",
       {},
       {{"WebsiteUrl", "<absent>"}},
       1,
       {"Warning: no feed or sitemap written: the site configuration has no WebsiteUrl, which "
        "every page needs too",
        "Variable `data.config.WebsiteUrl` not found in template 'base.html' (line 39, column 18)",
        "  while writing {site}/index.html: fic/_website-_config.fic needs WebsiteUrl"}},
      {"an episode fic that begins with a byte order mark",
       {{"fic/ep1.fic",
         std::string(kBom) + "TextePod : Premier\nOgg : ok\nCreation : 1700000001\n"}},
       {},
       1,
       {"Variable `item.TextePod` not found in template 'single_episode.html' (line 3, column 8)",
        "  while writing {site}/index.html: the tile of fic/ep1.fic (listed in fic/emission.fic's "
        "Episodes) needs TextePod; fic/ep1.fic begins with a byte order mark (line 1, column 1), "
        "which makes its first key \"\\u{feff}TextePod\": save it as UTF-8 without one"}},
      {"an Episodes entry without its fic",
       {{"fic/emission.fic", "Titre : Émission\nEpisodes : ep1 ep2\n"}},
       {},
       1,
       {"Error: Io { source: " + std::string(kNotFound) + ", path: \"{sb}/fic/ep2.fic\" }",
        "  fic/emission.fic names ep2 in Episodes, but fic/ep2.fic cannot be read: No such file "
        "or directory"}},
      {"a PodcastsStatiques entry without its fic",
       {{"fic/_series-_index.fic", "PodcastsStatiques : emission soir\n"}},
       {},
       1,
       {"Error: Io { source: " + std::string(kNotFound) + ", path: \"{sb}/fic/soir.fic\" }",
        "  fic/_series-_index.fic names soir in PodcastsStatiques, but fic/soir.fic cannot be "
        "read: No such file or directory"}},
      {"a Pages entry without its fic",
       {},
       {{"Pages", "apropos"}},
       1,
       {"Error: Io { source: " + std::string(kNotFound) + ", path: \"{sb}/fic/apropos.fic\" }",
        "  fic/_website-_config.fic names apropos in Pages, but fic/apropos.fic cannot be read: "
        "No such file or directory"}},
      {"a line without space before its colon",
       {{"fic/ep1.fic", "TextePod : Premier\n\nOgg: ok\nCreation : 1700000001\n"}},
       {},
       1,
       {"Error: MalformedFic { path: \"{sb}/fic/ep1.fic\", line: 2 }",
        "  fic/ep1.fic (listed in fic/emission.fic's Episodes), line 3: \"Ogg: ok\" is not of the "
        "form \"Key : value\", with a space on each side of the colon"}},
      {"a Latin-1 byte",
       {{"fic/emission.fic", "Titre : \xC9mission\nEpisodes : ep1\n"}},
       {},
       1,
       {"Error: Io { source: Custom { kind: InvalidData, error: \"stream did not contain valid "
        "UTF-8\" }, path: \"{sb}/fic/emission.fic\" }",
        "  fic/emission.fic (listed in fic/_series-_index.fic's PodcastsStatiques) holds a byte "
        "that is not UTF-8, 0xC9, at line 1, column 9: save it as UTF-8"}},
      {"a double space in Pages",
       {{"fic/apropos.fic", "Titre : À propos\n"}, {"txt/apropos.txt", "<p>Nous</p>"}},
       {{"Pages", "apropos  apropos"}},
       1,
       {"Error: Io { source: " + std::string(kNotFound) + ", path: \"{sb}/fic.fic\" }",
        "  fic/_website-_config.fic's Pages holds an empty name (an empty value, a double space, "
        "or a space at its start or end), which is read as the fic fic.fic, and fic.fic cannot be "
        "read: No such file or directory"}},
      {"a double space in Episodes",
       {{"fic/emission.fic", "Titre : Émission\nEpisodes : ep1  ep1\n"}},
       {},
       0,
       {"Warning: fic/emission.fic's Episodes holds an empty name (a double space, or a space at "
        "its start or end)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    write_tree(dir / "sb", changed(test_support::small_station(c.config), c.files));
    const RunResult run = build_site(dir / "sb", dir / "site");
    EXPECT_EQ(run.status, c.status);
    std::vector<std::string> expected;
    for (const std::string& line : c.err) {
      expected.push_back(fill(line, {{"sb", dir / "sb"}, {"site", dir / "site"}}));
    }
    EXPECT_EQ(lines_of(run.err), expected);
  }
}

// Data that gives broken pages without stopping the build: one warning line each, and the status
// stays 0.
TEST(Warnings, DataThatGivesBrokenPagesIsNamedAndTheBuildGoesOn) {
  struct Case {
    const char* name;
    Changes files;   // over the small station
    FicKeys config;  // over its configuration
    std::vector<std::string> warnings;
  };
  const Case cases[] = {
      {"an episode whose audio is missing",
       {{"ogg/ep1.ogg", "<absent>"}},
       {},
       {"Warning: fic/ep1.fic (listed in fic/emission.fic's Episodes) has Ogg \"ok\", but its "
        "audio, ogg/ep1.ogg, is missing"}},
      {"a linked episode: its pages link the audio of the fic it links to",
       {{"fic/ep1.fic", "Reel : autre\n"},
        {"fic/autre.fic", "TextePod : Autre\nOgg : ok\nCreation : 1700000001\n"}},
       {},
       {"Warning: fic/autre.fic (the Reel link of fic/ep1.fic, listed in fic/emission.fic's "
        "Episodes) has Ogg \"ok\", but its audio, ogg/autre.ogg, is missing",
        "Warning: 4 links to {site}/episode/autre.html, which this build does not write (first in "
        "{site}/index.html)"}},
      {"a picture that webpL/ lacks, and one it has",
       {{"fic/emission.fic", "Titre : Émission\nEpisodes : ep1 ep2\n"},
        {"fic/ep1.fic", "TextePod : Premier\nOgg : ok\nCreation : 1700000001\nPhotoPod : p1\n"},
        {"fic/ep2.fic", "TextePod : Second\nCreation : 1700000002\nPhotoPod : p2\n"},
        {"webpL/p2.webpL", "RIFF"}},
       {},
       {"Warning: fic/ep1.fic (listed in fic/emission.fic's Episodes) names the picture p1 in "
        "PhotoPod, but webpL/p1.webpL is missing"}},
      {"a logo that webpL/ lacks",
       {},
       {{"Logo", "logo"}},
       {"Warning: fic/_website-_config.fic names the picture logo in Logo, but webpL/logo.webpL "
        "is missing"}},
      {"a Creation that is a date",
       {{"fic/ep1.fic", "TextePod : Premier\nOgg : ok\nCreation : 2024-05-01\n"}},
       {},
       {"Warning: fic/ep1.fic (listed in fic/emission.fic's Episodes) has Creation "
        "\"2024-05-01\", which is not a whole number of seconds since 1970: it is ordered as "
        "text among the others, and its feed item has no date"}},
      {"a series named index",
       {{"fic/_series-_index.fic", "PodcastsStatiques : emission index\n"},
        {"fic/index.fic", "Titre : Index\n"}},
       {},
       {"Warning: fic/_series-_index.fic names a series index in PodcastsStatiques: its page "
        "serie/index.html takes the place of the index of all series"}},
      {"an episode named index",
       {{"fic/emission.fic", "Titre : Émission\nEpisodes : ep1 index\n"},
        {"fic/index.fic", "TextePod : Index\nCreation : 1700000002\n"}},
       {},
       {"Warning: fic/emission.fic names an episode index in Episodes: its page "
        "episode/index.html takes the place of the index of all episodes"}},
      {"a trailing space in the series list",
       {{"fic/_series-_index.fic", "PodcastsStatiques : emission \n"}},
       {},
       {"Warning: fic/_series-_index.fic's PodcastsStatiques holds an empty name (a double space, "
        "or a space at its start or end)"}},
      {"an empty name in Pages, read as the fic fic.fic",
       {{"fic.fic", "Titre : Racine\n"}, {"txt/.txt", "<p>Racine</p>"}},
       {{"Pages", "Vide"}},
       {"Warning: fic/_website-_config.fic's Pages holds an empty name (an empty value, a double "
        "space, or a space at its start or end), which is read as the fic fic.fic"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    write_tree(dir / "sb", changed(test_support::small_station(c.config), c.files));
    const RunResult run = build_site(dir / "sb", dir / "site");
    EXPECT_EQ(run.status, 0);
    std::vector<std::string> expected;
    for (const std::string& line : c.warnings) {
      expected.push_back(fill(line, {{"site", dir / "site"}}));
    }
    EXPECT_EQ(lines_of(run.err), expected);
    EXPECT_TRUE(fs::is_regular_file(dir / "site/episode/index.html"));
  }
  // An audio file is a file the link leads to: a link to one is found, a dangling one is not.
  TempDir dir;
  write_tree(dir / "sb", test_support::small_station());
  write_file(dir / "elsewhere/ep1.ogg", "OggS");
  fs::remove(dir / "sb/ogg/ep1.ogg");
  fs::create_symlink(dir / "elsewhere/ep1.ogg", dir / "sb/ogg/ep1.ogg");
  EXPECT_EQ(build_site(dir / "sb", dir / "site").err, "");
  fs::remove(dir / "elsewhere/ep1.ogg");
  EXPECT_EQ(build_site(dir / "sb", dir / "site").err,
            "Warning: fic/ep1.fic (listed in fic/emission.fic's Episodes) has Ogg \"ok\", but its "
            "audio, ogg/ep1.ogg, is missing\n");
}

// Past twenty lines of a kind, one more line counts the rest.
TEST(Warnings, EachKindShowsTwentyLinesAndCountsTheRest) {
  auto files = test_support::small_station();
  std::string list;
  for (int i = 10; i < 35; ++i) {
    const std::string name = "ep" + std::to_string(i);
    list += " " + name;
    files["fic/" + name + ".fic"] =
        "TextePod : " + name + "\nOgg : ok\nCreation : 17000000" + std::to_string(i) + "\n";
  }
  files["fic/emission.fic"] = "Titre : Émission\nEpisodes :" + list + "\n";
  TempDir dir;
  write_tree(dir / "sb", files);
  const RunResult run = build_site(dir / "sb", dir / "site");
  EXPECT_EQ(run.status, 0);
  const auto err = lines_of(run.err);
  ASSERT_EQ(err.size(), 21u) << run.err;
  EXPECT_EQ(err[0],
            "Warning: fic/ep10.fic (listed in fic/emission.fic's Episodes) has Ogg \"ok\", but "
            "its audio, ogg/ep10.ogg, is missing");
  EXPECT_TRUE(err[19].starts_with("Warning: fic/ep29.fic ")) << err[19];
  EXPECT_EQ(err[20], "Warning: … and 5 more episodes whose audio is missing");
}

}  // namespace
