// SPDX-License-Identifier: GPL-3.0-or-later
#include "calendar/zone.h"

#include <charconv>
#include <chrono>
#include <cstdio>
#include <utility>

#include "tavu_helpers/json_value.h"
#include "util/fs.h"
#include "util/text.h"

namespace site {
namespace {

using nlohmann::json;

// Turns a zone name into the lines of a calendar's time zone component. station_zone takes the
// configured name to read_zone, which checks its shape, reads the file and gets the TZ text from
// its end with tzif_footer. parse_posix_tz runs a TzReader over that text to fill ZoneRules, and
// vtimezone_lines has add_time write a block for each time. A step that fails gives no value, and
// station_zone then falls back to the default zone's file and, last, to the rules built in here.
constexpr int kDay = 86400;
// Europe/Paris as its TZif files have ended since 1996: the fallback where the system has none.
constexpr std::string_view kDefaultRules = "CET-1CEST,M3.5.0,M10.5.0/3";
// Indexed by ZoneChange::weekday, so Sunday must stay first, as in POSIX TZ text and
// std::chrono::weekday.
constexpr std::string_view kWeekdays[] = {"SU", "MO", "TU", "WE", "TH", "FR", "SA"};

bool is_letter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Reads the POSIX TZ text from the front of `text_`, each piece consumed as it is read.
class TzReader {
 public:
  explicit TzReader(std::string_view text) : text_(text) {}

  bool done() const { return text_.empty(); }
  bool take(char c) {
    if (!text_.empty() && text_.front() == c) {
      text_.remove_prefix(1);
      return true;
    }
    return false;
  }
  bool at_name() const {
    return !text_.empty() && (text_.front() == '<' || is_letter(text_.front()));
  }

  // "CET", or "<+0330>" whose brackets are dropped; at least three characters.
  std::optional<std::string> name() {
    std::size_t end = 0;
    std::string out;
    if (take('<')) {
      end = text_.find('>');
      if (end == std::string_view::npos) {
        return std::nullopt;
      }
      out = text_.substr(0, end);
      text_.remove_prefix(end + 1);
    } else {
      while (end < text_.size() && is_letter(text_[end])) {
        ++end;
      }
      out = text_.substr(0, end);
      text_.remove_prefix(end);
    }
    return out.size() >= 3 ? std::optional(out) : std::nullopt;
  }

  // [+-]hh[:mm[:ss]] in seconds, hh at most `max_hours`.
  std::optional<int> clock(int max_hours) {
    int sign = 1;
    if (take('-')) {
      sign = -1;
    } else {
      take('+');
    }
    int seconds = 0;
    // The scale runs 3600, 60, 1, and a missing colon ends the loop early: "12:45" gives 43200 +
    // 2700 = 45900.
    for (int part = 0, scale = 3600; part < 3; ++part, scale /= 60) {
      if (part > 0 && !take(':')) {
        break;
      }
      const auto n = number(part == 0 ? max_hours : 59);
      if (!n) {
        return std::nullopt;
      }
      seconds += *n * scale;
    }
    return sign * seconds;
  }

  // Mm.w.d, then an optional /time (02:00 without it).
  std::optional<ZoneChange> change() {
    ZoneChange c;
    // Each piece is read only if the one before it was, so a value in `day` proves that `month`
    // and `week` hold one too and the dereferences below are valid.
    const auto month = take('M') ? number(12) : std::nullopt;
    const auto week = month && take('.') ? number(5) : std::nullopt;
    const auto day = week && take('.') ? number(6) : std::nullopt;
    if (!day || *month < 1 || *week < 1) {
      return std::nullopt;
    }
    c.month = *month;
    c.week = *week;
    c.weekday = *day;
    if (take('/')) {
      const auto at = clock(167);
      if (!at) {
        return std::nullopt;
      }
      c.seconds = *at;
    }
    return c;
  }

 private:
  std::optional<int> number(int max) {
    int n = 0;
    // std::from_chars stops at the end of the view, which has no terminating null to rely on, and
    // reports a number too large for int through `ec`.
    const auto [end, ec] = std::from_chars(text_.data(), text_.data() + text_.size(), n);
    if (ec != std::errc() || end == text_.data() || n > max) {
      return std::nullopt;
    }
    text_.remove_prefix(static_cast<std::size_t>(end - text_.data()));
    return n;
  }

