// SPDX-License-Identifier: GPL-3.0-or-later
#include "calendar/programme_calendar.h"

#include <array>
#include <cstdio>

#include "layout/page_kinds.h"
#include "tavu_helpers/json_value.h"
#include "tmpl/escape.h"
#include "util/fnv.h"

namespace site {
namespace {

using nlohmann::json;
using tavu::object_at;
using tavu::text_at;

struct Day {
  std::string_view name;  // the grid's key
  std::string_view uid;   // the UIDs' word for it
  int date;               // its day in the week of Monday 2024-01-01
};

constexpr std::array<Day, 7> kDays{{{"Lundi", "lundi", 1},
                                    {"Mardi", "mardi", 2},
                                    {"Mercredi", "mercredi", 3},
                                    {"Jeudi", "jeudi", 4},
                                    {"Vendredi", "vendredi", 5},
                                    {"Samedi", "samedi", 6},
                                    {"Dimanche", "dimanche", 7}}};
// A fixed stamp: the file changes only when the grid does.
constexpr std::string_view kStamp = "DTSTAMP:20240101T000000Z";

// A run of hours [first, end) of one programme on one day.
struct Run {
  const json* slot = nullptr;
  int first = 0;
  int end = 0;
};

std::string_view title_of(const json& slot) {
  // As the programme page shows it: Titre when the slot has one, even empty.
  const json* titre = tavu::member(slot, "Titre");
  return titre != nullptr && titre->is_string() ? text_at(slot, "Titre")
                                                : text_at(slot, "_filename");
}

// The series a slot links to (a Reel to its fic), or "" for a slot of its own, whose fic name is
// the slot's and tells nothing of the programme.
std::string_view series_of(const json& data, const json& slot) {
  const std::string_view key = text_at(slot, "_filename");
  const json& series = object_at(data, "series");
  return series.is_object() && series.contains(key) ? key : std::string_view();
}

// Two hours of one programme: the same title, of the same series or of none.
bool same_programme(const json& data, const json& a, const json& b) {
  return title_of(a) == title_of(b) && series_of(data, a) == series_of(data, b);
}

std::vector<Run> runs_of(const json& data, const json& hours) {
  std::vector<Run> runs;
  for (int hour = 0; hour < 24; ++hour) {
    const auto found = hours.is_object() ? hours.find(std::to_string(hour)) : hours.end();
    if (found == hours.end() || !found->is_object()) {
      continue;
    }
    if (!runs.empty() && runs.back().end == hour &&
        same_programme(data, *runs.back().slot, *found)) {
      runs.back().end = hour + 1;
    } else {
      runs.push_back(Run{&*found, hour, hour + 1});
    }
  }
  return runs;
}

// "DTSTART;TZID=Europe/Paris:20240101T070000"; hour 24 is the next day's midnight.
std::string local_time(std::string_view property, std::string_view zone, int date, int hour) {
  char buf[32];
  std::snprintf(buf, sizeof buf, ":202401%02dT%02d0000", date + hour / 24, hour % 24);
  std::string line(property);
  line += ";TZID=";
  line += zone;
  line += buf;
  return line;
}

// The host of "https://radio.example:8443", brackets of an IPv6 address kept.
std::string_view host_of(std::string_view origin) {
  const std::size_t scheme = origin.find("://");
  std::string_view host = scheme == std::string_view::npos ? origin : origin.substr(scheme + 3);
  const bool bracketed = !host.empty() && host.front() == '[';
  const std::size_t port = bracketed ? host.find("]:") : host.rfind(':');
  if (port != std::string_view::npos) {
    host = host.substr(0, port + (bracketed ? 1 : 0));
  }
  return host;
}

std::string series_address(const json& data, std::string_view key, const std::string& origin) {
  std::string address;
  tmpl::escape_uri(
      origin + std::string(text_at(object_at(object_at(data, "tavu"), "args"), "website_prefix")),
      address);
  std::string stem;
  tmpl::escape_uri_path(key, stem);
  address += '/';
  address += page_path(PageKind::Serie, stem);
  return address;
}

void append_event(std::string& out, const json& data, const Day& day, const Run& run,
                  const StationZone& zone, const std::optional<std::string>& origin) {
  const json& slot = *run.slot;
  const std::string_view title = title_of(slot);
  char hash[17];
  std::snprintf(hash, sizeof hash, "%016llx",
                static_cast<unsigned long long>(util::fnv1a_64(title)));
  std::string uid = "UID:";
  uid += day.uid;
  uid += '-';
  uid += std::to_string(run.first);
  uid += "h-";
  uid += hash;
  uid += '@';
  uid += origin ? host_of(*origin) : std::string_view("drovik2");
  append_folded("BEGIN:VEVENT", out);
  append_folded(uid, out);
  append_folded(kStamp, out);
  append_folded(local_time("DTSTART", zone.name, day.date, run.first), out);
  append_folded(local_time("DTEND", zone.name, day.date, run.end), out);
  append_folded("RRULE:FREQ=WEEKLY", out);
  append_folded("SUMMARY:" + calendar_text(title), out);
  const std::string_view key = text_at(slot, "_filename");
  const json& series = object_at(data, "series");
  if (origin && !key.empty() && writable_key(key) && series.is_object() && series.contains(key)) {
    append_folded("URL:" + series_address(data, key, *origin), out);
  }
  append_folded("END:VEVENT", out);
}

}  // namespace

std::string calendar_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\\' || c == ';' || c == ',') {
      out += '\\';
      out += c;
    } else if (c == '\n' || c == '\r') {
      out += "\\n";
      i += c == '\r' && i + 1 < text.size() && text[i + 1] == '\n' ? 1 : 0;
    } else if (c == '\t' || (static_cast<unsigned char>(c) >= 0x20 && c != 0x7f)) {
      out += c;
    }
  }
  return out;
}

void append_folded(std::string_view line, std::string& out) {
  // 75 octets a line, the continuation's leading space among them.
  std::size_t room = 75;
  while (line.size() > room) {
    std::size_t cut = room;
    while (cut > 0 && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80) {
      --cut;
    }
    out += line.substr(0, cut);
    out += "\r\n ";
    line.remove_prefix(cut);
    room = 74;
  }
  out += line;
  out += "\r\n";
}

std::string programme_calendar(const json& data, const StationZone& zone,
                               const std::optional<std::string>& origin) {
  std::string out;
  append_folded("BEGIN:VCALENDAR", out);
  append_folded("VERSION:2.0", out);
  append_folded("PRODID:-//drovik2//programme//FR", out);
  append_folded("CALSCALE:GREGORIAN", out);
  for (const std::string& line : zone.vtimezone) {
    append_folded(line, out);
  }
  const json& table = object_at(data, "program_table");
  for (const Day& day : kDays) {
    const auto hours = table.is_object() ? table.find(day.name) : table.end();
    if (hours == table.end()) {
      continue;
    }
    for (const Run& run : runs_of(data, *hours)) {
      append_event(out, data, day, run, zone, origin);
    }
  }
  append_folded("END:VCALENDAR", out);
  return out;
}

}  // namespace site
