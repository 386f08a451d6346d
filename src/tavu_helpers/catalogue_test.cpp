// SPDX-License-Identifier: GPL-3.0-or-later
#include "tavu_helpers/catalogue.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "support/soundbase_fixture.h"
#include "tavu_helpers/site_data.h"

namespace tavu {
namespace {

TEST(SplitNames, CutAtEverySingleSpace) {
  struct Case {
    const char* list;
    bool keep_empty;
    std::vector<std::string_view> names;
  };
  // With keep_empty, a list of n spaces gives n + 1 names: "  a  b " has five spaces, hence six
  // entries, and the empty list still gives one empty name. Without it, the same list shrinks to a
  // and b. A tab or a newline separates nothing, so "a\tb\nc" stays one name.
  const Case cases[] = {
      {"a b", false, {"a", "b"}},
      {"  a  b ", false, {"a", "b"}},
      {"  a  b ", true, {"", "", "a", "", "b", ""}},
      {"", false, {}},
      {"", true, {""}},
      {" ", true, {"", ""}},
      {"a\tb\nc", false, {"a\tb\nc"}},
      {"a.b c/d", false, {"a.b", "c/d"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("\"") + c.list + (c.keep_empty ? "\" keep" : "\" drop"));
    EXPECT_EQ(split_names(c.list, c.keep_empty), c.names);
  }
}

// Base of the loading tests: a test writes its fics first, then calls load() or load_error(),
// which read them into catalogue_. A catalogue is meant to be loaded once, so a test that loads
// again builds a new DataManager.
class Load : public test_support::Soundbase {
 protected:
  // The smallest soundbase that loads: an index without series and a configuration.
  void write_minimal() {
    // The key has to be there even with nothing to list: an index without it ends the load, while
    // an empty value merely gives no series.
    write_fic("_series-_index.fic", "PodcastsStatiques : \n");
    write_fic("_website-_config.fic", "PrettyName : Radio\n");
  }
  // Runs without read-ahead and with the default options, so the first unreadable series, episode
  // or page ends the load.
  tl::expected<LoadReport, LoadFailure> load() { return catalogue_.load(sink()); }
  // Folds both outcomes into one string, so that a test expecting success shows the actual error
  // line when it fails. It performs a load itself, so it is not a way to ask about an earlier one.
  std::string load_error() {
    auto done = load();
    return done ? std::string("success") : error_line(done.error());
  }
  // Builds the line expected for an I/O error. os_part is the already formatted source, such as
  // kNotFound, and the path is the full one of the file under fic/.
  std::string io_line(const std::string& file, const char* os_part) {
    return std::string("Error: Io { source: ") + os_part + ", path: \"" + fic_file(file) + "\" }";
  }
  // Code 2 is ENOENT and the message is the system's own text for it, so the expected lines depend
  // on the platform's wording.
  static constexpr const char* kNotFound =
      "Os { code: 2, kind: NotFound, message: \"No such file or directory\" }";

  // Built from default options just so that the member exists; SetUp replaces it before a test
  // body runs.
  DataManager catalogue_{Args{}};
  void SetUp() override {
    // The base fixture goes first because DataManager keeps its own copy of the options: whatever
    // changed in args_ afterwards would not reach catalogue_.
    test_support::Soundbase::SetUp();
    catalogue_ = DataManager(args_);
  }
};

// One soundbase that brings together repeated names, double spaces, an episode shared by two
// series, and links from a series, a page and a slot. The fics "ignored" and "elsewhere" are not
// written, so following the Reel of the index or of the configuration would make the load fail.
TEST_F(Load, WholeSoundbase) {
  write_fic("_series-_index.fic", "PodcastsStatiques :  s1  s2 s1 \nReel : ignored\n");
  write_fic("s1.fic", "Titre : S1\nEpisodes : e1 e2  e1 shared\nEpisodeNumber : 42\n");
  write_fic("s2.fic", "Reel : real2\n");
  write_fic("real2.fic", "Titre : R2\nEpisodes : shared\n");
  write_fic("e1.fic", "Titre : E1\nCreation : 1700000002\n");
  write_fic("e2.fic", "Titre : E2\nCreation : 1700000001\n");
  write_fic("shared.fic", "Titre : Both\nCreation : 1600000000\n");
  write_fic("_website-_config.fic", "PrettyName : Radio\nPages : p1 p2\nReel : elsewhere\n");
  write_fic("p1.fic", "Titre : P1\n");
  write_fic("p2.fic", "Reel : p1\n");
  write_fic("_Grille-Lundi_0h.fic", "Titre : Matin\n");
  write_fic("_Grille-Mardi_9h.fic", "Reel : s1\n");
  ASSERT_EQ(load_error(), "success");

  EXPECT_EQ(catalogue_.tavu.args.soundbase_path, root_);
  ASSERT_EQ(catalogue_.series.size(), 2u);
  const Serie& s1 = catalogue_.series.at("s1");
  EXPECT_EQ(s1.filename, "s1");
  EXPECT_EQ(s1.tavu.args.soundbase_path, root_);
  EXPECT_EQ(s1.fic.at("Titre"), "S1");
  // The count replaces the 42 typed in s1.fic. The list names e1 twice, but episodes are keyed by
  // name, so e1, e2 and shared make 3.
  EXPECT_EQ(s1.fic.at("EpisodeNumber"), "3");
  // The latest Creation among the series' episodes, here e1's, kept as a string.
  EXPECT_EQ(s1.last_episode_time, "1700000002");
  EXPECT_EQ(s1.episodes.size(), 3u);
  EXPECT_EQ(s1.episodes.at("e1").at("Titre"), "E1");

  // A series that links elsewhere keeps its listed key and holds the target's record.
  const Serie& s2 = catalogue_.series.at("s2");
  EXPECT_EQ(s2.filename, "s2");
  EXPECT_EQ(s2.fic.at("_filename"), "real2");
  EXPECT_EQ(s2.fic.at("EpisodeNumber"), "1");
  EXPECT_EQ(s2.episodes.at("shared").at("Titre"), "Both");

  // Not followed: a Reel in the configuration is ordinary data.
  EXPECT_EQ(catalogue_.config.at("Reel"), "elsewhere");
  EXPECT_EQ(catalogue_.config.at("_filename"), "_website-_config");
  ASSERT_EQ(catalogue_.pages.size(), 2u);
  // The map key stays the listed name p2, while the record and its _filename come from p1, the
  // target of the link.
  EXPECT_EQ(catalogue_.pages.at("p2").at("_filename"), "p1");

  // Seven days are present although just two have a slot: a day without programme keeps an empty
  // row, as Dimanche shows below.
  ASSERT_EQ(catalogue_.program_table.size(), 7u);
  EXPECT_EQ(catalogue_.program_table.at("Lundi").at("0").at("Titre"), "Matin");
  // This slot links to a series, so the hour holds the record of s1. Hour keys carry no "h" and no
  // padding.
  EXPECT_EQ(catalogue_.program_table.at("Mardi").at("9").at("_filename"), "s1");
  EXPECT_TRUE(catalogue_.program_table.at("Dimanche").empty());

  const std::vector<std::pair<std::string, std::string>> by_serie = {{"s1", "1700000002"},
                                                                     {"s2", "1600000000"}};
  EXPECT_EQ(catalogue_.series_by_last_episode, by_serie);
  using T = std::tuple<std::string, std::string, std::string>;
  // The shared episode appears once per series that lists it. Both entries have the time
  // 1600000000, and s1 is expected ahead of s2; since series is an unordered map, the ranking has
  // to settle such ties itself rather than rely on iteration order.
  const std::vector<T> by_date = {T{"s1", "e1", "1700000002"}, T{"s1", "e2", "1700000001"},
                                  T{"s1", "shared", "1600000000"}, T{"s2", "shared", "1600000000"}};
  EXPECT_EQ(catalogue_.episodes_by_date, by_date);
  EXPECT_TRUE(notices_.empty());  // ext4 reports both times
}

TEST_F(Load, EmptySeriesListStillLoadsTheRest) {
  write_minimal();
  // Replaces the configuration that write_minimal wrote, to add a page. With no series to read,
  // the load must still go on to the pages and the grid.
  write_fic("_website-_config.fic", "PrettyName : Radio\nPages : about\n");
  write_fic("about.fic", "Titre : About\n");
  write_fic("_Grille-Samedi_23h.fic", "Titre : Nuit\n");
  ASSERT_EQ(load_error(), "success");
  EXPECT_TRUE(catalogue_.series.empty());
  EXPECT_TRUE(catalogue_.series_by_last_episode.empty());
  EXPECT_TRUE(catalogue_.episodes_by_date.empty());
  EXPECT_EQ(catalogue_.pages.size(), 1u);
  EXPECT_EQ(catalogue_.config.at("PrettyName"), "Radio");
  EXPECT_EQ(catalogue_.program_table.at("Samedi").size(), 1u);
}

// The trailing space in "about " makes split_names give two names, about and an empty one. For
// Pages the empty name is kept, and it is looked up as fic.fic beside the fic directory, not
// inside it.
TEST_F(Load, EmptyPagesEntryReadsTheFicNamedFic) {
  write_minimal();
  write_fic("_website-_config.fic", "Pages : about \n");
  write_fic("about.fic", "Titre : About\n");
  EXPECT_EQ(load_error(), "Error: Io { source: " + std::string(kNotFound) + ", path: \"" + root_ +
                              "/fic.fic\" }");

  // The stream is a temporary, closed at the end of this statement, so the file is complete before
  // the load below reads it.
  std::ofstream(root_ + "/fic.fic") << "Titre : Root\n";
  // A fresh catalogue, because the failed load above may have left part of its reads in
  // catalogue_.
  DataManager again(args_);
  ASSERT_TRUE(again.load(sink()));
  // The page is stored under the empty name that listed it, and its _filename is empty as well.
  EXPECT_EQ(again.pages.at("").at("Titre"), "Root");
  EXPECT_EQ(again.pages.at("").at("_filename"), "");
}

// Loads, one by one, soundbases that fail to: which read fails first, in the catalogue's order of
// reading, decides the error and its explanation.
class FirstFailingRead : public Load {
 protected:
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> files;  // over the minimal soundbase
    std::vector<std::string> removed;
    std::string error;        // the exact line the driver writes
    std::string explanation;  // the line after it
  };
  // Each case starts from an emptied fic directory, so no file leaks from one case into the next.
  // The order counts: the minimal soundbase, then the case's files over it, then the removals,
  // which can thus delete files that write_minimal has just made.
  void expect_first_failures(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      std::filesystem::remove_all(root_ + "/fic");
      std::filesystem::create_directories(root_ + "/fic");
      write_minimal();
      for (const auto& [file, text] : c.files) {
        write_fic(file, text);
      }
      for (const auto& file : c.removed) {
        std::filesystem::remove(fic_file(file));
      }
      // Cases share one test body, so SetUp does not run between them and the catalogue has to be
      // renewed here.
      catalogue_ = DataManager(args_);
      // Keeps the result instead of calling load_error, because the explanation is checked too and
      // a second load would be needed to get it.
      const auto done = load();
      // A case that should load gives "success" as its error and an empty explanation.
      EXPECT_EQ(done ? std::string("success") : error_line(done.error()), c.error);
      EXPECT_EQ(done ? std::string() : done.error().explanation, c.explanation);
    }
  }