  std::string_view text_;
};

std::string offset_text(int seconds) {
  const char sign = seconds < 0 ? '-' : '+';
  // Dividing the magnitude keeps the minus sign out of the minutes and seconds. Seconds appear
  // only when they are not zero: 20730 becomes +054530, 3600 becomes +0100.
  const int a = seconds < 0 ? -seconds : seconds;
  char buf[16];
  if (a % 60 != 0) {
    std::snprintf(buf, sizeof buf, "%c%02d%02d%02d", sign, a / 3600, a / 60 % 60, a % 60);
  } else {
    std::snprintf(buf, sizeof buf, "%c%02d%02d", sign, a / 3600, a / 60 % 60);
  }
  return buf;
}

// The whole days by which a change's time moves it off its weekday, towards minus infinity:
// -1:00 is the day before at 23:00, 26:00 the day after at 2:00.
int day_shift(int seconds) {
  // Integer division truncates towards zero, which would leave -3600 on its own day; rounding the
  // magnitude up gives -(89999 / 86400) = -1.
  return seconds >= 0 ? seconds / kDay : -((-seconds + kDay - 1) / kDay);
}

// The `change.week`-th weekday of `change`'s month in `year`, before any shift.
std::chrono::sys_days week_day(const ZoneChange& change, int year) {
  using namespace std::chrono;
  const auto ym = std::chrono::year{year} / month{static_cast<unsigned>(change.month)};
  const weekday wd{static_cast<unsigned>(change.weekday)};
  // Week 5 needs its own form, since a month may have no fifth such weekday; weeks 1 to 4 exist in
  // every month.
  return change.week == 5 ? sys_days{ym / weekday_last{wd}}
                          : sys_days{ym / weekday_indexed{wd, static_cast<unsigned>(change.week)}};
}

// The RRULE of `change`, or none when its onset can leave its month: a time past midnight moves
// the weekday, and BYMONTHDAY keeps the days that weekday may then fall on.
std::optional<std::string> yearly_rule(const ZoneChange& change, int shift) {
  std::string rule = "RRULE:FREQ=YEARLY;BYMONTH=" + std::to_string(change.month) + ";BYDAY=";
  if (shift == 0) {
    rule += change.week == 5 ? "-1" : std::to_string(change.week);
    rule += kWeekdays[change.weekday];
    return rule;
  }
  // The seven dates the shifted weekday can take, counted from the month's end for week 5. Week 4
  // with shift 1 gives 23 to 29; week 5 with shift -1 gives -8 to -2.
  const int first = change.week == 5 ? -7 + shift : (change.week - 1) * 7 + 1 + shift;
  const int last = first + 6;
  // The fewest days the month has: the days named must be in it every year.
  const int length = change.month == 2                               ? 28
                     : (change.month % 2 == 0) != (change.month > 7) ? 30
                                                                     : 31;
  // Counted from the end, -1 is the last day and there is no day 0. The last Thursday at 24:00
  // gives -6 to 0, which reaches into the next month, so no rule can be written.
  const bool inside =
      change.week == 5 ? first >= -length && last <= -1 : first >= 1 && last <= length;
  if (!inside) {
    return std::nullopt;
  }
  // Adding 7 before the second `% 7` brings a negative sum back into range: Sunday less a day is
  // -1, then 6, Saturday.
  rule += kWeekdays[((change.weekday + shift) % 7 + 7) % 7];
  rule += ";BYMONTHDAY=";
  for (int d = first; d <= last; ++d) {
    rule += std::to_string(d);
    rule += d < last ? "," : "";
  }
  return rule;
}

// Appends one block to `lines`; `from` is the offset in force before this time begins. On false
// the block is left half written, so the caller must discard `lines`.
bool add_time(std::vector<std::string>& lines, std::string_view kind, const ZoneTime& time,
              int from) {
  lines.push_back("BEGIN:" + std::string(kind));
  lines.push_back("TZOFFSETFROM:" + offset_text(from));
  lines.push_back("TZOFFSETTO:" + offset_text(time.offset));
  lines.push_back("TZNAME:" + time.name);
  if (!time.onset) {
    lines.emplace_back("DTSTART:19700101T000000");
  } else {
    const ZoneChange& change = *time.onset;
    const int shift = day_shift(change.seconds);
    const std::chrono::year_month_day ymd{week_day(change, 1970) + std::chrono::days{shift}};
    // Taking off the shifted days leaves 0 to 86399: -3600 + 86400 = 82800 is 23:00, and 93600 -
    // 86400 = 7200 is 2:00.
    const int seconds = change.seconds - shift * kDay;
    const auto rule = yearly_rule(change, shift);
    if (!rule) {
      return false;
    }
    char buf[64];
    std::snprintf(buf, sizeof buf, "DTSTART:%04d%02u%02uT%02d%02d%02d",
                  static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()),
                  static_cast<unsigned>(ymd.day()), seconds / 3600, seconds / 60 % 60,
                  seconds % 60);
    lines.emplace_back(buf);
    lines.push_back(*rule);
  }
  lines.push_back("END:" + std::string(kind));
  return true;
}

std::optional<StationZone> zone_from(std::string_view name, std::string_view tz) {
  const auto rules = parse_posix_tz(tz);
  auto lines = rules ? vtimezone_lines(name, *rules) : std::nullopt;
  if (!lines) {
    return std::nullopt;
  }
  return StationZone{std::string(name), std::move(*lines)};
}

std::optional<StationZone> read_zone(std::string_view name, const std::string& dir) {
  // Checked before the name is joined to the directory, so one with ".." parts never reaches the
  // file system.
  if (!zone_name_shape(name)) {
    return std::nullopt;
  }
  const auto bytes = util::read_file(dir + "/" + std::string(name));
  const auto footer = bytes ? tzif_footer(*bytes) : std::nullopt;
  return footer ? zone_from(name, *footer) : std::nullopt;
}

}  // namespace

