// SPDX-License-Identifier: GPL-3.0-or-later
#include "calendar/programme_calendar.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace site {
namespace {

using nlohmann::json;

// Checks the calendar writer by building small weekly grids, rendering them and comparing the
// result with hand-written text. Most grid tests go through one path: the slot and station
// builders make the data, programme_calendar writes the file, and a small reader unfolds it and
// reduces each event to one joined string. Tests of the UIDs, the folding and the whole file look
// at the raw bytes or at parts of those strings instead. The escaping and folding functions are
// also tested on their own with tables of inputs.
StationZone paris() {
  return StationZone{"Europe/Paris", {"BEGIN:VTIMEZONE", "TZID:Europe/Paris", "END:VTIMEZONE"}};
}

// A null `titre` leaves the key out altogether, which makes the title fall back to `_filename`; an
// empty string would still count as a title.
json slot(const std::string& filename, const char* titre = nullptr) {
  json s{{"_filename", filename}, {"Creation", "0"}};
  if (titre != nullptr) {
    s["Titre"] = titre;
  }
  return s;
}

// Both keys of `series` exist so that linking can be told apart: "matinale" is expected to get a
// page address, "a/b" is a known series that is expected to get none. The prefix "/radio" shows up
// in the address between the origin and the page's path.
json station(json table) {
  return json{{"program_table", std::move(table)},
              {"series", {{"matinale", json::object()}, {"a/b", json::object()}}},
              {"tavu", {{"args", {{"website_prefix", "/radio"}}}}}};
}

// The events of `ics`, unfolded, each as its lines but BEGIN, END and DTSTAMP, joined by "|".
std::vector<std::string> events(const std::string& ics) {
  std::string unfolded;
  for (std::size_t i = 0; i < ics.size(); ++i) {
    // A fold is three octets: two are skipped here and the third by the loop's own step. Near the
    // end `compare` sees fewer than three characters, so a final CR LF never matches and is kept.
    if (ics.compare(i, 3, "\r\n ") == 0) {
      i += 2;
    } else {
      unfolded += ics[i];
    }
  }
  std::vector<std::string> out;
  std::string current;
  bool inside = false;
  // Only text closed by CR LF counts as a line, so an event whose END line lacks it is not
  // collected.
  for (std::size_t at = 0, end; (end = unfolded.find("\r\n", at)) != std::string::npos;
       at = end + 2) {
    const std::string line = unfolded.substr(at, end - at);
    if (line == "BEGIN:VEVENT") {
      inside = true;
      current.clear();
    } else if (line == "END:VEVENT") {
      inside = false;
      out.push_back(current);
    } else if (inside && line.rfind("DTSTAMP:", 0) != 0) {
      current += current.empty() ? "" : "|";
      current += line;
    }
  }
  return out;
}

// Thirteen characters long, which is why the UID test cuts at 13 to get the hash and the host
// alone.
constexpr const char* kMatinaleUid = "UID:lundi-7h-";

// The LF bytes of `text` that no CR comes before.
std::size_t lone_line_feeds(const std::string& text) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // The test for index 0 must come before the look at the previous byte.
    n += text[i] == '\n' && (i == 0 || text[i - 1] != '\r') ? 1 : 0;
  }
  return n;
}

// One grid and the events it must give. `table` becomes `program_table` as it is, and an empty
// `events` means that the grid must give none.
struct GridCase {
  const char* name;
  json table;
  std::optional<std::string> origin;
  std::vector<std::string> events;  // with UIDs cut after the hour
};

// Renders the case's grid and compares all its events, in order. A failed ASSERT leaves this
// helper only, so the remaining cases of the table still run.
void expect_events(const GridCase& c) {
  SCOPED_TRACE(c.name);
  std::vector<std::string> got = events(programme_calendar(station(c.table), paris(), c.origin));
  for (std::string& e : got) {
    // The UID's hash is checked on its own; here only its day and hour.
    const std::size_t hour_end = e.find("h-");
    // The UID is the first line kept of an event, so the first "|" ends it.
    const std::size_t uid_end = e.find('|');
    ASSERT_NE(hour_end, std::string::npos);
    // Keeps the "h" and removes the rest of the UID: "UID:lundi-7h-", 16 hash digits and "@host"
    // become "UID:lundi-7h".
    e.erase(hour_end + 1, uid_end - hour_end - 1);
  }
  EXPECT_EQ(got, c.events);
}

