// SPDX-License-Identifier: GPL-3.0-or-later
// Stations with one fault each, as a webmaster editing fics by hand makes them, built by the
// drovik2 binary: what it says on standard error, and what --keep-going, --check and --quiet do.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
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

// Applies the changes to its own copy of the files, taken by value, so the map a caller passes in
// stays as it was and one base station can serve several cases. The result is still only a map
// from path to content: nothing reaches the disk until write_tree is given it. A change replaces a
// file whole, so a case that alters one line of a fic has to spell out all the lines it wants to
// keep.
std::map<std::string, std::string> changed(std::map<std::string, std::string> files,
                                           const Changes& changes) {
  for (const auto& [path, bytes] : changes) {
    // The marker is compared with the whole content, so a file that merely contains this text is
    // written as usual. Erasing a path the base does not hold does nothing, so a mistyped path in
    // a case removes no file and raises no error here.
    if (bytes == "<absent>") {
      files.erase(path);
    } else {
      // The subscript covers both uses: it overwrites the content of a known path and inserts a
      // path the station did not have.
      files[path] = bytes;
    }
  }
  // A by-value parameter is moved out on return, so the map is not copied a second time.
  return files;
}

// `text` with each "{name}" replaced by its value.
std::string fill(std::string text, const std::map<std::string, std::string>& values) {
  // The map is walked in key order, one name at a time over the whole text, so "sb" is filled
  // before "site". A value that itself held a later placeholder would have that one filled too;
  // the temporary paths passed in by the tests are not meant to hold braces.
  for (const auto& [name, value] : values) {
    const std::string key = "{" + name + "}";
    // The search resumes after the inserted value, not at its start: a value that contained its
    // own key would otherwise be replaced again and again without end. With an empty value the
    // position stays put, but the text has become shorter by the key, so the loop still ends.
    for (std::size_t at = 0; (at = text.find(key, at)) != std::string::npos; at += value.size()) {
      text.replace(at, key.size(), value);
    }
  }
  // A placeholder with no entry in the map is left in the text as it stands, so forgetting one
  // shows up as a failed comparison that still displays the braces.
  return text;
}

// U+FEFF encoded in UTF-8, three bytes that an editor may put in front of the text without showing
// them. The cases place it before the first key, so the key that is read is no longer TextePod.
constexpr const char* kBom = "\xEF\xBB\xBF";
// How the binary prints the system's "no such file" error, code 2. The cases splice it into longer
// error lines; the line that follows each of those gives only the plain message.
constexpr const char* kNotFound =
    "Os { code: 2, kind: NotFound, message: \"No such file or directory\" }";

// Each fault stops the build with its error line as it always was, followed by a line that names
// the fic to mend and, where a list names it, the list.
TEST(SpoiledStation, EachErrorKeepsItsLineAndTheNextNamesTheFicToMend) {
  // The err lines are everything the run is expected to print on standard error, in order, not a
  // selection. They hold placeholders because the temporary directory is not known until the case
  // runs.
  struct Case {
    const char* name;
    Changes files;   // over the small station
    FicKeys config;  // over its configuration
    int status;
    std::vector<std::string> err;  // {sb}: the soundbase, {site}: the output
  };
  // The template lines and columns belong to the templates and move when those are edited. In the
  // colon case the two lines count differently: the text is TextePod, a blank line, then Ogg, so
  // the error says 2, skipping the blank, and the hint says 3, the line an editor shows. The
  // Latin-1 byte is at column 9 because "Titre : " takes eight. An empty name stops the build in
  // Pages, where it is read as fic.fic, but in Episodes it only warns, with status 0.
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
        "Variable `data.config.WebsiteUrl` not found in template 'base.html' (line 45, column 18)",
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
  // Each case builds a station of its own, so a fault cannot carry over into the next one.
  for (const Case& c : cases) {
    // The trace adds the case's name to a failure below; without it, a failed comparison in the
    // loop would not say which fault it belongs to.
    SCOPED_TRACE(c.name);
    TempDir dir;
    // The configuration keys go in first, while the small station is made, and the file changes
    // are laid over the result. Should a case give both keys and a replacement for the
    // configuration fic, the file would win.
    write_tree(dir / "sb", changed(test_support::small_station(c.config), c.files));
    const RunResult run = build_site(dir / "sb", dir / "site");
    EXPECT_EQ(run.status, c.status);
    std::vector<std::string> expected;
    for (const std::string& line : c.err) {
      // The paths are put in here, once the directory exists. Both names are passed for every
      // line; a line without placeholders comes back unchanged.
      expected.push_back(fill(line, {{"sb", dir / "sb"}, {"site", dir / "site"}}));
    }
    // The whole lists are compared, so an extra warning, a missing hint or a changed order fails
    // the case as much as a wrong word does.
    EXPECT_EQ(lines_of(run.err), expected);
  }
}