  // Starts with a space because the cases append it directly to the quoted line at fault.
  static inline const std::string kLineForm =
      " is not of the form \"Key : value\", with a space on each side of the colon";
  static inline const std::string kNoFile = " cannot be read: No such file or directory";
  // A slot whose link holds "%" stops the run as soon as the grid is read: every case that
  // reports something else proves the grid was not reached.
  static inline const std::pair<std::string, std::string> kStopInGrid = {"_Grille-Lundi_0h.fic",
                                                                         "Reel : %\n"};
};

// Several cases also remove the configuration or spoil the grid, so an error about the index shows
// that the load ended before reaching them. With a byte order mark the first key is no longer
// PodcastsStatiques, so the lookup fails and the explanation names the key actually found. In the
// last case other.fic does not exist, and the load succeeds because the link is not followed.
TEST_F(FirstFailingRead, TheSeriesIndexIsReadFirst) {
  expect_first_failures({
      {"missing index",
       {kStopInGrid},
       {"_series-_index.fic", "_website-_config.fic"},
       io_line("_series-_index.fic", kNotFound),
       "fic/_series-_index.fic, the series index," + kNoFile},
      {"malformed index",
       {{"_series-_index.fic", "PodcastsStatiques : a\nbroken\n"}},
       {},
       "Error: MalformedFic { path: \"" + fic_file("_series-_index.fic") + "\", line: 2 }",
       "fic/_series-_index.fic, line 2: \"broken\"" + kLineForm},
      {"index without series list",
       {{"_series-_index.fic", "Titre : x\n"}, kStopInGrid},
       {"_website-_config.fic"},
       "no entry found for key \"PodcastsStatiques\" in fic \"_series-_index\"",
       "fic/_series-_index.fic needs PodcastsStatiques"},
      {"index whose series list follows a byte order mark",
       {{"_series-_index.fic", "\xEF\xBB\xBFPodcastsStatiques : s\n"}},
       {},
       "no entry found for key \"PodcastsStatiques\" in fic \"_series-_index\"",
       "fic/_series-_index.fic needs PodcastsStatiques; fic/_series-_index.fic begins with a byte "
       "order mark (line 1, column 1), which makes its first key \"\\u{feff}PodcastsStatiques\": "
       "save it as UTF-8 without one"},
      {"index link is not followed",
       {{"_series-_index.fic", "Reel : other\nPodcastsStatiques : \n"}},
       {},
       "success",
       ""},
  });
}

// Empty fics such as ok.fic are readable, so the load passes them and ends at gone1, not gone2. A
// failing episode ends it while its series is still being read, before episodes are counted or
// checked for Creation. When an episode links to t and t holds the "%", the error line names t,
// while the explanation also names e and the list it came from.
TEST_F(FirstFailingRead, TheSeriesAndTheirEpisodesComeNextInListOrder) {
  expect_first_failures({
      {"first missing series in list order",
       {{"_series-_index.fic", "PodcastsStatiques : ok gone1 gone2\n"},
        {"ok.fic", ""},
        kStopInGrid},
       {"_website-_config.fic"},
       io_line("gone1.fic", kNotFound),
       "fic/_series-_index.fic names gone1 in PodcastsStatiques, but fic/gone1.fic" + kNoFile},
      {"missing episode before the configuration",
       {{"_series-_index.fic", "PodcastsStatiques : s\n"},
        {"s.fic", "Episodes : e1 nope\n"},
        {"e1.fic", ""},
        kStopInGrid},
       {"_website-_config.fic"},
       io_line("nope.fic", kNotFound),
       "fic/s.fic names nope in Episodes, but fic/nope.fic" + kNoFile},
      {"malformed episode",
       {{"_series-_index.fic", "PodcastsStatiques : s\n"},
        {"s.fic", "Episodes : e\n"},
        {"e.fic", "x\n"}},
       {},
       "Error: MalformedFic { path: \"" + fic_file("e.fic") + "\", line: 1 }",
       "fic/e.fic (listed in fic/s.fic's Episodes), line 1: \"x\"" + kLineForm},
      {"percent in a series link",
       {{"_series-_index.fic", "PodcastsStatiques : s\n"}, {"s.fic", "Reel : a%b\n"}},
       {"_website-_config.fic"},
       "% fond in link s",
       "fic/s.fic (listed in fic/_series-_index.fic's PodcastsStatiques): the Reel link in "
       "fic/s.fic holds a \"%\", which no link may hold"},
      {"percent in the fic an episode links to",
       {{"_series-_index.fic", "PodcastsStatiques : s\n"},
        {"s.fic", "Episodes : e\n"},
        {"e.fic", "Reel : t\n"},
        {"t.fic", "Reel : %\n"}},
       {},
       "% fond in link t",
       "fic/e.fic (listed in fic/s.fic's Episodes): the Reel link in fic/t.fic holds a \"%\", "
       "which no link may hold"},
      {"refused episode name",
       {{"_series-_index.fic", "PodcastsStatiques : s\n"}, {"s.fic", "Episodes : ../e\n"}},
       {},
       "Error: Io { source: Custom { kind: InvalidInput, error: \"refused fic name \\\"../e\\\": "
       "a \\\"..\\\" element leads outside the fic directory\" }, path: \"" +
           fic_file("../e.fic") + "\" }",
       "fic/s.fic names ../e in Episodes, but fic/../e.fic cannot be read: refused fic name "
       "\"../e\": a \"..\" element leads outside the fic directory"},
  });
}

// An unreadable configuration gets the "Cant read" prefix because its error is a FicError; a "%"
// in its link is a Stop and passes through unchanged. That link is checked for "%" although it is
// not followed. The last case puts its broken link at Dimanche 23h with the other slots missing,
// which shows that a missing slot does not end the load.
TEST_F(FirstFailingRead, TheConfigurationThenItsPagesThenTheGrid) {
  expect_first_failures({
      {"missing configuration",
       {kStopInGrid},
       {"_website-_config.fic"},
       "Cant read _website-_config fic: Io { source: " + std::string(kNotFound) + ", path: \"" +
           fic_file("_website-_config.fic") + "\" }",
       "fic/_website-_config.fic, the site configuration," + kNoFile},
      {"malformed configuration",
       {{"_website-_config.fic", "a : 1\nbroken\n"}},
       {},
       "Cant read _website-_config fic: MalformedFic { path: \"" +
           fic_file("_website-_config.fic") + "\", line: 2 }",
       "fic/_website-_config.fic, line 2: \"broken\"" + kLineForm},
      {"percent in the configuration link",
       {{"_website-_config.fic", "Reel : x%\n"}},
       {},
       "% fond in link _website-_config",
       "fic/_website-_config.fic: the Reel link in fic/_website-_config.fic holds a \"%\", which "
       "no link may hold"},
      {"missing page before the grid",
       {{"_website-_config.fic", "Pages : here gone\n"}, {"here.fic", ""}, kStopInGrid},
       {},
       io_line("gone.fic", kNotFound),
       "fic/_website-_config.fic names gone in Pages, but fic/gone.fic" + kNoFile},
      {"percent in a slot",
       {kStopInGrid},
       {},
       "% fond in link _Grille-Lundi_0h",
       "fic/_Grille-Lundi_0h.fic: the Reel link in fic/_Grille-Lundi_0h.fic holds a \"%\", which "
       "no link may hold"},
      {"percent in the fic a slot links to",
       {{"_Grille-Dimanche_23h.fic", "Reel : t\n"}, {"t.fic", "Reel : 5%\n"}},
       {},
       "% fond in link t",
       "fic/_Grille-Dimanche_23h.fic: the Reel link in fic/t.fic holds a \"%\", which no link may "
       "hold"},
  });
}

// A soundbase of two series, two pages and a slot, for the keep-going cases to spoil.
class KeepGoing : public Load {
 protected:
  // Episode e2 is listed by both series, so spoiling it must show in both. The three Creation
  // values differ, and e1 is the latest: taking it out moves the last episode time of s from
  // 1700000003 to 1700000002.
  std::map<std::string, std::string> station() const {
    return {
        {"_series-_index.fic", "PodcastsStatiques : s t\n"},
        {"s.fic", "Titre : S\nEpisodes : e1 e2\n"},
        {"t.fic", "Titre : T\nEpisodes : e3 e2\n"},
        {"e1.fic", "TextePod : 1\nCreation : 1700000003\n"},
        {"e2.fic", "TextePod : 2\nCreation : 1700000002\n"},
        {"e3.fic", "TextePod : 3\nCreation : 1700000001\n"},
        {"_website-_config.fic", "PrettyName : Radio\nPages : p q\n"},
        {"p.fic", "Titre : P\n"},
        {"q.fic", "Titre : Q\n"},
        {"_Grille-Lundi_8h.fic", "Titre : Matin\n"},
    };
  }
  // Empties the directory first, so a fic absent from the map is really missing on disk and does
  // not linger from the previous soundbase.
  void write_station(const std::map<std::string, std::string>& files) {
    std::filesystem::remove_all(root_ + "/fic");
    std::filesystem::create_directories(root_ + "/fic");
    for (const auto& [file, text] : files) {
      write_fic(file, text);
    }
  }
  // The catalogue of the soundbase written, as `data`, each fic read without the keys `dropped`
  // names for it (a file system without birth times gives no Creation).
  tl::expected<LoadReport, LoadFailure> load_station(
      nlohmann::json& data, util::OnFailure on_unreadable,
      const std::map<std::string, std::string>& dropped = {}) {
    // Local to the call, since expect_left_out loads three times and each load needs an empty
    // catalogue.
    DataManager catalogue(args_);
    auto done = catalogue.load(
        [&](std::string_view name, bool follow_links) {
          auto fic = read_fic(args_, name, follow_links, sink());
          // Removes the key after a successful read, whether the value came from the file or was
          // supplied by the reader. A failed read is passed on untouched, as it holds no fic to
          // change.
          if (const auto key = dropped.find(std::string(name)); fic && key != dropped.end()) {
            fic->erase(key->second);
          }
          return fic;
        },
        LoadOptions{on_unreadable});
    // Done for a failed load as well, when data holds only what was read before the end; a caller
    // that expects failure should look at the result alone. The catalogue is moved from here and
    // not used again.
    data = to_data(std::move(catalogue));
    // The lists themselves, and the files' own times, differ between the soundbases compared
    // (written a second apart, or not); no page shows them. The episodes' Creation is their own.
    const auto untimed = [](nlohmann::json& fic, bool keep_creation) {
      // Without this, two soundbases written at different moments could differ in LastModified
      // alone. Creation is kept for episodes because they are ranked by it.
      fic.erase("LastModified");
      if (!keep_creation) {
        fic.erase("Creation");
      }
    };
    for (auto& [key, serie] : data["series"].items()) {
      // The spoiled list still names the item and the clean one does not, so the raw value would
      // differ even when the leaving out worked. The same holds for Pages below.
      serie["fic"].erase("Episodes");
      untimed(serie["fic"], false);
      for (auto& [name, episode] : serie["episodes"].items()) {
        untimed(episode, true);
      }
    }
    data["config"].erase("Pages");
    untimed(data["config"], false);
    for (auto& [name, page] : data["pages"].items()) {
      untimed(page, false);
    }
    for (auto& [day, hours] : data["program_table"].items()) {
      for (auto& [hour, slot] : hours.items()) {
        untimed(slot, false);
      }
    }
    return done;
  }