// A std::string and not a literal, so that the expected texts can be joined to it with "+".
const std::string rr = "|RRULE:FREQ=WEEKLY|";

// A run grows only while the next hour follows directly and both title and series match. At 7h and
// 9h the first run ends at 8, so the 9h slot starts another. For the Sunday run the end hour is
// 24: day 7 + 24 / 24 = 8 and 24 % 24 = 0 give 20240108T000000. Monday's event comes before
// Sunday's there because the writer walks its own list of days, whatever order the grid is given
// in.
TEST(ProgrammeCalendar, MakesOneWeeklyEventPerRunOfAProgramme) {
  const GridCase cases[] = {
      {"one run of two hours",
       {{"Lundi",
         {{"7", slot("matinale", "La Matinale")}, {"8", slot("matinale", "La Matinale")}}}},
       std::nullopt,
       {"UID:lundi-7h|DTSTART;TZID=Europe/Paris:20240101T070000|"
        "DTEND;TZID=Europe/Paris:20240101T090000" +
        rr + "SUMMARY:La Matinale"}},
      {"a run split by another programme",
       {{"Mardi",
         {{"7", slot("matinale", "La Matinale")},
          {"8", slot("jazz", "Jazz")},
          {"9", slot("matinale", "La Matinale")}}}},
       std::nullopt,
       {"UID:mardi-7h|DTSTART;TZID=Europe/Paris:20240102T070000|"
        "DTEND;TZID=Europe/Paris:20240102T080000" +
            rr + "SUMMARY:La Matinale",
        "UID:mardi-8h|DTSTART;TZID=Europe/Paris:20240102T080000|"
        "DTEND;TZID=Europe/Paris:20240102T090000" +
            rr + "SUMMARY:Jazz",
        "UID:mardi-9h|DTSTART;TZID=Europe/Paris:20240102T090000|"
        "DTEND;TZID=Europe/Paris:20240102T100000" +
            rr + "SUMMARY:La Matinale"}},
      {"a gap splits a run",
       {{"Jeudi", {{"7", slot("jazz", "Jazz")}, {"9", slot("jazz", "Jazz")}}}},
       std::nullopt,
       {"UID:jeudi-7h|DTSTART;TZID=Europe/Paris:20240104T070000|"
        "DTEND;TZID=Europe/Paris:20240104T080000" +
            rr + "SUMMARY:Jazz",
        "UID:jeudi-9h|DTSTART;TZID=Europe/Paris:20240104T090000|"
        "DTEND;TZID=Europe/Paris:20240104T100000" +
            rr + "SUMMARY:Jazz"}},
      {"slots of their own with one title are one programme",
       {{"Lundi",
         {{"7", slot("_Grille-Lundi_7h", "La Matinale")},
          {"8", slot("_Grille-Lundi_8h", "La Matinale")}}}},
       std::nullopt,
       {"UID:lundi-7h|DTSTART;TZID=Europe/Paris:20240101T070000|"
        "DTEND;TZID=Europe/Paris:20240101T090000" +
        rr + "SUMMARY:La Matinale"}},
      {"the same title of a series and of a slot of its own is two programmes",
       {{"Jeudi", {{"7", slot("matinale", "Jazz")}, {"8", slot("_Grille-Jeudi_8h", "Jazz")}}}},
       std::nullopt,
       {"UID:jeudi-7h|DTSTART;TZID=Europe/Paris:20240104T070000|"
        "DTEND;TZID=Europe/Paris:20240104T080000" +
            rr + "SUMMARY:Jazz",
        "UID:jeudi-8h|DTSTART;TZID=Europe/Paris:20240104T080000|"
        "DTEND;TZID=Europe/Paris:20240104T090000" +
            rr + "SUMMARY:Jazz"}},
      {"a programme ending at 23h ends at midnight and never runs into the next day",
       {{"Dimanche", {{"22", slot("nuit", "Nuit")}, {"23", slot("nuit", "Nuit")}}},
        {"Lundi", {{"0", slot("nuit", "Nuit")}}}},
       std::nullopt,
       {"UID:lundi-0h|DTSTART;TZID=Europe/Paris:20240101T000000|"
        "DTEND;TZID=Europe/Paris:20240101T010000" +
            rr + "SUMMARY:Nuit",
        "UID:dimanche-22h|DTSTART;TZID=Europe/Paris:20240107T220000|"
        "DTEND;TZID=Europe/Paris:20240108T000000" +
            rr + "SUMMARY:Nuit"}},
      {"a slot without Titre is shown by its file name",
       {{"Vendredi", {{"12", slot("_Grille-Vendredi_12h")}}}},
       std::nullopt,
       {"UID:vendredi-12h|DTSTART;TZID=Europe/Paris:20240105T120000|"
        "DTEND;TZID=Europe/Paris:20240105T130000" +
        rr + "SUMMARY:_Grille-Vendredi_12h"}},
  };
  for (const GridCase& c : cases) {
    expect_events(c);
  }
}

