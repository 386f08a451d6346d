// SPDX-License-Identifier: GPL-3.0-or-later
#include "site/programme_json.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "site/output_plan.h"

namespace site {
namespace {

using nlohmann::json;

// A `data` whose grid holds `slots` (day → hour → fic), with the series "emission", "la nuit" and
// "a/b", and the configuration `config`.
json station(json slots, json config = json::object()) {
  // The table is built day by day, so every test gets all seven keys even when `slots` names a
  // single day.
  json table = json::object();
  for (const char* day :
       {"Lundi", "Mardi", "Mercredi", "Jeudi", "Vendredi", "Samedi", "Dimanche"}) {
    // A day that `slots` leaves out becomes an empty object here, so a test states just the hours
    // it is about.
    table[day] = slots.contains(day) ? slots[day] : json::object();
  }
  json series = json::object();
  for (const char* key : {"emission", "la nuit", "a/b"}) {
    // programme_json looks only for the key in `series`, never at the record under it. "a/b" is
    // listed so that its missing link can come only from writable_key, not from an unknown series.
    series[key] = {{"filename", key}, {"fic", {{"_filename", key}}}};
  }
  return {{"config", std::move(config)},
          {"program_table", std::move(table)},
          {"series", std::move(series)}};
}

// The grid of programme.json with six empty days, Lundi's hours being `lundi`.
std::string grid_with_lundi(const std::string& lundi,
                            const std::string& off = "la programmation musicale") {
  // The days stand in byte order, the order in which nlohmann::json keeps object keys, not in week
  // order. The capitals of LUNDI and OFF keep these two markers apart from the real keys "Lundi"
  // and "off".
  std::string file =
      R"({"grid":{"Dimanche":{},"Jeudi":{},"Lundi":LUNDI,"Mardi":{},"Mercredi":{},"Samedi":{},)"
      R"("Vendredi":{}},"off":"OFF","zone":"Europe/Paris"})"
      "\n";
  // OFF is filled in before LUNDI: a title holding "OFF" would otherwise be found first, since the
  // grid comes before "off" in the file. An off text holding "LUNDI" does no harm, as the marker
  // stands ahead of it.
  file.replace(file.find("OFF"), 3, off);
  file.replace(file.find("LUNDI"), 5, lundi);
  return file;
}

TEST(ProgrammeJson, HoldsEachSlotsTitleAndSeriesPage) {
  struct Case {
    const char* name;
    // Lundi's hours as they go into program_table, keyed by the hour as text.
    json lundi;
    json config;
    // Compact JSON with sorted keys. Hours sort as text, so "10" comes before "9", and "s" before
    // "t".
    std::string expected_lundi;
    // Cases that do not set the off text expect the default, which is spelled out here so that a
    // change to kDefaultOffGridText fails the test.
    std::string expected_off = "la programmation musicale";
  };
  const Case cases[] = {
      {"no slot", json::object(), json::object(), "{}"},
      {"a series slot links its page",
       {{"8", {{"_filename", "emission"}, {"Titre", "Émission"}}}},
       json::object(),
       R"({"8":{"s":"serie/emission.html","t":"Émission"}})"},
      {"a series name is escaped as the pages link it",
       {{"22", {{"_filename", "la nuit"}, {"Titre", "Nuit"}}}},
       json::object(),
       R"({"22":{"s":"serie/la%20nuit.html","t":"Nuit"}})"},
      {"a series without a page and a slot of no series link nothing",
       {{"1", {{"_filename", "a/b"}, {"Titre", "Slash"}}},
        {"2", {{"_filename", "_Grille-Lundi_2h"}, {"Titre", "Libre"}}}},
       json::object(),
       R"({"1":{"t":"Slash"},"2":{"t":"Libre"}})"},
      {"without Titre the slot's name is its title; an empty Titre stays empty",
       {{"9", {{"_filename", "_Grille-Lundi_9h"}, {"Auteur", "Bob"}}},
        {"10", {{"_filename", "_Grille-Lundi_10h"}, {"Titre", ""}}}},
       json::object(),
       R"({"10":{"t":""},"9":{"t":"_Grille-Lundi_9h"}})"},
      {"titles are escaped as JSON, stray bytes mended",
       {{"3", {{"_filename", "x"}, {"Titre", "Été \"brûlant\" <live> \\ \n\t"}}},
        {"4", {{"_filename", "y"}, {"Titre", std::string("bad \xff byte")}}}},
       json::object(),
       "{\"3\":{\"t\":\"Été \\\"brûlant\\\" <live> \\\\ \\n\\t\"},"
       "\"4\":{\"t\":\"bad \uFFFD byte\"}}"},
      {"TexteHorsGrille, trimmed, says what an empty hour plays",
       json::object(),
       {{"TexteHorsGrille", "  du jazz en continu "}},
       "{}",
       "du jazz en continu"},
      {"an empty TexteHorsGrille keeps the default",
       json::object(),
       {{"TexteHorsGrille", ""}},
       "{}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const json data = station({{"Lundi", c.lundi}}, c.config);
    // The whole file is compared, with its final newline and the six days the case leaves empty.
    EXPECT_EQ(programme_json(data, "Europe/Paris"),
              grid_with_lundi(c.expected_lundi, c.expected_off));
  }
}

TEST(ProgrammeJson, KeepsEachDayApartAndNamesTheZone) {
  // "emission" is a listed series and gets its address, while "z" is in no series and gets a title
  // alone. The days are given out of week order, which must not show in the result.
  const json data = station({{"Dimanche", {{"23", {{"_filename", "emission"}, {"Titre", "Fin"}}}}},
                             {"Mardi", {{"0", {{"_filename", "z"}, {"Titre", "Minuit"}}}}}});
  EXPECT_EQ(programme_json(data, "Asia/Tokyo"),
            R"({"grid":{"Dimanche":{"23":{"s":"serie/emission.html","t":"Fin"}},"Jeudi":{},)"
            R"("Lundi":{},"Mardi":{"0":{"t":"Minuit"}},"Mercredi":{},"Samedi":{},"Vendredi":{}},)"
            R"("off":"la programmation musicale","zone":"Asia/Tokyo"})"
            "\n");
}

TEST(ProgrammeJson, AGridOfShapeNoneStillGivesSevenEmptyDays) {
  // With an array in place of `data` there is neither a configuration nor a table to read, so the
  // default text and the seven fixed days are all that is left.
  EXPECT_EQ(programme_json(json::array(), "Europe/Paris"), grid_with_lundi("{}"));
  // A slot that is a string fails the is_object check and is dropped with its hour; the day itself
  // stays.
  EXPECT_EQ(programme_json({{"program_table", {{"Lundi", {{"8", "not a fic"}}}}}}, "Europe/Paris"),
            grid_with_lundi("{}"));
}

TEST(ProgrammeJson, AFullGridOfLongTitlesStaysWithinTwentyKilobytes) {
  json slots = json::object();
  for (const char* day :
       {"Lundi", "Mardi", "Mercredi", "Jeudi", "Vendredi", "Samedi", "Dimanche"}) {
    for (int hour = 0; hour < 24; ++hour) {
      const std::string name = std::string("emission-") + day + "-" + std::to_string(hour);
      // An entry such as Vendredi's 17 takes 96 bytes with its comma, so the 168 slots come to
      // about 16 KB, under the limit of 20480 bytes.
      slots[day][std::to_string(hour)] = {{"_filename", name},
                                          {"Titre", "Le grand rendez-vous de " + name}};
    }
  }
  json data = station(slots);
  for (const auto& [day, hours] : slots.items()) {
    for (const auto& [hour, slot] : hours.items()) {
      // station lists three series only, so each slot's name is added here to make its link
      // appear; an empty record is enough, as only the key is looked up.
      data["series"][slot["_filename"].get<std::string>()] = json::object();
    }
  }
  const std::string bytes = programme_json(data, "Europe/Paris");
  // One link is checked before the size, because a grid that lost its links would pass the limit
  // too easily.
  EXPECT_EQ(json::parse(bytes)["grid"]["Vendredi"]["17"]["s"], "serie/emission-Vendredi-17.html");
  EXPECT_LE(bytes.size(), 20u * 1024u);
}

// The plan writes the grid beside the script, from the same `data`, and warns of its zone once.
TEST(ProgrammeJson, ThePlanWritesItBesideTheScript) {
  // The zone is one that cannot be found, which puts both the fallback and its warning to the
  // test.
  const json data = station({{"Lundi", {{"8", {{"_filename", "emission"}, {"Titre", "Matin"}}}}}},
                            {{"FuseauHoraire", "Nowhere/Zone"}});
  const SitePlan plan = plan_site(data);
  const OutputEntry* grid = nullptr;
  std::string before;
  for (std::size_t i = 0; i < plan.entries.size(); ++i) {
    if (plan.entries[i].path == "programme.json") {
      grid = &plan.entries[i];
      // The path just ahead of programme.json, to check the order in which the plan lists the two.
      before = plan.entries[i - 1].path;
    }
  }
  ASSERT_NE(grid, nullptr);
  EXPECT_EQ(grid->kind, OutputEntry::Kind::Bytes);
  EXPECT_EQ(grid->group, Group::ImagesAndScript);
  EXPECT_EQ(before, "script/main.js");
  // The unknown zone has been replaced by Europe/Paris, so the bytes equal those of a direct call
  // with that name.
  EXPECT_EQ(grid->bytes, programme_json(data, "Europe/Paris"));
  // One warning for the calendar and the on-air line.
  EXPECT_EQ(plan.warnings,
            std::vector<std::string>{
                "Warning: the configuration's FuseauHoraire \"Nowhere/Zone\" is no time zone of "
                "/usr/share/zoneinfo whose changes a calendar can write: programme.ics and the "
                "on-air line give the hours of Europe/Paris"});
}

}  // namespace
}  // namespace site