std::optional<ZoneRules> parse_posix_tz(std::string_view text) {
  TzReader in(text);
  ZoneRules rules;
  auto std_name = in.name();
  const auto std_offset = std_name ? in.clock(24) : std::nullopt;
  if (!std_offset) {
    return std::nullopt;
  }
  // POSIX counts offsets west of Greenwich as positive, ZoneTime those east: "CET-1" reads as
  // -3600 and is stored as 3600.
  rules.standard = ZoneTime{std::move(*std_name), -*std_offset, std::nullopt};
  if (in.done()) {
    return rules;
  }
  auto dst_name = in.at_name() ? in.name() : std::nullopt;
  if (!dst_name) {
    return std::nullopt;
  }
  // Summer time is an hour ahead of standard time unless the text gives its offset.
  int dst_offset = rules.standard.offset + 3600;
  // A comma straight after the name means the default hour stands. Otherwise an offset and then a
  // comma must follow, which turns away "EST5EDT" with no dates.
  if (!in.take(',')) {
    const auto given = in.done() ? std::nullopt : in.clock(24);
    if (!given || !in.take(',')) {
      return std::nullopt;
    }
    dst_offset = -*given;
  }
  const auto start = in.change();
  const auto end = start && in.take(',') ? in.change() : std::nullopt;
  if (!end || !in.done()) {
    return std::nullopt;
  }
  rules.daylight = ZoneTime{std::move(*dst_name), dst_offset, start};
  rules.standard.onset = end;
  return rules;
}

std::optional<std::string_view> tzif_footer(std::string_view bytes) {
  if (bytes.size() < 6 || bytes.substr(0, 4) != "TZif" || bytes[4] < '2' || bytes.back() != '\n') {
    return std::nullopt;
  }
  bytes.remove_suffix(1);
  // With the last line end gone, the one found here opens the footer. The data before it may hold
  // the same byte, hence the search from the back.
  const std::size_t start = bytes.rfind('\n');
  if (start == std::string_view::npos) {
    return std::nullopt;
  }
  const std::string_view footer = bytes.substr(start + 1);
  if (footer.empty()) {
    return std::nullopt;
  }
  return footer;
}

bool zone_name_shape(std::string_view name) {
  // The system's posix/ and right/ copies are no names a browser knows.
  if (name.empty() || name.front() == '/' || name.back() == '/' || name.starts_with("posix/") ||
      name.starts_with("right/")) {
    return false;
  }
  for (const char c : name) {
    // A dot is not in the set, which rules out "." and ".." parts and files such as zone.tab
    // alike.
    if (!is_letter(c) && !(c >= '0' && c <= '9') && c != '/' && c != '_' && c != '-' && c != '+') {
      return false;
    }
  }
  return name.find("//") == std::string_view::npos;
}

std::optional<std::vector<std::string>> vtimezone_lines(std::string_view tzid,
                                                        const ZoneRules& rules) {
  std::vector<std::string> lines{"BEGIN:VTIMEZONE", "TZID:" + std::string(tzid)};
  if (!rules.daylight) {
    add_time(lines, "STANDARD", rules.standard, rules.standard.offset);
  } else if (!add_time(lines, "DAYLIGHT", *rules.daylight, rules.standard.offset) ||
             !add_time(lines, "STANDARD", rules.standard, rules.daylight->offset)) {
    return std::nullopt;
  }
  lines.emplace_back("END:VTIMEZONE");
  return lines;
}

StationZone station_zone(const json& data, const std::string& zoneinfo_dir,
                         std::vector<std::string>& warnings) {
  const std::string_view named =
      util::trim_blanks(tavu::text_at(tavu::object_at(data, "config"), kZoneKey));
  // The default zone is left to the read below, so naming it gives no warning even where its file
  // is missing.
  if (!named.empty() && named != kDefaultZone) {
    if (auto zone = read_zone(named, zoneinfo_dir)) {
      return std::move(*zone);
    }
    std::string warning = "Warning: the configuration's ";
    warning += kZoneKey;
    warning += ' ';
    warning += util::debug_quoted(named);
    warning += " is no time zone of " + zoneinfo_dir +
               " whose changes a calendar can write: programme.ics and the on-air line give "
               "the hours of ";
    warning += kDefaultZone;
    warnings.push_back(std::move(warning));
  }
  if (auto zone = read_zone(kDefaultZone, zoneinfo_dir)) {
    return std::move(*zone);
  }
  // The dereference holds because kDefaultRules parses and its changes, at 7200 and 10800 seconds,
  // stay on their own day.
  return *zone_from(kDefaultZone, kDefaultRules);
}

}  // namespace site