// The two unlinked slots fail for different reasons: "jazz" is not in `series`, while "a/b" is, so
// its case rests on `writable_key` refusing the key. In the misshapen grid an array holds no
// hours, a text is not a slot, and "x" is never looked up because only the hours "0" to "23" are
// asked for.
TEST(ProgrammeCalendar, LinksASeriesPageOnlyWithAnOriginAndMakesNoEventOfWhatIsNoSlot) {
  const GridCase cases[] = {
      {"a series slot links its page with an origin",
       {{"Samedi", {{"10", slot("matinale", "La Matinale")}}}},
       "https://radio.example:8443",
       {"UID:samedi-10h|DTSTART;TZID=Europe/Paris:20240106T100000|"
        "DTEND;TZID=Europe/Paris:20240106T110000" +
        rr + "SUMMARY:La Matinale|URL:https://radio.example:8443/radio/serie/matinale.html"}},
      {"a slot naming no series, or a series without a page, links nothing",
       {{"Samedi", {{"10", slot("jazz", "Jazz")}, {"11", slot("a/b", "AB")}}}},
       "https://radio.example",
       {"UID:samedi-10h|DTSTART;TZID=Europe/Paris:20240106T100000|"
        "DTEND;TZID=Europe/Paris:20240106T110000" +
            rr + "SUMMARY:Jazz",
        "UID:samedi-11h|DTSTART;TZID=Europe/Paris:20240106T110000|"
        "DTEND;TZID=Europe/Paris:20240106T120000" +
            rr + "SUMMARY:AB"}},
      {"a series slot links nothing without an origin",
       {{"Samedi", {{"10", slot("matinale", "La Matinale")}}}},
       std::nullopt,
       {"UID:samedi-10h|DTSTART;TZID=Europe/Paris:20240106T100000|"
        "DTEND;TZID=Europe/Paris:20240106T110000" +
        rr + "SUMMARY:La Matinale"}},
      {"no slot at all", {{"Lundi", json::object()}, {"Mardi", json::object()}}, std::nullopt, {}},
      {"a grid of the wrong shape",
       {{"Lundi", json::array()}, {"Mardi", {{"7", "text"}, {"x", slot("a", "A")}}}},
       std::nullopt,
       {}},
  };
  for (const GridCase& c : cases) {
    expect_events(c);
  }
}

// A title longer than a line, with what TEXT escapes, and a four-octet character across the
// 75th octet of its SUMMARY line.
const std::string kLongTitle =
    "Jazz, blues; soul \\ et\n" + std::string(38, 'a') + "🎷🎷 Émission d'été au réveil, en semaine";

