// SPDX-License-Identifier: GPL-3.0-or-later
#include "tavu_helpers/site_data.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tavu {
namespace {

using nlohmann::json;

// Checks how the options, a fic, a series and the whole catalogue turn into JSON: key order, exact
// shape, leaves that are strings, and the same result from the copying and the moving to_data. The
// tests on a whole catalogue start from small_catalogue, which fills each part of it with at least
// one entry. keys_of lists keys in the order the object iterates them, so a comparison of its
// result checks order as well as content.
std::vector<std::string> keys_of(const json& object) {
  std::vector<std::string> keys;
  for (const auto& item : object.items()) {
    keys.push_back(item.key());
  }
  return keys;
}

TEST(SiteData, ObjectsPresentKeysInByteOrder) {
  // Given out of order on purpose. By bytes "C" (0x43) comes before "a" (0x61), "a" before the
  // longer "ab", and the accented letter, whose first byte is 0xC3, after all ASCII.
  const Fic fic = {{"b", "1"}, {"a", "2"}, {"C", "3"}, {"\xC3\xA9", "4"}, {"ab", "5"}};
  const json value = fic_to_value(fic);
  EXPECT_EQ(keys_of(value), (std::vector<std::string>{"C", "a", "ab", "b", "\xC3\xA9"}));
  EXPECT_EQ(value.dump(), R"({"C":"3","a":"2","ab":"5","b":"1","é":"4"})");
}

TEST(SiteData, ArgsAsSevenStrings) {
  Args args;
  // The five options not set here must still appear with their defaults, an empty one as an empty
  // string rather than a missing key.
  args.soundbase_path = "sb";
  args.output = "out/";
  const json value = args_to_value(args);
  EXPECT_EQ(value.dump(),
            R"({"output":"out/","player_url":"/player/","prg_name":"Programme-Defaut",)"
            R"("soundbase_path":"sb","soundbase_prefix":"","static_dir":"static",)"
            R"("website_prefix":""})");
}

DataManager small_catalogue() {
  Args args;
  args.soundbase_path = "sb";
  args.output = "site";
  args.website_prefix = "/w";
  DataManager catalogue(args);
  // The series carries its own copy of the options, so they show up twice in the converted value.
  // Its episodes start empty and are filled on the next line.
  Serie serie{catalogue.tavu, "s", {{"_filename", "s"}, {"EpisodeNumber", "1"}}, {}, "17"};
  serie.episodes["e"] = {{"_filename", "e"}, {"Creation", "17"}};
  catalogue.series.emplace("s", std::move(serie));
  catalogue.series_by_last_episode = {{"s", "17"}};
  catalogue.episodes_by_date = {{"s", "e", "17"}};
  catalogue.pages["p"] = {{"_filename", "p"}};
  catalogue.config = {{"PrettyName", "Radio"}, {"LastSeriesInHome", "3"}};
  for (const auto day : kDays) {
    // Indexing alone creates the day, so a day without programmes converts to an empty object
    // instead of being absent.
    catalogue.program_table[std::string(day)];
  }
  catalogue.program_table["Lundi"]["8"] = {{"Titre", "Matin"}};
  return catalogue;
}

TEST(SiteData, WholeShape) {
  const json args =
      R"({"output":"site","player_url":"/player/","prg_name":"Programme-Defaut",
          "soundbase_path":"sb","soundbase_prefix":"","static_dir":"static",
          "website_prefix":"/w"})"_json;
  json want = R"({
    "config": {"LastSeriesInHome": "3", "PrettyName": "Radio"},
    "episodes_by_date": [["s", "e", "17"]],
    "pages": {"p": {"_filename": "p"}},
    "program_table": {"Dimanche": {}, "Jeudi": {}, "Lundi": {"8": {"Titre": "Matin"}},
                      "Mardi": {}, "Mercredi": {}, "Samedi": {}, "Vendredi": {}},
    "series": {"s": {"episodes": {"e": {"Creation": "17", "_filename": "e"}},
                     "fic": {"EpisodeNumber": "1", "_filename": "s"},
                     "filename": "s", "last_episode_time": "17", "tavu": {}}},
    "series_by_last_episode": [["s", "17"]],
    "tavu": {}
  })"_json;
  // The same options are expected at the top and inside the series, matching how small_catalogue
  // builds it.
  want["tavu"]["args"] = args;
  want["series"]["s"]["tavu"]["args"] = args;
  const DataManager catalogue = small_catalogue();
  const json data = to_data(catalogue);
  EXPECT_EQ(data, want);
  EXPECT_EQ(data.dump(), want.dump());  // the same text: the same key order
  // Compared with a written-out list because `want` is the same JSON type and would share whatever
  // key order that type gives.
  EXPECT_EQ(keys_of(data),
            (std::vector<std::string>{"config", "episodes_by_date", "pages", "program_table",
                                      "series", "series_by_last_episode", "tavu"}));
  EXPECT_EQ(serie_to_value(catalogue.series.at("s")), want["series"]["s"]);
}

TEST(SiteData, MovingConversionGivesTheSameValue) {
  DataManager catalogue = small_catalogue();
  for (const char* name : {"b", "a", "C", "\xC3\xA9"}) {
    // Indexing creates the series; its options stay at their defaults, unlike those of "s".
    Serie& serie = catalogue.series[name];
    serie.filename = name;
    serie.fic = {{"_filename", name}, {"Titre", std::string("T ") + name}};
    for (int i = 0; i < 4; ++i) {
      const std::string episode = std::string(name) + "-" + std::to_string(i);
      // Creation runs from 100 to 103 in each series, which is why 103 is recorded below as the
      // time of its last episode.
      serie.episodes[episode] = {{"_filename", episode}, {"Creation", std::to_string(100 + i)}};
      catalogue.episodes_by_date.emplace_back(name, episode, std::to_string(100 + i));
    }
    catalogue.series_by_last_episode.emplace_back(name, "103");
  }
  catalogue.pages["q"] = {{"_filename", "q"}, {"Titre", "Q"}};
  catalogue.program_table["Mardi"]["23"] = {{"Auteur", "A"}};
  // The copy has to come first, since the moving conversion leaves nothing to copy.
  const json copied = to_data(catalogue);
  const json moved = to_data(std::move(catalogue));
  EXPECT_EQ(moved.dump(), copied.dump());
  EXPECT_TRUE(catalogue.series.empty());  // NOLINT(bugprone-use-after-move): emptied on purpose
  EXPECT_TRUE(catalogue.pages.empty());
}

// Walks objects and arrays down to their leaves, building a path for the failure message. Array
// items use their index as key, as in "/episodes_by_date/0/2". An empty object or array has no
// leaf and passes.
void expect_string_leaves(const json& value, const std::string& where) {
  if (value.is_object() || value.is_array()) {
    for (const auto& item : value.items()) {
      expect_string_leaves(item.value(), where + "/" + item.key());
    }
    return;
  }
  EXPECT_TRUE(value.is_string()) << where << " is " << value.type_name();
}

TEST(SiteData, EveryLeafIsAString) {
  expect_string_leaves(to_data(small_catalogue()), "");
}

}  // namespace
}  // namespace tavu
