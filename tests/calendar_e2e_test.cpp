// SPDX-License-Identifier: GPL-3.0-or-later
// The programme's calendar end to end: its file beside the programme page, the same bytes on
// every run, the station's zone, and what a real iCalendar reader makes of the weekly events.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/files.h"
#include "support/process.h"
#include "support/station.h"
#include "support/tree_snapshot.h"

namespace {

using test_support::build_site;
using test_support::count_of;
using test_support::FicKeys;
using test_support::identities;
using test_support::lines_of;
using test_support::read_file;
using test_support::run_process;
using test_support::small_station;
using test_support::TempDir;
using test_support::write_tree;

constexpr const char* kLink =
    "<p><a href=\"/programme.ics\">Ajouter la grille à mon agenda</a></p>";
constexpr const char* kDays[] = {"Lundi",    "Mardi",  "Mercredi", "Jeudi",
                                 "Vendredi", "Samedi", "Dimanche"};

// The small station with "emission" on the air from 7h to 9h every day.
std::map<std::string, std::string> morning_station(const FicKeys& config = {}) {
  auto files = small_station(config);
  for (const char* day : kDays) {
    for (const char* hour : {"7", "8"}) {
      files[std::string("fic/_Grille-") + day + "_" + hour + "h.fic"] = "Reel : emission\n";
    }
  }
  return files;
}

std::vector<std::string> warnings_in(const std::string& err) {
  std::vector<std::string> found;
  for (const std::string& line : lines_of(err)) {
    if (line.starts_with("Warning: the configuration's FuseauHoraire")) {
      found.push_back(line);
    }
  }
  return found;
}

TEST(Calendar, IsWrittenBesideTheProgrammePageWithTheSameBytesOnEveryRun) {
  TempDir dir;
  write_tree(dir / "sb", morning_station());
  ASSERT_EQ(build_site(dir / "sb", dir / "site").status, 0);
  const std::string first = read_file(dir / "site/programme.ics");
  EXPECT_EQ(count_of(first, "BEGIN:VEVENT"), 7u);
  EXPECT_NE(first.find("DTSTART;TZID=Europe/Paris:20240101T070000\r\n"
                       "DTEND;TZID=Europe/Paris:20240101T090000\r\n"),
            std::string::npos);
  EXPECT_EQ(count_of(read_file(dir / "site/programme.html"), kLink), 1u);

  // A rebuild, pruning or not, leaves the file as it was, inode and time included.
  const auto before = identities(dir / "site").at("programme.ics");
  for (const std::vector<std::string>& extra :
       {std::vector<std::string>{}, std::vector<std::string>{"--prune"}}) {
    ASSERT_EQ(build_site(dir / "sb", dir / "site", extra).status, 0);
    EXPECT_EQ(identities(dir / "site").at("programme.ics"), before);
  }
  ASSERT_EQ(build_site(dir / "sb", dir / "other").status, 0);
  EXPECT_EQ(read_file(dir / "other/programme.ics"), first);
}

TEST(Calendar, AGridWithoutSlotsIsACalendarWithoutEventsAndStillLinked) {
  TempDir dir;
  write_tree(dir / "sb", small_station());
  ASSERT_EQ(build_site(dir / "sb", dir / "site").status, 0);
  const std::string ics = read_file(dir / "site/programme.ics");
  EXPECT_TRUE(ics.starts_with("BEGIN:VCALENDAR\r\nVERSION:2.0\r\n"));
  EXPECT_TRUE(ics.ends_with("END:VTIMEZONE\r\nEND:VCALENDAR\r\n"));
  EXPECT_EQ(count_of(ics, "BEGIN:VEVENT"), 0u);
  EXPECT_EQ(count_of(read_file(dir / "site/programme.html"), kLink), 1u);
}

TEST(Calendar, TheConfiguredZoneOrOneWarningAndParis) {
  struct Case {
    const char* zone;
    const char* tzid;
    std::size_t warnings;
  };
  const Case cases[] = {
      {"<absent>", "Europe/Paris", 0},
      {"America/New_York", "America/New_York", 0},
      {"Mars/Olympus", "Europe/Paris", 1},
      {"../../../etc/passwd", "Europe/Paris", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.zone);
    TempDir dir;
    write_tree(dir / "sb", morning_station({{"FuseauHoraire", c.zone}}));
    const auto run = build_site(dir / "sb", dir / "site");
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string ics = read_file(dir / "site/programme.ics");
    EXPECT_EQ(count_of(ics, std::string("TZID:") + c.tzid + "\r\n"), 1u);
    EXPECT_EQ(count_of(ics, std::string("DTSTART;TZID=") + c.tzid + ":"), 7u);
    const auto warnings = warnings_in(run.err);
    ASSERT_EQ(warnings.size(), c.warnings);
    if (c.warnings == 1) {
      EXPECT_EQ(warnings[0], std::string("Warning: the configuration's FuseauHoraire \"") + c.zone +
                                 "\" is no time zone of /usr/share/zoneinfo whose changes a "
                                 "calendar can write: programme.ics and the on-air line give "
                                 "the hours of Europe/Paris");
    }
  }
}

// The week's mornings as an iCalendar reader (icalendar and dateutil, tests/calendar_check.py)
// expands them with the file's own VTIMEZONE: 7:00 to 9:00 local time every day, whatever the
// offset, in weeks where the zone changes it.
TEST(Calendar, AReaderFindsTheGridsHoursInTheStationsZoneAcrossAChangeOfTime) {
  const std::string python = "/usr/bin/python3";
  if (run_process({python, "-c", "import icalendar, dateutil"}).status != 0) {
    GTEST_SKIP() << "no icalendar and dateutil for " << python
                 << " (tools/install-deps.sh --clients)";
  }
  struct Case {
    const char* zone;
    const char* monday;  // of a week in which the zone changes its offset
  };
  const Case cases[] = {
      {"Europe/Paris", "2025-03-24"},         // Sunday 30 at 2:00
      {"Europe/Paris", "2025-10-20"},         // Sunday 26 at 3:00
      {"America/Nuuk", "2025-03-24"},         // Saturday 29 at 23:00
      {"Asia/Jerusalem", "2025-03-24"},       // Friday 28 at 2:00
      {"America/Santiago", "2025-04-07"},     // Sunday 6 at 0:00 (a Saturday's 24:00)
      {"Australia/Lord_Howe", "2025-03-31"},  // half an hour, Sunday 6 April
      {"Asia/Tokyo", "2025-03-24"},           // none
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.zone) + " " + c.monday);
    TempDir dir;
    write_tree(dir / "sb", morning_station({{"FuseauHoraire", c.zone}}));
    ASSERT_EQ(build_site(dir / "sb", dir / "site").status, 0);
    const auto check =
        run_process({python, std::string(DROVIK_SOURCE_DIR) + "/tests/calendar_check.py",
                     dir / "site/programme.ics", c.zone, "7", "9", c.monday});
    EXPECT_EQ(check.status, 0) << check.out << check.err;
  }
}

}  // namespace