// "SUMMARY:" takes 8 octets, the escaped text up to the line break 27 and the run of "a" 38, so
// the first four-octet character fills octets 74 to 77. A cut after 75 would split it, so the line
// ends after 73. The 50 octets left fit on one continuation, hence exactly one fold.
TEST(ProgrammeCalendar, EscapesAndFoldsALongUtf8Title) {
  const json table{{"Lundi", {{"6", slot("cafe", kLongTitle.c_str())}}}};
  const std::string ics = programme_calendar(station(table), paris(), std::nullopt);
  const auto got = events(ics);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_TRUE(got[0].ends_with("|SUMMARY:Jazz\\, blues\\; soul \\\\ et\\n" + std::string(38, 'a') +
                               "🎷🎷 Émission d'été au réveil\\, en semaine"))
      << got[0];
  // The fold comes before the character that would not fit whole.
  EXPECT_NE(
      ics.find("\r\nSUMMARY:Jazz\\, blues\\; soul \\\\ et\\n" + std::string(38, 'a') + "\r\n 🎷🎷"),
      std::string::npos);
  std::size_t folds = 0;
  for (std::size_t at = 0, end; (end = ics.find("\r\n", at)) != std::string::npos; at = end + 2) {
    const std::string line = ics.substr(at, end - at);
    EXPECT_LE(line.size(), 75u) << line;
    ASSERT_FALSE(line.empty());
    // No content line of this calendar begins with a space, so a leading space marks a
    // continuation.
    if (line.front() == ' ') {
      ++folds;
      // An octet whose top bits are 10 continues a UTF-8 character; finding one right after the
      // space would mean that the fold had split a character.
      EXPECT_NE(static_cast<unsigned char>(line[1]) & 0xC0, 0x80) << line;
    }
  }
  EXPECT_EQ(folds, 1u);
  EXPECT_EQ(lone_line_feeds(ics), 0u);
}

TEST(ProgrammeCalendar, GivesEachDayHourAndProgrammeItsOwnUid) {
  const json table{{"Lundi",
                    {{"7", slot("matinale", "La Matinale")},
                     {"8", slot("jazz", "Jazz")},
                     {"9", slot("matinale", "La Matinale")}}},
                   {"Mardi", {{"7", slot("matinale", "La Matinale")}}}};
  const auto with_origin = events(programme_calendar(station(table), paris(), "https://r.example"));
  const auto without = events(programme_calendar(station(table), paris(), std::nullopt));
  ASSERT_EQ(with_origin.size(), 4u);
  std::vector<std::string> uids;
  for (const std::string& e : with_origin) {
    // A linked event also holds a URL line, but the UID still ends at the first "|".
    uids.push_back(e.substr(0, e.find('|')));
  }
  EXPECT_EQ(uids[0].rfind(kMatinaleUid, 0), 0u);
  EXPECT_EQ(uids[0].substr(uids[0].find('@')), "@r.example");
  // Without an origin the UID ends with a fixed word in place of the host; 8 is its length with
  // the "@".
  EXPECT_EQ(without[0].substr(without[0].find('@'), 8), "@drovik2");
  // The same programme at 7h and 9h: one hash, two hours; 7h on Tuesday: another day.
  EXPECT_EQ(uids[0].substr(13), uids[2].substr(13));
  EXPECT_NE(uids[0], uids[2]);
  EXPECT_NE(uids[0].substr(13), uids[1].substr(13));
  // The hash is made from the title alone, so the same programme on Tuesday differs only in the
  // day's word.
  EXPECT_EQ(uids[3], "UID:mardi-7h-" + uids[0].substr(13));
}

TEST(ProgrammeCalendar, WritesAWholeCalendarWithCrLfLines) {
  const json table{{"Lundi", {{"7", slot("matinale", "Matin")}}}};
  const std::string ics = programme_calendar(station(table), paris(), std::nullopt);
  const std::string head =
      "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//drovik2//programme//FR\r\n"
      "CALSCALE:GREGORIAN\r\nBEGIN:VTIMEZONE\r\nTZID:Europe/Paris\r\nEND:VTIMEZONE\r\n"
      "BEGIN:VEVENT\r\nUID:lundi-7h-";
  const std::string tail =
      "@drovik2\r\nDTSTAMP:20240101T000000Z\r\nDTSTART;TZID=Europe/Paris:20240101T070000\r\n"
      "DTEND;TZID=Europe/Paris:20240101T080000\r\nRRULE:FREQ=WEEKLY\r\nSUMMARY:Matin\r\n"
      "END:VEVENT\r\nEND:VCALENDAR\r\n";
  // The 16 is the hash's width. Stopping here on a wrong size keeps the cuts below in range and
  // lined up with the head and the tail.
  ASSERT_EQ(ics.size(), head.size() + 16 + tail.size());
  EXPECT_EQ(ics.substr(0, head.size()), head);
  EXPECT_EQ(ics.substr(head.size() + 16), tail);
  // Only the form of the hash is checked: lower-case hexadecimal, padded with zeros to its full
  // width.
  EXPECT_EQ(ics.substr(head.size(), 16).find_first_not_of("0123456789abcdef"), std::string::npos);
  // An empty grid still gives a complete calendar, with its header and time zone but no event.
  EXPECT_EQ(programme_calendar(station(json::object()), paris(), std::nullopt),
            "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//drovik2//programme//FR\r\n"
            "CALSCALE:GREGORIAN\r\nBEGIN:VTIMEZONE\r\nTZID:Europe/Paris\r\nEND:VTIMEZONE\r\n"
            "END:VCALENDAR\r\n");
}

