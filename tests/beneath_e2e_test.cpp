// SPDX-License-Identifier: GPL-3.0-or-later
// Symbolic links in the soundbase, built by the drovik2 binary: a link that stays below the
// soundbase is read as the file it leads to, and no link brings a byte of another file of the
// machine into the site.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "support/files.h"
#include "support/process.h"
#include "support/station.h"

namespace {

namespace fs = std::filesystem;
using test_support::build_site;
using test_support::read_tree;
using test_support::RunResult;
using test_support::TempDir;
using test_support::write_tree;

// In every file outside the soundbase, and nowhere in it.
constexpr const char* kMarker = "MARKER-beyond-the-soundbase";

// A link at `at` (below the soundbase unless it begins with "{root}") to `target`; "{sb}" and
// "{root}" are filled in both.
struct Link {
  std::string at;
  // Stored in the link as it stands once filled in, so a relative target is resolved from the
  // directory that holds the link.
  std::string target;
};

// One build and what it must give. Files are laid over the station first and links are made
// afterwards, so a link may take the place of a file from either source.
struct Case {
  const char* name;
  std::map<std::string, std::string> files;  // over the small station, below the soundbase
  std::vector<Link> links;
  // The exit status expected of the build: 1 when the unreadable file stops it, 0 when it
  // succeeds, with or without a warning.
  int status;
  std::string err;        // exactly, "{sb}" and "{root}" filled in
  std::string page = {};  // a page of the site that holds `shown`; empty: none
  std::string shown = {};
};

// Replaces both placeholders wherever they occur. The search resumes after the inserted value, so
// text just put in is not searched again for the same key. With root "/t", "{root}/hop" becomes
// "/t/hop".
std::string fill(std::string text, const std::string& root, const std::string& sb) {
  for (const auto& [key, value] : {std::pair{"{sb}", sb}, std::pair{"{root}", root}}) {
    for (std::size_t at = 0; (at = text.find(key, at)) != std::string::npos; at += value.size()) {
      text.replace(at, std::string_view(key).size(), value);
    }
  }
  return text;
}

// Replaces the station's own fic/emission.fic in the row that needs a Texte line added to the
// series.
const std::string kSeriesFic = "Titre : Émission\nEpisodes : ep1\n";

// Builds a station with the row's files and links, runs the binary on it, then checks the status,
// the exact error text, and that the marker appears neither on standard output nor in the site.
// The soundbase is a subdirectory of the temporary directory, so that "outside" can be its
// sibling.
void run_case(const Case& c) {
  SCOPED_TRACE(c.name);
  TempDir dir;
  const std::string sb = dir / "sb";
  const std::string site = dir / "site";
  std::map<std::string, std::string> files = test_support::small_station({{"Pages", "p1"}});
  files["fic/p1.fic"] = "Titre : Page\n";
  files["txt/p1.txt"] = "<p>Page text</p>";
  // Assigning by path lets a row override a file of the small station as well as add one.
  for (const auto& [path, bytes] : c.files) {
    files[path] = bytes;
  }
  write_tree(sb, files);
  // The marker goes into a snippet and into a fic, the two kinds of file that the links stand in
  // for, so that a leak through either would carry it.
  dir.write("outside/secret.txt", std::string("<p>") + kMarker + "</p>");
  dir.write("outside/secret.fic", std::string("TextePod : ") + kMarker + "\nTexte : Vide\n");
  for (const Link& link : c.links) {
    // A location that begins with "{root}" is a full path and may lie outside the soundbase; any
    // other is taken as below it.
    const std::string at =
        link.at.starts_with("{root}") ? fill(link.at, dir.path(), sb) : sb + "/" + link.at;
    // create_symlink fails when the path exists, so the station's own file has to go first.
    // Removing a path that does not exist is no error, but a directory that still holds files
    // would make this throw.
    fs::remove(at);
    fs::create_directories(fs::path(at).parent_path());
    fs::create_symlink(fill(link.target, dir.path(), sb), at);
  }
  const RunResult run = build_site(sb, site);
  EXPECT_EQ(run.status, c.status);
  // An exact match also keeps the marker out of the error output, as no expected text contains it.
  EXPECT_EQ(run.err, fill(c.err, dir.path(), sb));
  EXPECT_EQ(run.out.find(kMarker), std::string::npos);
  // The site is searched even after a failed build, since pages written before the failure must
  // not hold the marker either.
  for (const auto& [path, bytes] : read_tree(site)) {
    EXPECT_EQ(bytes.find(kMarker), std::string::npos) << path;
  }
  if (!c.page.empty()) {
    EXPECT_NE(test_support::read_file(site + "/" + c.page).find(c.shown), std::string::npos)
        << c.page;
  }
}

TEST(SoundbaseLinks, NoLinkReadsAFileOutsideTheSoundbase) {
  // Still a template: run_case fills in {root}, and each row adds the name of the file its link
  // leads to. In the failing rows the sentence comes twice, once inside the error value and once
  // in the explanation.
  const std::string out = "it is a symbolic link leading outside the soundbase, to {root}/outside/";
  // Texte names a snippet without its directory or extension, so episodes/secret is looked up as
  // txt/episodes/secret.txt, the path at which the rows place a link.
  const std::string episode = "TextePod : Premier\nOgg : ok\nTexte : episodes/secret\n";
  // Absolute and relative targets both occur: from sb/fic, "../../outside/secret.fic" climbs out
  // of the soundbase to its sibling. In the last row the link is the directory and secret.txt an
  // ordinary file behind it, so the message speaks of a link on the way. The series' Texte is the
  // one row that ends with status 0, losing a description instead of failing the build.
  const Case cases[] = {
      {"a fic",
       {},
       {{"fic/ep1.fic", "{root}/outside/secret.fic"}},
       1,
       "Error: Io { source: Custom { kind: InvalidInput, error: \"" + out +
           "secret.fic\" }, path: \"{sb}/fic/ep1.fic\" }\n  fic/emission.fic names ep1 in "
           "Episodes, but fic/ep1.fic cannot be read: " +
           out + "secret.fic\n"},
      {"the fic a Reel link names",
       {{"fic/ep1.fic", "Reel : other\n"}},
       {{"fic/other.fic", "../../outside/secret.fic"}},
       1,
       "Error: Io { source: Custom { kind: InvalidInput, error: \"" + out +
           "secret.fic\" }, path: \"{sb}/fic/other.fic\" }\n  fic/emission.fic names ep1 in "
           "Episodes, whose Reel links lead to fic/other.fic, which cannot be read: " +
           out + "secret.fic\n"},
      {"an episode's snippet",
       {{"fic/ep1.fic", episode}},
       {{"txt/episodes/secret.txt", "{root}/outside/secret.txt"}},
       1,
       "Function `txt_content` failed in template 'episode.html': Io { source: Custom { kind: "
       "InvalidInput, error: \"" +
           out +
           "secret.txt\" }, path: \"{sb}/txt/episodes/secret.txt\" } (line 2, column 16)\n  while "
           "writing {root}/site/episode/ep1.html: fic/ep1.fic (listed in fic/emission.fic's "
           "Episodes) names the snippet episodes/secret in Texte, but txt/episodes/secret.txt "
           "cannot be read: " +
           out + "secret.txt\n"},
      {"a custom page's snippet",
       {},
       {{"txt/p1.txt", "../../outside/secret.txt"}},
       1,
       "Function `txt_content` failed in template 'page.html': Io { source: Custom { kind: "
       "InvalidInput, error: \"" +
           out +
           "secret.txt\" }, path: \"{sb}/txt/p1.txt\" } (line 6, column 36)\n  while writing "
           "{root}/site/page/p1.html: fic/p1.fic (listed in fic/_website-_config.fic's Pages) has "
           "its text in the snippet p1, but txt/p1.txt cannot be read: " +
           out + "secret.txt\n"},
      {"a series' Texte, which only costs its description",
       {{"fic/emission.fic", kSeriesFic + "Texte : series/emission\n"}},
       {{"txt/series/emission.txt", "{root}/outside/secret.txt"}},
       0,
       "Warning: txt/series/emission.txt cannot be read: " + out +
           "secret.txt: the series emission's card and feed have no description\n"},
      {"a snippet below a linked directory",
       {{"fic/ep1.fic", episode}},
       {{"txt/episodes", "{root}/outside"}},
       1,
       "Function `txt_content` failed in template 'episode.html': Io { source: Custom { kind: "
       "InvalidInput, error: \"it leads outside the soundbase through a symbolic link on its way, "
       "to {root}/outside/secret.txt\" }, path: \"{sb}/txt/episodes/secret.txt\" } (line 2, column "
       "16)\n  while writing {root}/site/episode/ep1.html: fic/ep1.fic (listed in "
       "fic/emission.fic's Episodes) names the snippet episodes/secret in Texte, but "
       "txt/episodes/secret.txt cannot be read: it leads outside the soundbase through a symbolic "
       "link on its way, to {root}/outside/secret.txt\n"},
  };
  for (const Case& c : cases) {
    run_case(c);
  }
}

TEST(SoundbaseLinks, ALinkThatStaysInsideIsReadAsItsFile) {
  const std::string episode = "TextePod : Premier\nOgg : ok\nTexte : episodes/ep1\n";
  // An empty error text means that an accepted link does not even cause a warning. Each row also
  // looks for text found only in the linked file, which shows that the link was read and not
  // skipped. The relative target kept/ep1.fic resolves from fic/, the directory of the link, to
  // fic/kept/ep1.fic.
  const Case cases[] = {
      {"an absolute link to a snippet",
       {{"fic/ep1.fic", episode}, {"txt/kept/real.txt", "<p>Kept text</p>"}},
       {{"txt/episodes/ep1.txt", "{sb}/txt/kept/real.txt"}},
       0,
       "",
       "episode/ep1.html",
       "Kept text"},
      {"a relative link to a fic",
       {{"fic/kept/ep1.fic", "TextePod : Gardé\nOgg : ok\n"}},
       {{"fic/ep1.fic", "kept/ep1.fic"}},
       0,
       "",
       "episode/ep1.html",
       "Gardé"},
      // Accepted: the bytes read are those of a file below the soundbase, and the way there shows
      // nothing of the outside but a name.
      {"a chain that leaves the soundbase and comes back",
       {{"fic/ep1.fic", episode}, {"txt/kept/real.txt", "<p>Kept text</p>"}},
       {{"txt/episodes/ep1.txt", "{root}/hop"}, {"{root}/hop", "{sb}/txt/kept/real.txt"}},
       0,
       "",
       "episode/ep1.html",
       "Kept text"},
  };
  for (const Case& c : cases) {
    run_case(c);
  }
}

}  // namespace