// Data that gives broken pages without stopping the build: one warning line each, and the status
// stays 0.
TEST(Warnings, DataThatGivesBrokenPagesIsNamedAndTheBuildGoesOn) {
  // There is no status field as in the error cases: the loop expects 0 for every entry. The
  // warnings are again the complete standard error.
  struct Case {
    const char* name;
    Changes files;   // over the small station
    FicKeys config;  // over its configuration
    std::vector<std::string> warnings;
  };
  // The linked episode expects two lines because ep1 has become a mere link: autre has no audio,
  // and the pages point to episode/autre.html although no list names autre. In the picture case p2
  // is there and p1 is not, so only p1 is named. In the case of a replaced key, the later TextePod
  // line wins and the cut one before it is not reported. The empty page name works only because
  // the case supplies fic.fic and txt/.txt, the files that name leads to.
  const Case cases[] = {
      {"an episode whose audio is missing",
       {{"ogg/ep1.ogg", "<absent>"}, {"mp3/ep1.mp3", "<absent>"}},
       {},
       {"Warning: fic/ep1.fic (listed in fic/emission.fic's Episodes) has Ogg \"ok\", but its "
        "audio, ogg/ep1.ogg, is missing: the feeds leave it out"}},
      {"a linked episode: its pages link the audio of the fic it links to",
       {{"fic/ep1.fic", "Reel : autre\n"},
        {"fic/autre.fic", "TextePod : Autre\nOgg : ok\nCreation : 1700000001\n"}},
       {},
       {"Warning: fic/autre.fic (the Reel link of fic/ep1.fic, listed in fic/emission.fic's "
        "Episodes) has Ogg \"ok\", but its audio, ogg/autre.ogg, is missing: the feeds leave it "
        "out",
        "Warning: 4 links to {site}/episode/autre.html, which this build does not write (first in "
        "{site}/index.html)"}},
      {"a picture that webpL/ lacks, and one it has",
       {{"fic/emission.fic", "Titre : Émission\nEpisodes : ep1 ep2\n"},
        {"fic/ep1.fic", "TextePod : Premier\nOgg : ok\nCreation : 1700000001\nPhotoPod : p1\n"},
        {"fic/ep2.fic", "TextePod : Second\nCreation : 1700000002\nPhotoPod : p2\n"},
        {"webpL/p2.webpL", test_support::webp_picture(1400, 1400)}},
       {},
       {"Warning: fic/ep1.fic (listed in fic/emission.fic's Episodes) names the picture p1 in "
        "PhotoPod, but webpL/p1.webpL is missing"}},
      {"a logo that webpL/ lacks",
       {{"webpL/logo.webpL", "<absent>"}},
       {},
       {"Warning: fic/_website-_config.fic names the picture logo in Logo, but webpL/logo.webpL "
        "is missing",
        "Warning: the feeds have no artwork (itunes:image): the configuration has no usable Logo; "
        "the podcast directories need a square picture of at least 1400 px"}},
      {"a Creation that is a date",
       {{"fic/ep1.fic", "TextePod : Premier\nOgg : ok\nCreation : 2024-05-01\n"}},
       {},
       {"Warning: fic/ep1.fic (listed in fic/emission.fic's Episodes) has Creation "
        "\"2024-05-01\", which is not a whole number of seconds since 1970: it is ordered as "
        "text among the others, and its feed item has no date"}},
      {"an Ogg of \"ok\" in another case",
       {{"fic/ep1.fic", "TextePod : Premier\nOgg : OK\nCreation : 1700000001\n"}},
       {},
       {"Warning: fic/ep1.fic (listed in fic/emission.fic's Episodes) has Ogg \"OK\": only \"ok\" "
        "gives a player"}},
      {"a value cut at a second separator",
       {{"fic/ep1.fic",
         "TextePod : Été 2024 : plage & ondes : fin\nOgg : ok\nCreation : 1700000001\n"}},
       {},
       {"Warning: fic/ep1.fic (listed in fic/emission.fic's Episodes): its TextePod line holds "
        "\" : \" a second time: the value is \"Été 2024\", and \"plage & ondes : fin\" after it is "
        "dropped"}},
      {"a series whose title is cut, and a later line of a key that replaces a cut one",
       {{"fic/emission.fic", "Titre : Émission : du soir\nEpisodes : ep1\n"},
        {"fic/ep1.fic", "TextePod : a : b\nTextePod : Premier\nOgg : ok\nCreation : 1700000001\n"}},
       {},
       {"Warning: fic/emission.fic (listed in fic/_series-_index.fic's PodcastsStatiques): its "
        "Titre line holds \" : \" a second time: the value is \"Émission\", and \"du soir\" after "
        "it is dropped"}},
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
    // A warning must not leak into the exit status; the comparison of the lines below would not
    // notice that.
    EXPECT_EQ(run.status, 0);
    std::vector<std::string> expected;
    for (const std::string& line : c.warnings) {
      // Only the output directory is filled in, as these warnings name the files of the soundbase
      // by their path relative to it.
      expected.push_back(fill(line, {{"site", dir / "site"}}));
    }
    EXPECT_EQ(lines_of(run.err), expected);
    // The index of episodes has to be on disk as well: this shows that the build went on to write
    // pages after warning, beyond merely ending with status 0.
    EXPECT_TRUE(fs::is_regular_file(dir / "site/episode/index.html"));
  }
}

// "OK" is not "ok": the warning says what the page shows, a tile without a player.
TEST(Warnings, AnOggInAnotherCaseGivesNoPlayer) {
  TempDir dir;
  // The other two lines of the fic are sound, Creation being a whole number, so the spelling of
  // Ogg is the one thing that can take the player away.
  write_tree(dir / "sb", changed(test_support::small_station(),
                                 {{"fic/ep1.fic", "TextePod : P\nOgg : OK\nCreation : 1\n"}}));
  // The page is read only after a build that succeeded. A failed build could leave no page, and
  // the search below would then say nothing about the player.
  ASSERT_EQ(build_site(dir / "sb", dir / "site").status, 0);
  // Looks for the opening of the tag and not for a complete one, so the check does not depend on
  // the attributes a player would have.
  EXPECT_EQ(read_file(dir / "site/episode/ep1.html").find("<audio"), std::string::npos);
}

