// Stations with one fault each, as a webmaster editing fics by hand makes them, built by the
// drovik2 binary: what it says on standard error.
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

}  // namespace
