// SPDX-License-Identifier: GPL-3.0-or-later
#include "calendar/zone.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "util/fs.h"

namespace site {
namespace {

using nlohmann::json;

// Checks the path from TZ text to calendar lines stage by stage: parse_posix_tz, tzif_footer and
// zone_name_shape alone, vtimezone_lines on parsed rules, then station_zone through a fixture that
// gathers its warnings. Tables of cases drive much of it, with no value as the expected answer for
// text that must be refused. Several tests read /usr/share/zoneinfo, so they need a system with
// zone files, and a change there to the rules of Europe/Paris would break them.
TEST(PosixTz, ReadsZonesWithAndWithoutSummerTime) {
  struct Case {
    const char* name;
    const char* text;
    std::optional<ZoneRules> rules;
  };
  // ZoneRules puts standard time first, so its onset is the text's second date. For `+1345` no
  // offset is given, so 45900 + 3600 = 49500 is expected; 2:45 is 9900 and 3:45 is 13500.
  const Case cases[] = {
      {"Paris", "CET-1CEST,M3.5.0,M10.5.0/3",
       ZoneRules{ZoneTime{"CET", 3600, ZoneChange{10, 5, 0, 3 * 3600}},
                 ZoneTime{"CEST", 7200, ZoneChange{3, 5, 0, 2 * 3600}}}},
      {"New York", "EST5EDT,M3.2.0,M11.1.0",
       ZoneRules{ZoneTime{"EST", -5 * 3600, ZoneChange{11, 1, 0, 7200}},
                 ZoneTime{"EDT", -4 * 3600, ZoneChange{3, 2, 0, 7200}}}},
      {"no summer time", "JST-9", ZoneRules{ZoneTime{"JST", 9 * 3600, std::nullopt}, std::nullopt}},
      {"bracketed names, minutes", "<+1245>-12:45<+1345>,M9.5.0/2:45,M4.1.0/3:45",
       ZoneRules{ZoneTime{"+1245", 45900, ZoneChange{4, 1, 0, 13500}},
                 ZoneTime{"+1345", 49500, ZoneChange{9, 5, 0, 9900}}}},
      {"negative time", "<-02>2<-01>,M3.5.0/-1,M10.5.0/0",
       ZoneRules{ZoneTime{"-02", -7200, ZoneChange{10, 5, 0, 0}},
                 ZoneTime{"-01", -3600, ZoneChange{3, 5, 0, -3600}}}},
      {"summer offset given", "IST-1GMT0,M10.5.0,M3.5.0/1",
       ZoneRules{ZoneTime{"IST", 3600, ZoneChange{3, 5, 0, 3600}},
                 ZoneTime{"GMT", 0, ZoneChange{10, 5, 0, 7200}}}},
      {"summer time without dates", "EST5EDT", std::nullopt},
      {"julian day", "EST5EDT,J60,J300", std::nullopt},
      {"name too short", "AB-1", std::nullopt},
      {"no offset", "CET", std::nullopt},
      {"trailing bytes", "CET-1CEST,M3.5.0,M10.5.0/3x", std::nullopt},
      {"month 13", "CET-1CEST,M13.5.0,M10.5.0", std::nullopt},
      {"week 0", "CET-1CEST,M3.0.0,M10.5.0", std::nullopt},
      {"empty", "", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(parse_posix_tz(c.text), c.rules);
  }
}

TEST(TzifFooter, ReadsTheTextAfterTheLastDataBlock) {
  const auto paris = util::read_file("/usr/share/zoneinfo/Europe/Paris");
  ASSERT_TRUE(paris);
  EXPECT_EQ(tzif_footer(*paris), "CET-1CEST,M3.5.0,M10.5.0/3");
  EXPECT_EQ(tzif_footer("TZif2...\nJST-9\n"), "JST-9");
  EXPECT_EQ(tzif_footer("TZif\0...\nJST-9\n"), std::nullopt);  // version 1 has no footer
  EXPECT_EQ(tzif_footer("TZif2...\n\n"), std::nullopt);
  // No line end closes the text, so it may be cut short and is refused.
  EXPECT_EQ(tzif_footer("TZif2 JST-9"), std::nullopt);
  EXPECT_EQ(tzif_footer("# not a zone\nJST-9\n"), std::nullopt);
}

TEST(ZoneName, AcceptsOnlyNamesBelowTheDirectory) {
  for (const char* good : {"Europe/Paris", "UTC", "Etc/GMT+5", "America/Port-au-Prince",
                           "America/Argentina/Buenos_Aires"}) {
    EXPECT_TRUE(zone_name_shape(good)) << good;
  }
  // The names reach the checks in turn: empty, a leading or trailing slash, a doubled slash, a
  // byte outside the set (dot, space, backslash), and the two copied trees.
  for (const char* bad :
       {"", "/etc/passwd", "../etc/passwd", "Europe/../../etc/passwd", "Europe/", "Europe//Paris",
        "Europe/Paris ", "zone.tab", "Europe\\Paris", "posix/Europe/Paris", "right/UTC"}) {
    EXPECT_FALSE(zone_name_shape(bad)) << bad;
  }
}

TEST(Vtimezone, WritesEachChangeAsAYearlyRule) {
  struct Case {
    const char* name;
    const char* tz;
    std::vector<std::string> lines;  // between TZID and END:VTIMEZONE
  };
  // Nuuk and Jerusalem have shifts of -1 and 1: Sunday 29 March 1970 less a day is the 28th, and
  // Thursday 26 March plus a day is the 27th.
  const Case cases[] = {
      {"Paris",
       "CET-1CEST,M3.5.0,M10.5.0/3",
       {"BEGIN:DAYLIGHT", "TZOFFSETFROM:+0100", "TZOFFSETTO:+0200", "TZNAME:CEST",
        "DTSTART:19700329T020000", "RRULE:FREQ=YEARLY;BYMONTH=3;BYDAY=-1SU", "END:DAYLIGHT",
        "BEGIN:STANDARD", "TZOFFSETFROM:+0200", "TZOFFSETTO:+0100", "TZNAME:CET",
        "DTSTART:19701025T030000", "RRULE:FREQ=YEARLY;BYMONTH=10;BYDAY=-1SU", "END:STANDARD"}},
      {"Tokyo",
       "JST-9",
       {"BEGIN:STANDARD", "TZOFFSETFROM:+0900", "TZOFFSETTO:+0900", "TZNAME:JST",
        "DTSTART:19700101T000000", "END:STANDARD"}},
      // The Saturday before the last Sunday of March, at 23:00.
      {"Nuuk",
       "<-02>2<-01>,M3.5.0/-1,M10.5.0/0",
       {"BEGIN:DAYLIGHT", "TZOFFSETFROM:-0200", "TZOFFSETTO:-0100", "TZNAME:-01",
        "DTSTART:19700328T230000",
        "RRULE:FREQ=YEARLY;BYMONTH=3;BYDAY=SA;BYMONTHDAY=-8,-7,-6,-5,-4,-3,-2", "END:DAYLIGHT",
        "BEGIN:STANDARD", "TZOFFSETFROM:-0100", "TZOFFSETTO:-0200", "TZNAME:-02",
        "DTSTART:19701025T000000", "RRULE:FREQ=YEARLY;BYMONTH=10;BYDAY=-1SU", "END:STANDARD"}},
      // The Friday after the fourth Thursday of March, at 2:00.
      {"Jerusalem",
       "IST-2IDT,M3.4.4/26,M10.5.0",
       {"BEGIN:DAYLIGHT", "TZOFFSETFROM:+0200", "TZOFFSETTO:+0300", "TZNAME:IDT",
        "DTSTART:19700327T020000",
        "RRULE:FREQ=YEARLY;BYMONTH=3;BYDAY=FR;BYMONTHDAY=23,24,25,26,27,28,29", "END:DAYLIGHT",
        "BEGIN:STANDARD", "TZOFFSETFROM:+0300", "TZOFFSETTO:+0200", "TZNAME:IST",
        "DTSTART:19701025T020000", "RRULE:FREQ=YEARLY;BYMONTH=10;BYDAY=-1SU", "END:STANDARD"}},
      {"seconds in the offset",
       "<+0545>-5:45:30",
       {"BEGIN:STANDARD", "TZOFFSETFROM:+054530", "TZOFFSETTO:+054530", "TZNAME:+0545",
        "DTSTART:19700101T000000", "END:STANDARD"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto rules = parse_posix_tz(c.tz);
    ASSERT_TRUE(rules);
    std::vector<std::string> expected{"BEGIN:VTIMEZONE", "TZID:Zone/Name"};
    expected.insert(expected.end(), c.lines.begin(), c.lines.end());
    expected.emplace_back("END:VTIMEZONE");
    EXPECT_EQ(vtimezone_lines("Zone/Name", *rules), expected);
  }
}

TEST(Vtimezone, RefusesAChangeThatCanLeaveItsMonth) {
  // The Friday after the last Thursday of October is in November when that Thursday is the 31st.
  const auto cairo = parse_posix_tz("EET-2EEST,M4.5.5/0,M10.5.4/24");
  // Shows that the text parses, so that the refusal below comes from vtimezone_lines alone.
  ASSERT_TRUE(cairo);
  // The time 24:00 is 86400 seconds, a shift of 1, so the days run from -7 + 1 = -6 to 0, and 0
  // lies past -1, the month's last day.
  EXPECT_EQ(vtimezone_lines("Africa/Cairo", *cairo), std::nullopt);
}

// Gives each test its own `warnings_`, since googletest builds a new fixture object per test;
// within a test, the calls of zone_of add to the same list.
class StationZoneTest : public ::testing::Test {
 protected:
  static json config(const char* zone) { return json{{"config", {{"FuseauHoraire", zone}}}}; }

  StationZone zone_of(const json& data, const std::string& dir = "/usr/share/zoneinfo") {
    return station_zone(data, dir, warnings_);
  }

  std::vector<std::string> warnings_;
};

TEST_F(StationZoneTest, ReadsTheNamedZoneFromTheSystem) {
  // The blanks around the name must be trimmed before it is checked, as a space is outside the
  // allowed set.
  const StationZone zone = zone_of(config(" America/New_York "));
  EXPECT_EQ(zone.name, "America/New_York");
  ASSERT_GE(zone.vtimezone.size(), 3u);
  EXPECT_EQ(zone.vtimezone[1], "TZID:America/New_York");
  // Two lines open the component and four precede DTSTART in the DAYLIGHT block, which puts its
  // RRULE at index 7.
  EXPECT_EQ(zone.vtimezone[7], "RRULE:FREQ=YEARLY;BYMONTH=3;BYDAY=2SU");
  EXPECT_TRUE(warnings_.empty());
}

TEST_F(StationZoneTest, DefaultsToParisWithoutAWord) {
  // No configuration, no key, an empty value and the default's own name must behave alike.
  for (const json& data :
       {json::object(), json{{"config", json::object()}}, config(""), config("Europe/Paris")}) {
    SCOPED_TRACE(data.dump());
    const StationZone zone = zone_of(data);
    EXPECT_EQ(zone.name, "Europe/Paris");
    EXPECT_EQ(zone.vtimezone.at(6), "DTSTART:19700329T020000");
  }
  EXPECT_TRUE(warnings_.empty());
}

TEST_F(StationZoneTest, WarnsOfAZoneItCannotWriteAndFallsBackToParis) {
  // Africa/Cairo has an acceptable name but a change that no yearly rule can hold, and "Europe" is
  // a directory; "europe/paris" relies on a file system that tells case apart.
  for (const char* bad :
       {"Mars/Olympus", "../../etc/passwd", "Europe", "zone1970.tab", "Africa/Cairo",
        "posix/Asia/Tokyo", "europe/paris", "/usr/share/zoneinfo/Europe/Paris"}) {
    SCOPED_TRACE(bad);
    // The names share one fixture, so the count of one below holds only if the list is emptied for
    // each.
    warnings_.clear();
    const StationZone zone = zone_of(config(bad));
    EXPECT_EQ(zone.name, "Europe/Paris");
    EXPECT_EQ(zone.vtimezone.at(1), "TZID:Europe/Paris");
    ASSERT_EQ(warnings_.size(), 1u);
    EXPECT_EQ(warnings_[0], std::string("Warning: the configuration's FuseauHoraire \"") + bad +
                                "\" is no time zone of /usr/share/zoneinfo whose changes a "
                                "calendar can write: programme.ics and the on-air line give the "
                                "hours of Europe/Paris");
  }
}

TEST_F(StationZoneTest, APipeIsNotWaitedOnAndAControlCharacterIsShownEscaped) {
  const std::filesystem::path dir = std::filesystem::path(::testing::TempDir()) / "pipe-zones";
  std::filesystem::create_directories(dir / "Etc");
  // mkfifo fails if the path exists, and a pipe from an earlier run may still be there.
  std::filesystem::remove(dir / "Etc/Pipe");
  ASSERT_EQ(::mkfifo((dir / "Etc/Pipe").c_str(), 0644), 0);
  // Opening a pipe that has no writer normally blocks the reader, so a read that waited would hang
  // the test here.
  EXPECT_EQ(zone_of(config("Etc/Pipe"), dir.string()).name, "Europe/Paris");
  EXPECT_EQ(zone_of(config("Europe/\x1bParis")).name, "Europe/Paris");
  ASSERT_EQ(warnings_.size(), 2u);
  EXPECT_NE(warnings_[0].find("\"Etc/Pipe\" is no time zone of " + dir.string()),
            std::string::npos);
  // The escape byte fails the name check, so no file is read; the warning must show it as text.
  EXPECT_NE(warnings_[1].find("\"Europe/\\u{1b}Paris\""), std::string::npos) << warnings_[1];
}

TEST_F(StationZoneTest, KnowsParisWhereTheSystemHasNoZones) {
  const std::filesystem::path empty = std::filesystem::path(::testing::TempDir()) / "no-zones";
  std::filesystem::create_directories(empty);
  // An empty directory makes the read of the default zone fail too, which leaves only
  // kDefaultRules.
  const StationZone fallback = zone_of(json::object(), empty.string());
  const StationZone system = zone_of(json::object());
  EXPECT_EQ(fallback.name, "Europe/Paris");
  // Equal lines tie the built-in rules to the system's: the test fails if the system's rules for
  // Paris change.
  EXPECT_EQ(fallback.vtimezone, system.vtimezone);
  EXPECT_TRUE(warnings_.empty());
}

}  // namespace
}  // namespace site