// A value cut at a second " : " is only said: every page is the one the value as kept gives,
// linked episodes and programme slots included.
TEST(Warnings, ACutValueChangesNoPage) {
  TempDir dir;
  // Accented letters are written as UTF-8 escapes here. A hex escape takes in every hex digit that
  // follows it, so it must be followed by something else, as it is by the m of "mission", the t
  // and the space; a letter from a to f right after one would be swallowed.
  const Changes cut = {{"fic/emission.fic", "Titre : \xC3\x89mission : du soir\nEpisodes : ep1\n"},
                       {"fic/ep1.fic", "Reel : autre : x\n"},
                       {"fic/autre.fic",
                        "TextePod : \xC3\x89t\xC3\xA9 2024 : plage & ondes\nOgg : ok\nCreation : "
                        "1700000001\n"},
                       {"ogg/autre.ogg", "OggS"},
                       {"fic/_Grille-Lundi_8h.fic", "Reel : emission : y\n"},
                       {"fic/_Grille-Mardi_9h.fic", "Reel : nuit\n"},
                       {"fic/nuit.fic", "Titre : Nuit : blanche\n"}};
  // Starts from the cut station and replaces the five fics that hold a second separator by what is
  // kept of them. The audio of autre and the Tuesday slot have none and stay shared, so the two
  // stations differ in nothing but the dropped text.
  Changes kept = cut;
  kept["fic/emission.fic"] = "Titre : \xC3\x89mission\nEpisodes : ep1\n";
  kept["fic/ep1.fic"] = "Reel : autre\n";
  kept["fic/autre.fic"] = "TextePod : \xC3\x89t\xC3\xA9 2024\nOgg : ok\nCreation : 1700000001\n";
  kept["fic/_Grille-Lundi_8h.fic"] = "Reel : emission\n";
  kept["fic/nuit.fic"] = "Titre : Nuit\n";
  // The two stations go to separate directories, so no file of one can be left lying in the other.
  write_tree(dir / "kept", changed(test_support::small_station(), kept));
  write_tree(dir / "cut", changed(test_support::small_station(), cut));
  // Into the same output, so that the lines naming it are the same.
  const RunResult plain = build_site(dir / "kept", dir / "site");
  ASSERT_EQ(plain.status, 0) << plain.err;
  // The tree is read into memory now, because the directory is about to be removed and built
  // again.
  const auto plain_site = read_tree(dir / "site");
  // The second build must start from nothing. Over the first one's pages, a page it failed to
  // write would still be there, with exactly the expected bytes.
  fs::remove_all(dir / "site");
  const RunResult run = build_site(dir / "cut", dir / "site");
  ASSERT_EQ(run.status, 0) << run.err;
  // Compares every path and every byte. As the comparison is wrapped in a truth check, a failure
  // does not print the two trees.
  EXPECT_TRUE(read_tree(dir / "site") == plain_site);
  // Each cut once, by the fic that holds it; a Reel link is followed as cut, and not named.
  std::vector<std::string> said = lines_of(plain.err);
  // The cut station must say all that the plain one says, in the same order, with the lines about
  // cut values in front. Five values are cut but three lines are added: "Reel : autre : x" and
  // "Reel : emission : y" are links and get none. The line on nuit mentions no list, since only a
  // programme slot leads to that fic.
  said.insert(said.begin(),
              {"Warning: fic/emission.fic (listed in fic/_series-_index.fic's PodcastsStatiques): "
               "its Titre line holds \" : \" a second time: the value is \"\xC3\x89mission\", and "
               "\"du soir\" after it is dropped",
               "Warning: fic/autre.fic (the Reel link of fic/ep1.fic, listed in fic/emission.fic's "
               "Episodes): its TextePod line holds \" : \" a second time: the value is "
               "\"\xC3\x89t\xC3\xA9 2024\", and \"plage & ondes\" after it is dropped",
               "Warning: fic/nuit.fic: its Titre line holds \" : \" a second time: the value is "
               "\"Nuit\", and \"blanche\" after it is dropped"});
  EXPECT_EQ(lines_of(run.err), said);
}

// An audio file is a file the link leads to: a link to one is found, a dangling one is not. One
// that leads outside the soundbase is linked by the pages but never read.
TEST(Warnings, TheAudioIsLookedUpAsThePagesLinkIt) {
  TempDir dir;
  // Without a copy: the recording is what the feeds read.
  write_tree(dir / "sb", changed(test_support::small_station(), {{"mp3/ep1.mp3", "<absent>"}}));
  // Two more recordings, one below the soundbase and one beside it. The name ogg/ep1.ogg is then
  // pointed at each in turn, so the steps that follow depend on the state the previous one left
  // and cannot be reordered.
  write_file(dir / "sb/ogg/inside/ep1.ogg", test_support::ogg_recording());
  write_file(dir / "elsewhere/ep1.ogg", test_support::ogg_recording());
  // The name has to be freed first: create_symlink does not replace an existing entry, it throws.
  // The same holds for each removal before a new link or directory below.
  fs::remove(dir / "sb/ogg/ep1.ogg");
  fs::create_symlink(dir / "sb/ogg/inside/ep1.ogg", dir / "sb/ogg/ep1.ogg");
  // The link is followed to a file inside the soundbase, so the audio counts as present. The only
  // complaint left is the lack of an MP3 copy, which was taken out of the station above.
  EXPECT_EQ(build_site(dir / "sb", dir / "site").err,
            "Warning: ogg/ep1.ogg has no MP3 copy, mp3/ep1.mp3: its feed item offers only "
            "audio/ogg, which the largest podcast directory does not take, and the episode is "
            "missing from it (the README tells how to make the copies)\n");
  fs::remove(dir / "sb/ogg/ep1.ogg");
  fs::create_symlink(dir / "elsewhere/ep1.ogg", dir / "sb/ogg/ep1.ogg");
  // The target is a sound recording, and still the feeds leave it out because of where it lies.
  // The exact comparison also shows that the MP3 warning is not given for an audio the feeds do
  // not offer.
  EXPECT_EQ(build_site(dir / "sb", dir / "site").err,
            "Warning: ogg/ep1.ogg leads outside the soundbase through a symbolic link: the feeds "
            "leave it out\n");
  // Only the target goes; the link in ogg/ stays and now dangles. What was "outside the soundbase"
  // a moment ago therefore becomes "missing", with the same link in place.
  fs::remove(dir / "elsewhere/ep1.ogg");
  const std::string missing =
      "Warning: fic/ep1.fic (listed in fic/emission.fic's Episodes) has Ogg \"ok\", but its "
      "audio, ogg/ep1.ogg, is missing: the feeds leave it out\n";
  EXPECT_EQ(build_site(dir / "sb", dir / "site").err, missing);
  // A directory of the audio's name is no audio, and is called what it is.
  fs::remove(dir / "sb/ogg/ep1.ogg");
  // The name exists again, this time as a directory, so looking only at whether something is there
  // would not be enough to call it an audio file.
  fs::create_directory(dir / "sb/ogg/ep1.ogg");
  EXPECT_EQ(build_site(dir / "sb", dir / "site").err,
            "Warning: fic/ep1.fic (listed in fic/emission.fic's Episodes) has Ogg \"ok\", but its "
            "audio, ogg/ep1.ogg, is a directory, not a file: the feeds leave it out\n");
  // From here on ep1 has no audio under any shape, which is why its line is part of both
  // expectations below.
  fs::remove(dir / "sb/ogg/ep1.ogg");
  // An episode whose name holds a directory is looked up in it (such a name gets no page, which
  // the links' warnings say).
  write_file(dir / "sb/fic/emission.fic", "Titre : Émission\nEpisodes : ep1 sub/ep2\n");
  // The episode is listed as "sub/ep2", and the same relative name is used under fic/ and under
  // ogg/.
  write_file(dir / "sb/fic/sub/ep2.fic", "TextePod : Deux\nOgg : ok\nCreation : 1700000002\n");
  write_file(dir / "sb/ogg/sub/ep2.ogg", "OggS");
  // Builds the site anew at each call, so it reports the files as they are at that moment. It
  // keeps only the lines on audio, since the name with a directory in it also brings warnings
  // about links that have no bearing here. Each line gets its newline back, to match the expected
  // text, which ends in one.
  const auto audio_lines = [&] {
    std::string lines;
    for (const std::string& line : lines_of(build_site(dir / "sb", dir / "site").err)) {
      if (line.find("has Ogg") != std::string::npos) {
        lines += line + "\n";
      }
    }
    return lines;
  };
  // Only ep1 is named: the audio of sub/ep2 was found in its subdirectory.
  EXPECT_EQ(audio_lines(), missing);
  fs::remove(dir / "sb/ogg/sub/ep2.ogg");
  // With that file gone both episodes are reported, in the order in which the series lists them.
  EXPECT_EQ(audio_lines(),
            missing +
                "Warning: fic/sub/ep2.fic (listed in fic/emission.fic's Episodes) has Ogg \"ok\", "
                "but its audio, ogg/sub/ep2.ogg, is missing: the feeds leave it out\n");
}

