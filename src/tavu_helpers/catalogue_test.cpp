#include "tavu_helpers/catalogue.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "support/soundbase_fixture.h"

namespace tavu {
namespace {

TEST(SplitNames, CutAtEverySingleSpace) {
  struct Case {
    const char* list;
    bool keep_empty;
    std::vector<std::string_view> names;
  };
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

class Load : public test_support::Soundbase {
 protected:
  // The smallest soundbase that loads: an index without series and a configuration.
  void write_minimal() {
    write_fic("_series-_index.fic", "PodcastsStatiques : \n");
    write_fic("_website-_config.fic", "PrettyName : Radio\n");
  }
  tl::expected<void, LoadError> load() { return catalogue_.load(sink()); }
  std::string load_error() {
    auto done = load();
    return done ? std::string("success") : error_line(done.error());
  }
  std::string io_line(const std::string& file, const char* os_part) {
    return std::string("Error: Io { source: ") + os_part + ", path: \"" + fic_file(file) + "\" }";
  }
  static constexpr const char* kNotFound =
      "Os { code: 2, kind: NotFound, message: \"No such file or directory\" }";

  DataManager catalogue_{Args{}};
  void SetUp() override {
    test_support::Soundbase::SetUp();
    catalogue_ = DataManager(args_);
  }
};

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
  EXPECT_EQ(s1.fic.at("EpisodeNumber"), "3");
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
  EXPECT_EQ(catalogue_.pages.at("p2").at("_filename"), "p1");

  ASSERT_EQ(catalogue_.program_table.size(), 7u);
  EXPECT_EQ(catalogue_.program_table.at("Lundi").at("0").at("Titre"), "Matin");
  EXPECT_EQ(catalogue_.program_table.at("Mardi").at("9").at("_filename"), "s1");
  EXPECT_TRUE(catalogue_.program_table.at("Dimanche").empty());

  const std::vector<std::pair<std::string, std::string>> by_serie = {{"s1", "1700000002"},
                                                                     {"s2", "1600000000"}};
  EXPECT_EQ(catalogue_.series_by_last_episode, by_serie);
  using T = std::tuple<std::string, std::string, std::string>;
  const std::vector<T> by_date = {T{"s1", "e1", "1700000002"}, T{"s1", "e2", "1700000001"},
                                  T{"s1", "shared", "1600000000"}, T{"s2", "shared", "1600000000"}};
  EXPECT_EQ(catalogue_.episodes_by_date, by_date);
  EXPECT_TRUE(notices_.empty());  // ext4 reports both times
}

TEST_F(Load, EmptySeriesListStillLoadsTheRest) {
  write_minimal();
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

TEST_F(Load, EmptyPagesEntryReadsTheFicNamedFic) {
  write_minimal();
  write_fic("_website-_config.fic", "Pages : about \n");
  write_fic("about.fic", "Titre : About\n");
  EXPECT_EQ(load_error(), "Error: Io { source: " + std::string(kNotFound) + ", path: \"" + root_ +
                              "/fic.fic\" }");

  std::ofstream(root_ + "/fic.fic") << "Titre : Root\n";
  DataManager again(args_);
  ASSERT_TRUE(again.load(sink()));
  EXPECT_EQ(again.pages.at("").at("Titre"), "Root");
  EXPECT_EQ(again.pages.at("").at("_filename"), "");
}

TEST_F(Load, FirstFailingReadInOrderDecides) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> files;  // over the minimal soundbase
    std::vector<std::string> removed;
    std::string error;  // the exact line the driver writes
  };
  // A slot whose link holds "%" stops the run as soon as the grid is read: every case that
  // reports something else proves the grid was not reached.
  const std::pair<std::string, std::string> stop_in_grid = {"_Grille-Lundi_0h.fic", "Reel : %\n"};
  const Case cases[] = {
      {"missing index",
       {stop_in_grid},
       {"_series-_index.fic", "_website-_config.fic"},
       io_line("_series-_index.fic", kNotFound)},
      {"malformed index",
       {{"_series-_index.fic", "PodcastsStatiques : a\nbroken\n"}},
       {},
       "Error: MalformedFic { path: \"" + fic_file("_series-_index.fic") + "\", line: 2 }"},
      {"index without series list",
       {{"_series-_index.fic", "Titre : x\n"}, stop_in_grid},
       {"_website-_config.fic"},
       "no entry found for key \"PodcastsStatiques\" in fic \"_series-_index\""},
      {"index link is not followed",
       {{"_series-_index.fic", "Reel : other\nPodcastsStatiques : \n"}},
       {},
       "success"},
      {"first missing series in list order",
       {{"_series-_index.fic", "PodcastsStatiques : ok gone1 gone2\n"},
        {"ok.fic", ""},
        stop_in_grid},
       {"_website-_config.fic"},
       io_line("gone1.fic", kNotFound)},
      {"missing episode before the configuration",
       {{"_series-_index.fic", "PodcastsStatiques : s\n"},
        {"s.fic", "Episodes : e1 nope\n"},
        {"e1.fic", ""},
        stop_in_grid},
       {"_website-_config.fic"},
       io_line("nope.fic", kNotFound)},
      {"malformed episode",
       {{"_series-_index.fic", "PodcastsStatiques : s\n"},
        {"s.fic", "Episodes : e\n"},
        {"e.fic", "x\n"}},
       {},
       "Error: MalformedFic { path: \"" + fic_file("e.fic") + "\", line: 1 }"},
      {"percent in a series link",
       {{"_series-_index.fic", "PodcastsStatiques : s\n"}, {"s.fic", "Reel : a%b\n"}},
       {"_website-_config.fic"},
       "% fond in link s"},
      {"percent in the fic an episode links to",
       {{"_series-_index.fic", "PodcastsStatiques : s\n"},
        {"s.fic", "Episodes : e\n"},
        {"e.fic", "Reel : t\n"},
        {"t.fic", "Reel : %\n"}},
       {},
       "% fond in link t"},
      {"refused episode name",
       {{"_series-_index.fic", "PodcastsStatiques : s\n"}, {"s.fic", "Episodes : ../e\n"}},
       {},
       "Error: Io { source: Custom { kind: InvalidInput, error: \"refused fic name \\\"../e\\\": "
       "a \\\"..\\\" element leads outside the fic directory\" }, path: \"" +
           fic_file("../e.fic") + "\" }"},
      {"missing configuration",
       {stop_in_grid},
       {"_website-_config.fic"},
       "Cant read _website-_config fic: Io { source: " + std::string(kNotFound) + ", path: \"" +
           fic_file("_website-_config.fic") + "\" }"},
      {"malformed configuration",
       {{"_website-_config.fic", "a : 1\nbroken\n"}},
       {},
       "Cant read _website-_config fic: MalformedFic { path: \"" +
           fic_file("_website-_config.fic") + "\", line: 2 }"},
      {"percent in the configuration link",
       {{"_website-_config.fic", "Reel : x%\n"}},
       {},
       "% fond in link _website-_config"},
      {"missing page before the grid",
       {{"_website-_config.fic", "Pages : here gone\n"}, {"here.fic", ""}, stop_in_grid},
       {},
       io_line("gone.fic", kNotFound)},
      {"percent in a slot", {stop_in_grid}, {}, "% fond in link _Grille-Lundi_0h"},
      {"percent in the fic a slot links to",
       {{"_Grille-Dimanche_23h.fic", "Reel : t\n"}, {"t.fic", "Reel : 5%\n"}},
       {},
       "% fond in link t"},
  };
  for (const auto& c : cases) {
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
    catalogue_ = DataManager(args_);
    EXPECT_EQ(load_error(), c.error);
  }
}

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
