// SPDX-License-Identifier: GPL-3.0-or-later
#include "tavu_helpers/program_grid.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "support/soundbase_fixture.h"

namespace tavu {
namespace {

// Checks the slot names, then reads whole grids from fics written to a test soundbase. The grid
// tests cover which reads fill an hour, which leave it empty, and the one error that stops
// everything.
TEST(SlotName, DayAndHourWithoutLeadingZero) {
  EXPECT_EQ(slot_name("Lundi", 0), "_Grille-Lundi_0h");
  EXPECT_EQ(slot_name("Mercredi", 9), "_Grille-Mercredi_9h");
  EXPECT_EQ(slot_name("Dimanche", 23), "_Grille-Dimanche_23h");
}

using ProgramGrid = test_support::Soundbase;

// Collects the hours into an ordered set, since the table itself has no order to compare; `at`
// throws if the day is absent.
std::set<std::string> hours_of(const ProgramTable& table, const std::string& day) {
  std::set<std::string> hours;
  for (const auto& entry : table.at(day)) {
    hours.insert(entry.first);
  }
  return hours;
}

TEST_F(ProgramGrid, NoSlotFicsGivesSevenEmptyDays) {
  auto table = read_program_table(args_, sink());
  ASSERT_TRUE(table);
  ASSERT_EQ(table->size(), 7u);
  for (const auto day : kDays) {
    SCOPED_TRACE(day);
    EXPECT_TRUE(table->at(std::string(day)).empty());
  }
}

TEST_F(ProgramGrid, OnlyReadableSlotsUnderTheirOwnNames) {
  write_fic("_Grille-Lundi_0h.fic", "Titre : Minuit\n");
  write_fic("_Grille-Lundi_9h.fic", "Titre : Neuf\n");
  // Neither "08h" nor the lower-case "lundi" is a name that `slot_name` produces, so hours 8 and 1
  // stay empty.
  write_fic("_Grille-Lundi_08h.fic", "Titre : never read\n");
  write_fic("_Grille-lundi_1h.fic", "Titre : never read\n");
  write_fic("_Grille-Mardi_1h.fic", "malformed\n");
  write_fic("_Grille-Mardi_2h.fic", "Reel : missing\n");
  write_fic("_Grille-Mardi_3h.fic", "Reel : serie\n");
  write_fic("_Grille-Mardi_4h.fic", "Reel : ../outside\n");
  write_fic("_Grille-Mardi_5h.fic", "Reel : loop\n");
  write_fic("loop.fic", "Reel : _Grille-Mardi_5h\n");
  write_fic("serie.fic", "Titre : La serie\nAuteur : A\n");
  // A directory in place of the fic is one more read that must leave its hour empty.
  std::filesystem::create_directories(fic_file("_Grille-Mardi_6h.fic"));

  auto table = read_program_table(args_, sink());
  ASSERT_TRUE(table);
  EXPECT_EQ(hours_of(*table, "Lundi"), (std::set<std::string>{"0", "9"}));
  EXPECT_EQ(table->at("Lundi").at("9").at("Titre"), "Neuf");
  EXPECT_EQ(hours_of(*table, "Mardi"), std::set<std::string>{"3"});
  // The link was followed: hour 3 holds the target's fic, filename included, not the slot's own.
  EXPECT_EQ(table->at("Mardi").at("3").at("_filename"), "serie");
  EXPECT_EQ(table->at("Mardi").at("3").at("Auteur"), "A");
}

TEST_F(ProgramGrid, PercentInALinkStops) {
  write_fic("_Grille-Lundi_0h.fic", "Titre : ok\n");
  // The good slot on Lundi does not save the result, as the Stop replaces the whole table.
  write_fic("_Grille-Vendredi_12h.fic", "Reel : x%\n");
  auto table = read_program_table(args_, sink());
  ASSERT_FALSE(table);
  EXPECT_EQ(table.error().message, "% fond in link _Grille-Vendredi_12h");
}

}  // namespace
}  // namespace tavu