// An audio file or a picture that is there but is no file is called what it is, found in the
// listing of its directory or, through a link or a name holding a directory, looked up alone; only
// a name that leads to nothing is missing.
TEST(Warnings, AnAudioOrPictureThatIsNoFileIsCalledWhatItIs) {
  // Missing and DanglingLink differ on disk but must read the same in the warning, as the table
  // below gives them the same words.
  enum class Shape { Missing, Directory, Pipe, Device, DanglingLink };
  const struct {
    const char* name;
    Shape shape;
    const char* what;
  } shapes[] = {{"missing", Shape::Missing, "is missing"},
                {"a directory", Shape::Directory, "is a directory, not a file"},
                {"a named pipe", Shape::Pipe, "is a named pipe, not a file"},
                {"a device", Shape::Device, "is a device, not a file"},
                {"a dangling link", Shape::DanglingLink, "is missing"}};
  // The expected line is before, then the words of the shape, then after. For the first entry and
  // a pipe: "... audio, ogg/ep1.ogg, " + "is a named pipe, not a file" + ": the feeds leave it
  // out". The separator belongs to before, because the audio lines put a comma after the file name
  // and the picture lines do not; pictures have nothing to add after it.
  const struct {
    const char* name;
    const char* file;
    std::string before;  // the warning, up to the file's name
    const char* after;   // what it costs
  } files[] = {
      {"audio", "ogg/ep1.ogg",
       "Warning: fic/ep1.fic (listed in fic/emission.fic's Episodes) has Ogg \"ok\", but its "
       "audio, ogg/ep1.ogg, ",
       ": the feeds leave it out"},
      {"audio below a directory", "ogg/sub/ep2.ogg",
       "Warning: fic/sub/ep2.fic (listed in fic/emission.fic's Episodes) has Ogg \"ok\", but its "
       "audio, ogg/sub/ep2.ogg, ",
       ": the feeds leave it out"},
      {"a picture", "webpL/p1.webpL",
       "Warning: fic/ep1.fic (listed in fic/emission.fic's Episodes) names the picture p1 in "
       "PhotoPod, but webpL/p1.webpL ",
       ""},
      {"the logo", "webpL/logo.webpL",
       "Warning: fic/_website-_config.fic names the picture logo in Logo, but webpL/logo.webpL ",
       ""},
  };
  // One station that uses all four files at once. Each round spoils a single one of them and
  // leaves the other three sound.
  auto station = test_support::small_station();
  station.erase("mp3/ep1.mp3");
  station["fic/emission.fic"] = "Titre : Émission\nEpisodes : ep1 sub/ep2\n";
  station["fic/ep1.fic"] = "TextePod : Un\nOgg : ok\nCreation : 1700000001\nPhotoPod : p1\n";
  station["fic/sub/ep2.fic"] = "TextePod : Deux\nOgg : ok\nCreation : 1700000002\n";
  station["ogg/sub/ep2.ogg"] = test_support::ogg_recording();
  station["webpL/p1.webpL"] = test_support::webp_picture(64, 48);
  // Every file takes every shape, so four files and five shapes give twenty stations, each built
  // from scratch.
  for (const auto& file : files) {
    for (const auto& shape : shapes) {
      SCOPED_TRACE(std::string(file.name) + " " + shape.name);
      TempDir dir;
      // A copy, so that the file taken out here is back in place for the next round.
      auto spoiled = station;
      // Taking the file out of the map leaves its name free on disk for the pipe, link or
      // directory that replaces it. For Missing, this is the whole change.
      spoiled.erase(file.file);
      write_tree(dir / "sb", spoiled);
      const std::string at = dir / ("sb/" + std::string(file.file));
      // The erased file may have been the only one in its directory, as ogg/sub/ep2.ogg is, and
      // then nothing has created that directory. Making a pipe or a link in it would fail.
      fs::create_directories(fs::path(at).parent_path());
      switch (shape.shape) {
        case Shape::Missing:
          break;
        case Shape::Directory:
          // Creates two levels at once: a directory that bears the file's name, and one inside it,
          // so that it is not empty.
          fs::create_directories(at + "/inside");
          break;
        case Shape::Pipe:
          // Opening a pipe to read it blocks until something opens it for writing, and nothing
          // here does. A build that opened the name without checking its kind first would hang
          // instead of giving a wrong line.
          ASSERT_EQ(::mkfifo(at.c_str(), 0644), 0);
          break;
        case Shape::Device:
          // Creating a device node takes privileges a test run may not have; a link to one that
          // exists does not. It also means the device is met through a link and not directly in
          // the listing.
          fs::create_symlink("/dev/null", at);
          break;
        case Shape::DanglingLink:
          // A relative target is resolved from the directory of the link, where no entry of that
          // name exists.
          fs::create_symlink("nowhere", at);
          break;
      }
      const RunResult run = build_site(dir / "sb", dir / "site");
      EXPECT_EQ(run.status, 0) << run.err;
      const std::string expected = file.before + shape.what + file.after;
      // Other warnings are expected in the same run, for instance for the page that sub/ep2 does
      // not get, so only the lines that name the spoiled file are collected.
      std::vector<std::string> naming;
      for (const std::string& line : lines_of(run.err)) {
        if (line.find(file.file) != std::string::npos) {
          naming.push_back(line);
        }
      }
      // Exactly one line may name the file. A second warning about the same file would fail here
      // even if the first one were right.
      EXPECT_EQ(naming, std::vector<std::string>{expected}) << run.err;
    }
  }
}