// CR LF must give one "\n" and not two, which the second break of the "one two three four" case
// shows. Accented letters pass through because their octets are compared as unsigned and so lie
// above the control range.
TEST(CalendarText, EscapesWhatTextValuesMayNotHold) {
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {"Jazz, blues; soul", "Jazz\\, blues\\; soul"},
      {"a\\b", "a\\\\b"},
      {"one\ntwo\r\nthree\rfour", "one\\ntwo\\nthree\\nfour"},
      {"tab\tkept, bell\a and del\x7f gone", "tab\tkept\\, bell and del gone"},
      {"Émission d'été", "Émission d'été"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(calendar_text(c.in), c.out);
  }
}

// The lengths sit around the limit: 8 + 67 = 75 octets stay on one line, and one more leaves a
// continuation of a space and a single "a". With accents, 8 + 66 = 74 puts a two-octet letter
// across the limit, so the cut moves back to 74; with four-octet characters it moves back to 73.
TEST(AppendFolded, FoldsAt75OctetsNeverInsideACharacter) {
  struct Case {
    const char* name;
    std::string line;
  };
  const Case cases[] = {
      {"short", "SUMMARY:Jazz"},
      {"exactly 75", "SUMMARY:" + std::string(67, 'a')},
      {"76", "SUMMARY:" + std::string(68, 'a')},
      {"long ASCII", "SUMMARY:" + std::string(300, 'x')},
      {"accents across the fold",
       "SUMMARY:" + std::string(66, 'a') + "ééééééééééééééééééééééééééééé"},
      {"four-octet characters", "SUMMARY:" + std::string(65, 'a') + "🎷🎷🎷🎷🎷🎷🎷🎷🎷🎷🎷🎷🎷🎷🎷🎷🎷🎷🎷🎷🎷🎷"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string out;
    append_folded(c.line, out);
    ASSERT_GE(out.size(), 2u);
    EXPECT_EQ(out.substr(out.size() - 2), "\r\n");
    std::string unfolded;
    std::size_t at = 0;
    for (std::size_t end; (end = out.find("\r\n", at)) != std::string::npos; at = end + 2) {
      const std::string piece = out.substr(at, end - at);
      EXPECT_LE(piece.size(), 75u);
      // The inputs hold no CR LF of their own, so each piece after the first is a continuation.
      if (at > 0) {
        ASSERT_EQ(piece.front(), ' ');
        ASSERT_GE(piece.size(), 2u);
        // No piece begins with a continuation octet, so none ends inside a character.
        EXPECT_NE(static_cast<unsigned char>(piece[1]) & 0xC0, 0x80);
        // Full lines are folded: nothing is cut shorter than a character needs.
      }
      unfolded += at > 0 ? piece.substr(1) : piece;
      // The last piece holds whatever is left and may be short, so only the pieces before it are
      // held to a minimum.
      if (end + 2 < out.size()) {
        // A character has at most four octets, so keeping it whole moves a cut back by three at
        // most: 75 - 3 = 72, the continuation's space included.
        EXPECT_GE(piece.size(), 72u);
      }
    }
    // Joining the pieces without their leading spaces must give back the line, so folding neither
    // loses nor adds an octet.
    EXPECT_EQ(unfolded, c.line);
  }
}

}  // namespace
}  // namespace site
