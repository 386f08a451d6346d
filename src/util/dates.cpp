// SPDX-License-Identifier: GPL-3.0-or-later
#include "util/dates.h"

#include <array>
#include <cassert>
#include <chrono>

namespace util {
namespace {

// 0001-01-01T00:00:00 and 9999-12-31T23:59:59, in seconds since 1970.
constexpr std::int64_t kFirst = -62135596800;
// The bounds are inclusive. One second later the year is 10000, which no longer fits the four
// digits both date forms use.
constexpr std::int64_t kLast = 253402300799;

// Sunday comes first because weekday::c_encoding() numbers the days from Sunday as 0.
constexpr std::array<const char*, 7> kWeekdays = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr std::array<const char*, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Writes 7 at width 2 as "07"; a value wider than `width` is kept whole. Values must not be
// negative, since the zeros would land before the sign.
void append_padded(std::string& out, std::int64_t value, int width) {
  std::string digits = std::to_string(value);
  if (static_cast<int>(digits.size()) < width) {
    out.append(static_cast<std::size_t>(width) - digits.size(), '0');
  }
  out += digits;
}

// "hh:mm:ss", as both date forms write the time of day.
void append_clock(std::string& out, const std::chrono::hh_mm_ss<std::chrono::seconds>& clock) {
  append_padded(out, clock.hours().count(), 2);
  out += ':';
  append_padded(out, clock.minutes().count(), 2);
  out += ':';
  append_padded(out, clock.seconds().count(), 2);
}

}  // namespace

// Accepts an optional "-" followed by digits only: "+5", " 5", "-" and "" all give nullopt, while
// "-0" and "000" give 0.
std::optional<std::int64_t> creation_seconds(std::string_view text) {
  const bool negative = text.starts_with('-');
  const std::string_view digits = negative ? text.substr(1) : text;
  // Twelve digits reach past either end of the years shown; leading zeros do not count.
  const std::size_t significant = digits.find_first_not_of('0');
  // The length is limited before any arithmetic, so the sum below stays under 10^12 and cannot
  // overflow. Text of zeros alone has no significant digit and skips the subtraction.
  if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos ||
      (significant != std::string_view::npos && digits.size() - significant > 12)) {
    return std::nullopt;
  }
  std::int64_t value = 0;
  for (const char c : digits) {
    value = value * 10 + (c - '0');
  }
  value = negative ? -value : value;
  // Twelve digits can still be too many seconds: 999999999999 gets this far and is refused here.
  if (value < kFirst || value > kLast) {
    return std::nullopt;
  }
  return value;
}

std::string rfc2822_date(std::int64_t seconds) {
  assert(seconds >= kFirst && seconds <= kLast);
  using namespace std::chrono;
  const sys_seconds time{std::chrono::seconds{seconds}};
  // floor rounds toward the past, so -1 falls on 1969-12-31 with the clock at 23:59:59; truncation
  // would pick 1970-01-01 and a negative time of day.
  const sys_days day = floor<days>(time);
  const year_month_day date{day};
  const hh_mm_ss<std::chrono::seconds> clock{time - day};

  std::string out;
  // The exact length, as in "Thu, 01 Jan 1970 00:00:00 +0000".
  out.reserve(31);
  out += kWeekdays[weekday{day}.c_encoding()];
  out += ", ";
  append_padded(out, static_cast<unsigned>(date.day()), 2);
  out += ' ';
  // Months count from 1, the table from 0.
  out += kMonths[static_cast<unsigned>(date.month()) - 1];
  out += ' ';
  append_padded(out, static_cast<int>(date.year()), 4);
  out += ' ';
  append_clock(out, clock);
  out += " +0000";
  return out;
}

std::string w3c_date(std::int64_t seconds) {
  // Like rfc2822_date, this expects seconds within the range creation_seconds admits; the
  // assertion disappears when NDEBUG is defined.
  assert(seconds >= kFirst && seconds <= kLast);
  using namespace std::chrono;
  const sys_seconds time{std::chrono::seconds{seconds}};
  const sys_days day = floor<days>(time);
  const year_month_day date{day};
  const hh_mm_ss<std::chrono::seconds> clock{time - day};
  std::string out;
  out.reserve(25);
  append_padded(out, static_cast<int>(date.year()), 4);
  out += '-';
  append_padded(out, static_cast<unsigned>(date.month()), 2);
  out += '-';
  append_padded(out, static_cast<unsigned>(date.day()), 2);
  out += 'T';
  append_clock(out, clock);
  // sys_seconds counts in UTC, so the offset is constant; 0 gives "1970-01-01T00:00:00+00:00".
  out += "+00:00";
  return out;
}

}  // namespace util