  // A soundbase spoiled by a list's item, and what loading it does with and without keep-going.
  struct Case {
    // Both spoiled and without are changes to station(), not whole soundbases. The left_out list
    // must not be empty, as its first entry decides what the load without keep-going should do;
    // first_why is compared with that entry's reason alone.
    const char* name;
    std::map<std::string, std::string> spoiled;  // over the station; "" removes the file
    std::map<std::string, std::string> dropped;  // keys the reader does not give
    std::map<std::string, std::string> without;  // the station as if no list named the item
    std::vector<FicPlace> left_out;
    std::string first_why;
  };
  std::map<std::string, std::string> station_with(
      const std::map<std::string, std::string>& changes) const {
    auto files = station();
    for (const auto& [file, text] : changes) {
      // Empty text stands for removal, so a case cannot use this map to write an empty fic.
      if (text.empty()) {
        files.erase(file);
      } else {
        files[file] = text;
      }
    }
    return files;
  }
  // Loads three times: the soundbase whose lists do not name the item, which sets the expected
  // data, then the spoiled one with Stop, and last the spoiled one with LeaveOut, whose data must
  // equal the first.
  void expect_left_out(const Case& c) {
    nlohmann::json expected;
    write_station(station_with(c.without));
    ASSERT_TRUE(load_station(expected, util::OnFailure::Stop));

    write_station(station_with(c.spoiled));
    nlohmann::json data;
    // Without keep-going a broken slot is an hour without programme, and the rest stops the load.
    EXPECT_EQ(!load_station(data, util::OnFailure::Stop, c.dropped),
              c.left_out.front().role != FicRole::Slot);
    const auto report = load_station(data, util::OnFailure::LeaveOut, c.dropped);
    ASSERT_TRUE(report) << report.error().explanation;
    std::vector<FicPlace> places;
    for (const LeftOut& item : report->left_out) {
      places.push_back(item.place);
    }
    EXPECT_EQ(places, c.left_out);
    // Must be an ASSERT: the lines below call front(), which is undefined on an empty vector, and
    // the EXPECT above does not stop the test.
    ASSERT_FALSE(report->left_out.empty());
    EXPECT_EQ(report->left_out.front().why, c.first_why);
    // A series that could not be read cannot tell which episodes it listed, so this flag is false
    // for it and true for the other roles.
    EXPECT_EQ(report->left_out.front().episodes_known, c.left_out.front().role != FicRole::Serie);
    // Compares text, which works because nlohmann::json sorts object keys by default; the order of
    // the unordered maps in the catalogue does not matter.
    EXPECT_EQ(data.dump(), expected.dump());
  }
};

TEST_F(KeepGoing, WhatCannotBeReadIsLeftOutAsIfNoListNamedIt) {
  // The malformed e2 gives two entries, one per series, in walk order, so the first reason speaks
  // of s. The episode without Creation is readable and is left out when its series is finished,
  // not when it is read. Losing t also loses e3, which no other series lists, while e2 remains
  // through s. For the slot, the other hours have no fic at all, and those are not reported:
  // left_out holds the malformed one alone.
  const Case cases[] = {
      {"a missing episode",
       {{"e1.fic", ""}},
       {},
       {{"s.fic", "Titre : S\nEpisodes : e2\n"}, {"e1.fic", ""}},
       {{FicRole::Episode, "e1", "", "s", ""}},
       "fic/s.fic names e1 in Episodes, but fic/e1.fic cannot be read: No such file or directory"},
      {"an episode two series list, malformed",
       {{"e2.fic", "TextePod 2\n"}},
       {},
       {{"s.fic", "Titre : S\nEpisodes : e1\n"},
        {"t.fic", "Titre : T\nEpisodes : e3\n"},
        {"e2.fic", ""}},
       {{FicRole::Episode, "e2", "", "s", ""}, {FicRole::Episode, "e2", "", "t", ""}},
       "fic/e2.fic (listed in fic/s.fic's Episodes), line 1: \"TextePod 2\" is not of the form "
       "\"Key : value\", with a space on each side of the colon"},
      {"an episode without Creation",
       {},
       {{"e3", "Creation"}},
       {{"t.fic", "Titre : T\nEpisodes : e2\n"}, {"e3.fic", ""}},
       {{FicRole::Episode, "e3", "", "t", ""}},
       "fic/e3.fic (listed in fic/t.fic's Episodes) has no Creation, and the file system gives no "
       "birth time for it: add a line \"Creation : \" followed by the time in seconds since "
       "1970"},
      {"an episode whose link holds a percent sign",
       {{"e3.fic", "Reel : 100%\n"}},
       {},
       {{"t.fic", "Titre : T\nEpisodes : e2\n"}, {"e3.fic", ""}},
       {{FicRole::Episode, "e3", "", "t", ""}},
       "fic/e3.fic (listed in fic/t.fic's Episodes): the Reel link in fic/e3.fic holds a \"%\", "
       "which no link may hold"},
      {"a missing series, with its episodes",
       {{"t.fic", ""}},
       {},
       {{"_series-_index.fic", "PodcastsStatiques : s\n"}, {"t.fic", ""}, {"e3.fic", ""}},
       {{FicRole::Serie, "t", "", "", ""}},
       "fic/_series-_index.fic names t in PodcastsStatiques, but fic/t.fic cannot be read: No "
       "such file or directory"},
      {"a missing page",
       {{"p.fic", ""}},
       {},
       {{"_website-_config.fic", "PrettyName : Radio\nPages : q\n"}, {"p.fic", ""}},
       {{FicRole::Page, "p", "", "", ""}},
       "fic/_website-_config.fic names p in Pages, but fic/p.fic cannot be read: No such file or "
       "directory"},
      {"a malformed slot",
       {{"_Grille-Lundi_8h.fic", "Matin\n"}},
       {},
       {{"_Grille-Lundi_8h.fic", ""}},
       {{FicRole::Slot, "_Grille-Lundi_8h", "", "", ""}},
       "fic/_Grille-Lundi_8h.fic, line 1: \"Matin\" is not of the form \"Key : value\", with a "
       "space on each side of the colon"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    expect_left_out(c);
  }
}

TEST_F(KeepGoing, LeavingOutCountsAndRanksAgain) {
  write_station(station());
  DataManager catalogue(args_);
  ASSERT_TRUE(catalogue.load(sink()));
  // Taking e1 out makes s count and date itself again, from 2 episodes to 1. Erasing t drops its
  // episodes with it, and e2 must survive in s, because the erasure works on one series and not on
  // the episode's name.
  catalogue.leave_out({LeftOut{{FicRole::Episode, "e1", "", "s", ""}, "", {}, true},
                       LeftOut{{FicRole::Serie, "t", "", "", ""}, "", {"e3", "e2"}, true},
                       LeftOut{{FicRole::Page, "q", "", "", ""}, "", {}, true}});
  nlohmann::json data = to_data(std::move(catalogue));
  auto files = station();
  // The same station with the three items gone from the lists. Their fics stay on disk, which
  // changes nothing since no list names them.
  files["_series-_index.fic"] = "PodcastsStatiques : s\n";
  files["s.fic"] = "Titre : S\nEpisodes : e2\n";
  files["_website-_config.fic"] = "PrettyName : Radio\nPages : p\n";
  write_station(files);
  DataManager expected(args_);
  ASSERT_TRUE(expected.load(sink()));
  const nlohmann::json without = to_data(std::move(expected));
  EXPECT_EQ(data["series"]["s"]["fic"]["EpisodeNumber"], "1");
  EXPECT_EQ(data["series"]["s"]["last_episode_time"], "1700000002");
  // Compares the rankings rather than the whole data: the files were written again in between, so
  // their own times may differ, and this test does not strip them. The rankings rest on the
  // Creation values typed in the episodes.
  EXPECT_EQ(data["episodes_by_date"], without["episodes_by_date"]);
  EXPECT_EQ(data["series_by_last_episode"], without["series_by_last_episode"]);
  EXPECT_EQ(data["pages"].size(), 1u);
}

TEST_F(Load, ReportsTheListsThatHoldAnEmptyName) {
  write_fic("_series-_index.fic", "PodcastsStatiques : a  b\n");
  write_fic("a.fic", "Episodes : x \n");
  write_fic("b.fic", "Reel : real\n");
  write_fic("real.fic", "Episodes : x\n");
  write_fic("x.fic", "Creation : 1\n");
  write_fic("_website-_config.fic", "Pages : Vide\n");
  // The path leads out of the fic directory to the fic.fic beside it, which the empty Pages name
  // reads. Without this file the load would end there.
  write_fic("../fic.fic", "Titre : Racine\n");
  const auto report = load();
  ASSERT_TRUE(report) << report.error().explanation;
  EXPECT_EQ(report->empty_names,
            (std::vector<EmptyName>{{"fic/_series-_index.fic's PodcastsStatiques", false},
                                    {"fic/a.fic's Episodes", false},
                                    {"fic/_website-_config.fic's Pages", true}}));
}

// Repeats collapse because series, episodes and pages are stored by name, a later read replacing
// the earlier one. The list " x  x " therefore gives an EpisodeNumber of 1 and a single ranked
// entry, even though a is listed twice as well.
TEST_F(Load, ListsTolerateSpacesAndRepeats) {
  write_fic("_series-_index.fic", "PodcastsStatiques :  a  a \n");
  write_fic("a.fic", "Episodes :  x  x \n");
  write_fic("x.fic", "Creation : 1\n");
  write_fic("_website-_config.fic", "Pages : p p\n");
  write_fic("p.fic", "");
  ASSERT_EQ(load_error(), "success");
  ASSERT_EQ(catalogue_.series.size(), 1u);
  EXPECT_EQ(catalogue_.series.at("a").fic.at("EpisodeNumber"), "1");
  EXPECT_EQ(catalogue_.episodes_by_date.size(), 1u);
  EXPECT_EQ(catalogue_.pages.size(), 1u);
}

}  // namespace
}  // namespace tavu