// Past twenty lines of a kind, one more line counts the rest.
TEST(Warnings, EachKindShowsTwentyLinesAndCountsTheRest) {
  struct Case {
    const char* name;
    const char* lines;  // of each episode fic, after its TextePod
    std::string first;  // the first warning, for ep10
    const char* counted;
  };
  // Each entry gives all the episodes the same fault, so a run has one kind of warning only. The
  // closing line has its own wording for each kind, and the count in it is the number of lines
  // held back.
  const Case cases[] = {
      {"audio missing", "Ogg : ok",
       "Warning: fic/ep10.fic (listed in fic/emission.fic's Episodes) has Ogg \"ok\", but its "
       "audio, ogg/ep10.ogg, is missing: the feeds leave it out",
       "Warning: … and 5 more episodes whose audio is missing"},
      {"Ogg in another case", "Ogg : OK",
       "Warning: fic/ep10.fic (listed in fic/emission.fic's Episodes) has Ogg \"OK\": only \"ok\" "
       "gives a player",
       "Warning: … and 5 more episodes whose Ogg is \"ok\" in another case"},
      {"values cut", "Date : mai : 2024",
       "Warning: fic/ep10.fic (listed in fic/emission.fic's Episodes): its Date line holds \" : \" "
       "a second time: the value is \"mai\", and \"2024\" after it is dropped",
       "Warning: … and 5 more values cut at a second \" : \""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto files = test_support::small_station();
    std::string list;
    // Runs from 10 to 34, which makes 25 episodes: twenty are shown and 5 are counted. Starting at
    // 10 keeps every number at two digits, so the Creation values, 1700000010 to 1700000034, all
    // have the same length and are whole numbers of seconds.
    for (int i = 10; i < 35; ++i) {
      const std::string name = "ep" + std::to_string(i);
      // Each name brings its own leading space, and the line is begun below with "Episodes :" and
      // no space after it. The result has one space between names; a double one would add the
      // warning about an empty name and upset the count.
      list += " " + name;
      files["fic/" + name + ".fic"] = "TextePod : " + name + "\n" + c.lines +
                                      "\nCreation : 17000000" + std::to_string(i) + "\n";
    }
    files["fic/emission.fic"] = "Titre : Émission\nEpisodes :" + list + "\n";
    TempDir dir;
    write_tree(dir / "sb", files);
    const RunResult run = build_site(dir / "sb", dir / "site");
    EXPECT_EQ(run.status, 0);
    const auto err = lines_of(run.err);
    // Twenty lines and the one that counts the rest. It must stop the test on failure, because the
    // lines after it index up to 20.
    ASSERT_EQ(err.size(), 21u) << run.err;
    EXPECT_EQ(err[0], c.first);
    // The twentieth line, at index 19, is for ep29, as 10 + 19 = 29. So the lines follow the order
    // of the list and the ones held back are those at its end, ep30 to ep34.
    EXPECT_TRUE(err[19].starts_with("Warning: fic/ep29.fic ")) << err[19];
    EXPECT_EQ(err[20], c.counted);
  }
}

// A station of two series and a custom page, each with what its pages read, for --keep-going to
// leave one item out of.
std::map<std::string, std::string> station() {
  // Built plainly, this station must give no warning at all, as the next test requires silence of
  // its reference builds; a fic added here needs everything its pages refer to. The Creation times
  // interleave the two series: ep2 is the newest, then s1, s2 and ep1. Leaving out one item
  // therefore also changes lists outside its own series. The programme slot links to soir, so the
  // loss of that series reaches the grid.
  return changed(
      test_support::small_station({{"Pages", "apropos contact"}}),
      {
          {"fic/_series-_index.fic", "PodcastsStatiques : emission soir\n"},
          {"fic/emission.fic", "Titre : Émission\nEpisodes : ep1 ep2\n"},
          {"fic/ep1.fic", "TextePod : Premier\nOgg : ok\nCreation : 1700000001\nTexte : ep1\n"},
          {"txt/ep1.txt", "<p>Le premier</p>"},
          {"fic/ep2.fic", "TextePod : Deuxième\nCreation : 1700000300\n"},
          {"fic/soir.fic", "Titre : Le soir\nEpisodes : s1 s2\n"},
          {"fic/s1.fic", "TextePod : Nuit\nOgg : ok\nCreation : 1700000200\n"},
          {"ogg/s1.ogg", test_support::ogg_recording()},
          {"mp3/s1.mp3", test_support::mp3_copy()},
          {"fic/s2.fic", "TextePod : Aube\nCreation : 1700000100\n"},
          {"fic/apropos.fic", "Titre : À propos\n"},
          {"txt/apropos.txt", "<p>Nous</p>"},
          {"fic/contact.fic", "Titre : Contact\n"},
          {"txt/contact.txt", "<p>Écrire</p>"},
          {"fic/_Grille-Lundi_8h.fic", "Reel : soir\n"},
      });
}

// With --keep-going an item that cannot be built is left out of the whole site, as if no list
// named it: the site is byte for byte the one a station without it gets.
TEST(KeepGoing, WhatCannotBeBuiltIsLeftOutAndTheRestIsTheSiteWithoutIt) {
  // Two sets of changes to the same station: spoiled holds the fault, and without is edited by
  // hand to what the result should look like. They are built in different ways and must give the
  // same site.
  struct Case {
    const char* name;
    Changes spoiled;  // over the station
    Changes without;  // the station as if no list named the item
    std::vector<std::string> warnings;
  };
  // Taking an item out of its list is enough for the reference: a sound fic that nothing names
  // gets no page, so most entries leave it in place. The series cases show the reach of a fault. A
  // soir without Titre can still be read, so the slot linking to it remains and its fic is the
  // same in both stations; a soir that is gone takes the slot with it and gives a second warning.
  // A replaced configuration fic has to carry Logo again, since nothing of the former one is kept.
  const Case cases[] = {
      {"a missing episode fic",
       {{"fic/s2.fic", "<absent>"}},
       {{"fic/soir.fic", "Titre : Le soir\nEpisodes : s1\n"}, {"fic/s2.fic", "<absent>"}},
       {"Warning: left out the episode s2 of soir: fic/soir.fic names s2 in Episodes, but "
        "fic/s2.fic cannot be read: No such file or directory"}},
      {"a malformed episode fic",
       {{"fic/ep2.fic", "TextePod Deuxième\n"}},
       {{"fic/emission.fic", "Titre : Émission\nEpisodes : ep1\n"}},
       {"Warning: left out the episode ep2 of emission: fic/ep2.fic (listed in fic/emission.fic's "
        "Episodes), line 1: \"TextePod Deuxième\" is not of the form \"Key : value\", with a "
        "space on each side of the colon"}},
      {"an episode without TextePod, the newest",
       {{"fic/ep2.fic", "Creation : 1700000300\n"}},
       {{"fic/emission.fic", "Titre : Émission\nEpisodes : ep1\n"}},
       {"Warning: left out the episode ep2 of emission: the tile of fic/ep2.fic (listed in "
        "fic/emission.fic's Episodes) needs TextePod"}},
      {"an episode whose TextePod follows a byte order mark",
       {{"fic/s1.fic", std::string(kBom) + "TextePod : Nuit\nOgg : ok\nCreation : 1700000200\n"}},
       {{"fic/soir.fic", "Titre : Le soir\nEpisodes : s2\n"}},
       {"Warning: left out the episode s1 of soir: the tile of fic/s1.fic (listed in "
        "fic/soir.fic's Episodes) needs TextePod; fic/s1.fic begins with a byte order mark (line "
        "1, column 1), which makes its first key \"\\u{feff}TextePod\": save it as UTF-8 without "
        "one"}},
      {"an episode whose description cannot be read",
       {{"txt/ep1.txt", "<absent>"}},
       {{"fic/emission.fic", "Titre : Émission\nEpisodes : ep2\n"}},
       {"Warning: left out the episode ep1 of emission: fic/ep1.fic (listed in fic/emission.fic's "
        "Episodes) names the snippet ep1 in Texte, but txt/ep1.txt cannot be read: No such file "
        "or directory"}},
      {"a series without Titre, with its episodes",
       {{"fic/soir.fic", "Episodes : s1 s2\n"}},
       // The programme slot that links to it still shows it, by its name.
       {{"fic/_series-_index.fic", "PodcastsStatiques : emission\n"},
        {"fic/soir.fic", "Episodes : s1 s2\n"}},
       {"Warning: left out the series soir and its episodes: the tile of fic/soir.fic (listed in "
        "fic/_series-_index.fic's PodcastsStatiques) needs Titre"}},
      {"a missing series fic",
       {{"fic/soir.fic", "<absent>"}},
       {{"fic/_series-_index.fic", "PodcastsStatiques : emission\n"}, {"fic/soir.fic", "<absent>"}},
       // The programme slot that links to it is left out too.
       {"Warning: left out the series soir and its episodes: fic/_series-_index.fic names soir in "
        "PodcastsStatiques, but fic/soir.fic cannot be read: No such file or directory",
        "Warning: left out the programme slot _Grille-Lundi_8h: fic/_Grille-Lundi_8h.fic, a slot "
        "of the programme grid, has Reel links that lead to fic/soir.fic, which cannot be read: No "
        "such file or directory"}},
      {"a custom page without Titre",
       {{"fic/contact.fic", "Auteur : nous\n"}},
       {{"fic/_website-_config.fic", config_fic({{"Pages", "apropos"}, {"Logo", "logo"}})}},
       {"Warning: left out the custom page contact: the page of fic/contact.fic (listed in "
        "fic/_website-_config.fic's Pages) needs Titre"}},
      {"a custom page whose text cannot be read",
       {{"txt/apropos.txt", "\xE9t\xE9"}},
       {{"fic/_website-_config.fic", config_fic({{"Pages", "contact"}, {"Logo", "logo"}})}},
       {"Warning: left out the custom page apropos: fic/apropos.fic (listed in "
        "fic/_website-_config.fic's Pages) has its text in the snippet apropos, but "
        "txt/apropos.txt "
        "is not UTF-8: save it as UTF-8"}},
      {"a programme slot whose link leads nowhere",
       {{"fic/_Grille-Lundi_8h.fic", "Reel : matin\n"}},
       {{"fic/_Grille-Lundi_8h.fic", "<absent>"}},
       {"Warning: left out the programme slot _Grille-Lundi_8h: fic/_Grille-Lundi_8h.fic, a slot "
        "of the programme grid, has Reel links that lead to fic/matin.fic, which cannot be read: "
        "No such file or directory"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    write_tree(dir / "without", changed(station(), c.without));
    // The reference is built without --keep-going, so it would stop on any fault of its own
    // instead of leaving something out.
    const RunResult fresh = build_site(dir / "without", dir / "fresh");
    ASSERT_EQ(fresh.status, 0) << fresh.err;
    // The reference must also be silent. A warning here would mean that the hand-edited station
    // has a fault, and the comparison of the two sites would prove little.
    ASSERT_EQ(fresh.err, "");

    write_tree(dir / "sb", changed(station(), c.spoiled));
    const RunResult run = build_site(dir / "sb", dir / "site", {"--keep-going"});
    // Status 3 is that of a build that finished but left something out, distinct from 0 and from
    // the 1 of a build that stopped.
    EXPECT_EQ(run.status, 3);
    EXPECT_EQ(lines_of(run.err), c.warnings);
    // The trees decide the result; the differences and the snapshots they need are worked out only
    // when the comparison fails, to say which files differ.
    EXPECT_TRUE(read_tree(dir / "site") == read_tree(dir / "fresh")) << test_support::differences(
        test_support::snapshot(dir / "fresh"), test_support::snapshot(dir / "site"));
  }
}

// A rebuild that leaves something out keeps what the site had of it: the pages of the items left
// out, and the pages that fail to render, stay as they were, and --prune removes none of them.
TEST(KeepGoing, WhatIsLeftOutKeepsItsPreviousPagesEvenWithPrune) {
  TempDir dir;
  const std::string site = dir / "site";
  write_tree(dir / "sb", station());
  ASSERT_EQ(build_site(dir / "sb", site).status, 0);
  // The pages as the complete station gives them, to compare with after the second build has run
  // over the same directory.
  const auto before = read_tree(site);

  // The evening series loses its fic, the newest episode its title, and the home page its
  // contact text; the station gets a new name, so every page that is written changes.
  write_tree(
      dir / "sb",
      changed(station(), {{"fic/soir.fic", "<absent>"},
                          {"fic/ep2.fic", "Creation : 1700000300\n"},
                          {"fic/_website-_config.fic", config_fic({{"Pages", "apropos contact"},
                                                                   {"Logo", "logo"},
                                                                   {"PrettyName", "Radio Neuve"},
                                                                   {"TexteContact", "absent"}})}}));
  // Leaving the path out of the map does not touch the copy that the first write_tree put on the
  // disk. Unless it is removed here, the series would still be found.
  fs::remove(dir / "sb/fic/soir.fic");
  const RunResult run = build_site(dir / "sb", site, {"--keep-going", "--prune"});
  EXPECT_EQ(run.status, 3);
  const auto err = lines_of(run.err);
  // Three lines for what the load left out (series, slot, episode), one for the home page whose
  // rendering failed, and one from --prune. Stops the test if the count is wrong, as the lines are
  // indexed below.
  ASSERT_EQ(err.size(), 5u) << run.err;
  EXPECT_TRUE(err[0].starts_with("Warning: left out the series soir and its episodes: ")) << err[0];
  EXPECT_TRUE(err[1].starts_with("Warning: left out the programme slot _Grille-Lundi_8h: "))
      << err[1];
  EXPECT_TRUE(err[2].starts_with("Warning: left out the episode ep2 of emission: ")) << err[2];
  // Compared in full, to hold both parts: first what to mend and in which fic, then in brackets
  // the failure as the template reported it, with its position. The position moves when index.html
  // is edited.
  EXPECT_EQ(err[3],
            "Warning: left out " + site +
                "/index.html, which keeps its previous version: fic/_website-_config.fic names "
                "the snippet absent in TexteContact, but txt/absent.txt cannot be read: No such "
                "file or directory (Function `txt_content` failed in template 'index.html': Io { "
                "source: " +
                kNotFound + ", path: \"" + dir / "sb/txt/absent.txt" +
                "\" } (line 33, column 18))");
  // The list of episodes stood in the fic that is gone, so episode/s1.html cannot be told from a
  // page that is out of date. Removing nothing at all is the way to keep it.
  EXPECT_EQ(err[4],
            "Warning: --prune removed nothing: a series left out could not be read, so the pages "
            "of its episodes are not known");
  EXPECT_EQ(run.out.find("Removed"), std::string::npos) << run.out;
  const auto after = read_tree(site);
  // Kept for different reasons: index.html failed to render, ep2 was left out by itself, and the
  // rest belongs to the series that could not be read, its feed included.
  for (const char* kept : {"index.html", "episode/ep2.html", "serie/soir.html", "episode/s1.html",
                           "episode/s2.html", "feed/soir.xml"}) {
    SCOPED_TRACE(kept);
    // Looking a page up with at() throws if it is gone, so a removed page fails the test just as a
    // changed one does.
    EXPECT_EQ(after.at(kept), before.at(kept));
  }
  // The counterpart of the loop above: a page that could be built was rewritten, with the new
  // station name in it. Without this, a build that wrote nothing would pass.
  EXPECT_NE(after.at("episode/ep1.html"), before.at("episode/ep1.html"));
  EXPECT_NE(after.at("episode/ep1.html").find("Radio Neuve"), std::string::npos);
  // The index of series was rewritten as well and no longer lists the evening series, although the
  // old page of that series is still on disk.
  EXPECT_EQ(after.at("serie/index.html").find("Le soir"), std::string::npos);

  // Once the series is only without a title, its episodes are known: --prune runs, and keeps them.
  write_file(dir / "sb/fic/soir.fic", "Episodes : s1 s2\n");
  // A page that belongs to no item, listed or left out. It gives --prune something to remove,
  // which shows that it did run this time.
  write_file(site + "/episode/gone.html", "a page no list names any more");
  const RunResult pruned = build_site(dir / "sb", site, {"--keep-going", "--prune"});
  EXPECT_EQ(pruned.status, 3) << pruned.err;
  const auto removed = lines_of(pruned.out);
  // Looks for one whole line among the output, as the run may print others too.
  EXPECT_NE(std::find(removed.begin(), removed.end(), "Removed " + site + "/episode/gone.html"),
            removed.end());
  // Only their presence is checked, since the question here is what --prune removes. The page of
  // ep2 is in the list because that episode still has no title and is again left out.
  for (const char* kept : {"serie/soir.html", "episode/s1.html", "episode/s2.html", "feed/soir.xml",
                           "episode/ep2.html"}) {
    EXPECT_TRUE(fs::is_regular_file(site + "/" + kept)) << kept;
  }
}

// What no page can do without stops a keep-going build as any other: the series index, the
// configuration, and the configuration's keys every page shows.
TEST(KeepGoing, WhatEveryPageNeedsStillStopsTheBuild) {
  struct Case {
    const char* name;
    Changes files;
    std::string first_line;  // the start of it
  };
  // For the configuration without MainColor, the marker "<absent>" is given as the value of a key
  // and makes config_fic leave the key out, as it does in the cases further up. The malformed one
  // is rejected at its first line, numbered 1.
  const Case cases[] = {
      {"no series index",
       {{"fic/_series-_index.fic", "<absent>"}},
       "Error: Io { source: " + std::string(kNotFound) +
           ", path: \"{sb}/fic/_series-_index.fic\" }"},
      {"a malformed configuration",
       {{"fic/_website-_config.fic", "PrettyName Radio\n"}},
       "Cant read _website-_config fic: MalformedFic { path: \"{sb}/fic/_website-_config.fic\", "
       "line: 1 }"},
      {"a configuration without MainColor",
       {{"fic/_website-_config.fic", config_fic({{"MainColor", "<absent>"}, {"Logo", "logo"}})}},
       // The stylesheet's lines are its own to change: the line is not compared.
       "Variable `data.config.MainColor` not found in template 'style.css' (line "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    write_tree(dir / "sb", changed(test_support::small_station(), c.files));
    const RunResult run = build_site(dir / "sb", dir / "site", {"--keep-going"});
    // Status 1 and not 3: nothing is left out here, the build stops as it would without the
    // option.
    EXPECT_EQ(run.status, 1);
    const auto err = lines_of(run.err);
    ASSERT_EQ(err.size(), 2u) << run.err;
    // Only the start is compared, so an entry can end its text where the template's line number
    // would begin.
    EXPECT_TRUE(err[0].starts_with(fill(c.first_line, {{"sb", dir / "sb"}}))) << err[0];
    // The second line has two forms: a failed load names the fic directly, a failed rendering
    // first says which file was being written.
    EXPECT_TRUE(err[1].starts_with("  fic/") || err[1].starts_with("  while writing ")) << err[1];
  }
}

// --check meets what the build would and says all of it, with the build's status, and writes
// nothing; --quiet drops the warnings but keeps the errors and the lines that name what was left
// out, both by the load and by a failed render, which are all a cron mail of status 3 says.
TEST(KeepGoing, CheckWritesNothingAndQuietKeepsErrorsAndWhatWasLeftOut) {
  TempDir dir;
  // An episode the load leaves out, a page whose render fails, and a data warning.
  write_tree(
      dir / "sb",
      changed(station(), {{"fic/s2.fic", "<absent>"},
                          {"ogg/s1.ogg", "<absent>"},
                          {"mp3/s1.mp3", "<absent>"},
                          {"fic/_website-_config.fic", config_fic({{"Pages", "apropos contact"},
                                                                   {"Logo", "logo"},
                                                                   {"TexteContact", "absent"}})}}));
  // Picks the lines that --quiet must keep, by the words they begin with. Applied to a run that is
  // not quiet, it gives the expected output of the quiet ones.
  const auto left_out_lines = [](const std::vector<std::string>& lines) {
    std::vector<std::string> kept;
    std::copy_if(lines.begin(), lines.end(), std::back_inserter(kept),
                 [](const std::string& line) { return line.starts_with("Warning: left out "); });
    return kept;
  };
  fs::remove_all(dir / "site");
  // Without --quiet, so that this run shows everything and can serve as the reference for the runs
  // below.
  const RunResult check = build_site(dir / "sb", dir / "site", {"--check"});
  EXPECT_EQ(check.status, 3);
  const auto said = lines_of(check.err);
  const auto left_out = left_out_lines(said);
  // One line from each stage: the episode dropped while loading, and the home page that fails when
  // it is rendered. That --check reports the second shows that it renders the pages and does not
  // only read the fics.
  ASSERT_EQ(left_out.size(), 2u) << check.err;
  EXPECT_TRUE(left_out[0].starts_with("Warning: left out the episode s2 of soir: ")) << left_out[0];
  EXPECT_TRUE(left_out[1].starts_with("Warning: left out " + (dir / "site") +
                                      "/index.html, which keeps its previous version: "))
      << left_out[1];
  // There must be more than those two lines. The audio of s1 was removed from the station, so at
  // least one ordinary warning has to be there for --quiet to drop.
  EXPECT_GT(said.size(), left_out.size()) << check.err;
  // The output directory itself must not be created, let alone a page in it.
  EXPECT_FALSE(fs::exists(dir / "site"));
  // One run with --check and one real build, and the option in its long and its short form.
  const std::vector<std::string> quiet_runs[] = {{"--check", "--quiet"}, {"--keep-going", "-q"}};
  for (const auto& options : quiet_runs) {
    SCOPED_TRACE(options.front() + " " + options.back());
    fs::remove_all(dir / "site");
    const RunResult run = build_site(dir / "sb", dir / "site", options);
    EXPECT_EQ(run.status, 3);
    // The kept lines must be the very ones of the first run, in the same words and order, whether
    // or not the run writes the site.
    EXPECT_EQ(lines_of(run.err), left_out) << run.err;
    // The directory exists exactly when the run was a real build; it was removed before the run,
    // so nothing older can stand in for it.
    EXPECT_EQ(fs::exists(dir / "site"), options.front() != "--check");
  }
  write_tree(dir / "sb", changed(station(), {{"fic/s2.fic", "<absent>"}}));
  // Over an existing site, --check changes no file, not even a time.
  ASSERT_EQ(build_site(dir / "sb", dir / "site", {"--keep-going"}).status, 3);
  // Taken after the build whose status was just checked, and used as the reference for every
  // --check run down to the end of the test.
  const auto site = test_support::snapshot(dir / "site");
  // A new station name would change the pages if they were written. With an unchanged station, a
  // run that did write could leave the same bytes and be harder to notice.
  write_file(dir / "sb/fic/_website-_config.fic",
             config_fic({{"PrettyName", "Autre"}, {"Logo", "logo"}}));
  const RunResult over = build_site(dir / "sb", dir / "site", {"--check"});
  EXPECT_EQ(over.status, 3) << over.err;
  // An empty text means no difference.
  EXPECT_EQ(test_support::differences(site, test_support::snapshot(dir / "site")), "");
  // Its status is the build's: 0 for a sound station, 1 when the build would stop.
  write_file(dir / "sb/fic/s2.fic", "TextePod : Aube\nCreation : 1700000100\n");
  // The one item still missing is put back, so the same command now ends with 0.
  EXPECT_EQ(build_site(dir / "sb", dir / "site", {"--check"}).status, 0);
  write_file(dir / "sb/fic/_website-_config.fic",
             config_fic({{"PrettyName", "<absent>"}, {"Logo", "logo"}}));
  // A configuration without PrettyName stops a build, and the check has to end as that build
  // would.
  const RunResult stops = build_site(dir / "sb", dir / "site", {"--check", "--quiet"});
  EXPECT_EQ(stops.status, 1);
  // The error and the line that names what to mend both survive --quiet, which silences warnings
  // only.
  EXPECT_EQ(lines_of(stops.err).size(), 2u) << stops.err;
  // Compared with the snapshot once more, after three checks with three different outcomes: 3, 0
  // and 1. None of them may have touched the site.
  EXPECT_EQ(test_support::differences(site, test_support::snapshot(dir / "site")), "");
}

}  // namespace
