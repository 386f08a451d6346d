// SPDX-License-Identifier: GPL-3.0-or-later
#include "tavu_helpers/fault.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "support/soundbase_fixture.h"

namespace tavu {
namespace {

// Pins the fault sentences word for word. The fixture writes the fics of one case into an emptied
// directory, makes a real read fail there and hands its error to read_fault, so the reader's
// messages and the way they are sorted are tested together. The files have to stay in place until
// read_fault returns, since it reads a malformed or wrongly encoded fic again. missing_key_fault
// works from its arguments alone and is tested without the fixture.
class Fault : public test_support::Soundbase {
 protected:
  // The fic files of a soundbase, the fic to read there and the fault its reading gives.
  struct Case {
    const char* name;
    // File name, with its ".fic", to the exact bytes written; an empty map makes the read fail for
    // want of a file.
    std::map<std::string, std::string> files;
    FicPlace place;
    std::string expected;
  };
  // Reads `c.place` on a soundbase of only `c.files`, which has to fail as `c.expected` says.
  void expect_read_fault(const Case& c) {
    // The cases of one test share root_, so a fic left by an earlier case, such as ep2.fic, could
    // make a read succeed that has to fail.
    std::filesystem::remove_all(root_ + "/fic");
    std::filesystem::create_directories(root_ + "/fic");
    for (const auto& [file, text] : c.files) {
      write_fic(file, text);
    }
    // Links have to be followed, or the cases with a Reel line would not reach the missing or
    // malformed target.
    const auto read = read_fic(args_, c.place.name, /*follow_links=*/true, sink());
    // Guards read.error() below. A failure here leaves only this helper, so the loop in the test
    // still goes on to the next case.
    ASSERT_FALSE(read);
    EXPECT_EQ(read_fault(c.place, read.error(), args_), c.expected);
  }
};

// Each fault as the reader meets it, on a soundbase holding only the files of the case.
TEST_F(Fault, ReadFaultsNameTheFicTheListThatNamesItAndWhatIsWrong) {
  // The values are, in order, role, name, file, serie and serie_file; the empty third one says
  // that the keys were read under the listed name.
  const FicPlace episode{FicRole::Episode, "ep2", "", "s", ""};
  const FicPlace serie{FicRole::Serie, "s", "", "", ""};
  const Case cases[] = {
      {"a missing episode",
       {},
       episode,
       "fic/s.fic names ep2 in Episodes, but fic/ep2.fic cannot be read: No such file or "
       "directory"},
      {"an episode of a series that is a link",
       {},
       {FicRole::Episode, "ep2", "", "s", "real"},
       "fic/real.fic names ep2 in Episodes, but fic/ep2.fic cannot be read: No such file or "
       "directory"},
      {"a link to a missing fic",
       {{"ep2.fic", "Reel : gone\n"}},
       episode,
       "fic/s.fic names ep2 in Episodes, whose Reel links lead to fic/gone.fic, which cannot be "
       "read: No such file or directory"},
      {"a malformed line after an empty one",
       {{"ep2.fic", "TextePod : A\n\nTitre: B\n"}},
       episode,
       "fic/ep2.fic (listed in fic/s.fic's Episodes), line 3: \"Titre: B\" is not of the form "
       "\"Key : value\", with a space on each side of the colon"},
      {"a malformed line in a linked fic",
       {{"ep2.fic", "Reel : real\n"}, {"real.fic", "Titre\n"}},
       episode,
       "fic/real.fic (reached through the Reel links of fic/ep2.fic (listed in fic/s.fic's "
       "Episodes)), line 1: \"Titre\" is not of the form \"Key : value\", with a space on each "
       "side of the colon"},
      {"a malformed first line after a byte order mark",
       {{"s.fic", "\xEF\xBB\xBFTitre: B\r\nEpisodes : e\r\n"}},
       serie,
       "fic/s.fic (listed in fic/_series-_index.fic's PodcastsStatiques), line 1: \"Titre: B\" "
       "is not of the form \"Key : value\", with a space on each side of the colon; fic/s.fic "
       "begins with a byte order mark (line 1, column 1): save it as UTF-8 without one"},
      {"a Latin-1 byte",
       {{"s.fic", "Titre : \xC3\xA9t\xC3\xA9\nAuteur : Caf\xE9\n"}},
       serie,
       "fic/s.fic (listed in fic/_series-_index.fic's PodcastsStatiques) holds a byte that is not "
       "UTF-8, 0xE9, at line 2, column 13: save it as UTF-8"},
      {"a link holding a percent sign",
       {{"p.fic", "Reel : a%b\n"}},
       {FicRole::Page, "p", "", "", ""},
       "fic/p.fic (listed in fic/_website-_config.fic's Pages): the Reel link in fic/p.fic holds a "
       "\"%\", which no link may hold"},
      {"a missing configuration",
       {},
       {FicRole::Config, "_website-_config", "", "", ""},
       "fic/_website-_config.fic, the site configuration, cannot be read: No such file or "
       "directory"},
      {"an empty page name",
       {},
       {FicRole::Page, "", "", "", ""},
       "fic/_website-_config.fic's Pages holds an empty name (an empty value, a double space, or a "
       "space at its start or end), which is read as the fic fic.fic, and fic.fic cannot be read: "
       "No such file or directory"},
      {"a slot linking to a missing fic",
       {{"_Grille-Lundi_8h.fic", "Reel : absent\n"}},
       {FicRole::Slot, "_Grille-Lundi_8h", "", "", ""},
       "fic/_Grille-Lundi_8h.fic, a slot of the programme grid, has Reel links that lead to "
       "fic/absent.fic, which cannot be read: No such file or directory"},
  };
  for (const Case& c : cases) {
    // Puts the case's name into any failure message, as the checks are in a helper that all cases
    // share.
    SCOPED_TRACE(c.name);
    expect_read_fault(c);
  }
}

TEST(MissingKeyFault, NamesTheKeyAndWhatAByteOrderMarkMadeOfTheFirstKey) {
  // Listed as ep1 but read from real, so the sentence has to give both files, the target first.
  const FicPlace linked{FicRole::Episode, "ep1", "real", "s", ""};
  EXPECT_EQ(missing_key_fault(linked, "TextePod", "", "the tile of "),
            "the tile of fic/real.fic (the Reel link of fic/ep1.fic, listed in fic/s.fic's "
            "Episodes) needs TextePod");
  const FicPlace config{FicRole::Config, "_website-_config", "", "", ""};
  // The mark's last escape can stand right before "PrettyName" only because P is no hex digit; a
  // key starting with A to F would be taken into the escape and need a separate literal.
  EXPECT_EQ(missing_key_fault(config, "PrettyName", "\xEF\xBB\xBFPrettyName"),
            "fic/_website-_config.fic needs PrettyName; fic/_website-_config.fic begins with a "
            "byte order mark (line 1, column 1), which makes its first key "
            "\"\\u{feff}PrettyName\": save it as UTF-8 without one");
}

}  // namespace
}  // namespace tavu
