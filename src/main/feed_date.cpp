/*
 * Turns a decimal count of seconds since 1970 into the date text used in mail headers, always in
 * UTC. creation_seconds checks and parses the text, and gives nothing when it is malformed or out
 * of range. What it returns meets the range rfc2822_date asserts, so parsing comes first and
 * formatting second.
 */
#include "main/feed_date.h"

#include <array>
#include <cassert>

namespace site {
namespace {

constexpr std::int64_t kSecondsPerDay = 86400;
// 0001-01-01T00:00:00 and 9999-12-31T23:59:59, in seconds since 1970.
constexpr std::int64_t kFirst = -62135596800;
constexpr std::int64_t kLast = 253402300799;

// Sunday comes first to match the weekday number computed below, where 4 is Thursday.
constexpr std::array<const char*, 7> kWeekdays = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr std::array<const char*, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Rounds down where C++ division rounds toward zero, so the second before 1970 falls on day -1, at
// 23:59:59, not on day 0.
std::int64_t floor_div(std::int64_t a, std::int64_t b) {
  return a / b - ((a % b != 0 && (a < 0) != (b < 0)) ? 1 : 0);
}

// Expects a value that is not negative: the zeros would go before a minus sign.
void append_padded(std::string& out, std::int64_t value, int width) {
  std::string digits = std::to_string(value);
  if (static_cast<int>(digits.size()) < width) {
    out.append(static_cast<std::size_t>(width) - digits.size(), '0');
  }
  out += digits;
}

}  // namespace

std::optional<std::int64_t> creation_seconds(std::string_view text) {
  const bool negative = text.starts_with('-');
  const std::string_view digits = negative ? text.substr(1) : text;
  // Twelve digits reach past either end of the years shown; leading zeros do not count.
  const std::size_t significant = digits.find_first_not_of('0');
  // A lone "-" is refused, as is a "+"; "000" has no significant digit and passes as 0. The length
  // limit also keeps the loop below from overflowing.
  if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos ||
      (significant != std::string_view::npos && digits.size() - significant > 12)) {
    return std::nullopt;
  }
  std::int64_t value = 0;
  for (const char c : digits) {
    value = value * 10 + (c - '0');
  }
  value = negative ? -value : value;
  if (value < kFirst || value > kLast) {
    return std::nullopt;
  }
  return value;
}

std::string rfc2822_date(std::int64_t seconds) {
  assert(seconds >= kFirst && seconds <= kLast);
  const std::int64_t days = floor_div(seconds, kSecondsPerDay);
  const std::int64_t in_day = seconds - days * kSecondsPerDay;
  // The civil date of a day count, in the proleptic Gregorian calendar: eras of 400 years of
  // 146,097 days, each year counted from March so that the leap day comes last.
  const std::int64_t z = days + 719468;
  const std::int64_t era = floor_div(z, 146097);
  const std::int64_t day_of_era = z - era * 146097;
  const std::int64_t year_of_era =
      (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
  const std::int64_t day_of_year =
      day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  // March to July, like August to December, last 153 days. Day 0 of 1970 has day_of_year 306,
  // which gives shifted month 10, day 1, so January.
  const std::int64_t shifted_month = (5 * day_of_year + 2) / 153;
  const std::int64_t day = day_of_year - (153 * shifted_month + 2) / 5 + 1;
  const std::int64_t month = shifted_month < 10 ? shifted_month + 3 : shifted_month - 9;
  // January and February close the year that began in March, so they belong to the next civil
  // year: 1969 becomes 1970.
  const std::int64_t year = year_of_era + era * 400 + (month <= 2 ? 1 : 0);
  // 1970-01-01 was a Thursday.
  const std::int64_t weekday = days - floor_div(days + 4, 7) * 7 + 4;

  std::string out;
  out.reserve(31);
  out += kWeekdays[static_cast<std::size_t>(weekday)];
  out += ", ";
  append_padded(out, day, 2);
  out += ' ';
  out += kMonths[static_cast<std::size_t>(month - 1)];
  out += ' ';
  append_padded(out, year, 4);
  out += ' ';
  append_padded(out, in_day / 3600, 2);
  out += ':';
  append_padded(out, in_day / 60 % 60, 2);
  out += ':';
  append_padded(out, in_day % 60, 2);
  out += " +0000";
  return out;
}

}  // namespace site
