// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace site {

/// A yearly change of offset: the `week`-th (1 to 4, 5 for the last) `weekday` (0 for Sunday) of
/// `month` (1 to 12), at `seconds` of local time in the offset before the change (below 0 or past
/// a day when the change falls on a neighbouring day).
struct ZoneChange {
  int month = 1;
  int week = 1;
  int weekday = 0;
  int seconds = 7200;
  friend bool operator==(const ZoneChange&, const ZoneChange&) = default;
};

/// One of a zone's times: its abbreviation, its offset east of UTC in seconds, and the change
/// that begins it when the zone has two.
struct ZoneTime {
  std::string name;
  int offset = 0;
  std::optional<ZoneChange> onset;
  friend bool operator==(const ZoneTime&, const ZoneTime&) = default;
};

/// A zone's rules as they stand now: its standard time and, where it changes, its summer time.
struct ZoneRules {
  ZoneTime standard;
  std::optional<ZoneTime> daylight;
  friend bool operator==(const ZoneRules&, const ZoneRules&) = default;
};

/// The rules of a POSIX TZ text ("CET-1CEST,M3.5.0,M10.5.0/3"); no value for any other text, for
/// a summer time without its dates, and for dates in the J and day-of-year forms.
std::optional<ZoneRules> parse_posix_tz(std::string_view text);

/// The TZ text a TZif file of version 2 or later ends with; no value for any other bytes.
std::optional<std::string_view> tzif_footer(std::string_view bytes);

/// Whether `name` can be a zone name below the zone directory: relative, no empty, "." or ".."
/// part, only letters, digits and "/_-+", and none of the directory's posix/ and right/ copies,
/// which browsers do not know.
bool zone_name_shape(std::string_view name);

/// The VTIMEZONE component of the zone `tzid` with `rules`, one content line each, unfolded and
/// without line ends: its times begin in 1970 and recur yearly. No value when a change falls on
/// a day a yearly rule of one month cannot name.
std::optional<std::vector<std::string>> vtimezone_lines(std::string_view tzid,
                                                        const ZoneRules& rules);

/// The station's zone: its IANA name and its VTIMEZONE lines.
struct StationZone {
  std::string name;
  std::vector<std::string> vtimezone;
};

/// The zone that the configuration key FuseauHoraire names, read from its TZif file below
/// `zoneinfo_dir`; Europe/Paris without the key. A name that is no zone of that directory, or
/// whose changes no yearly rule can write, adds a "Warning: " line to `warnings` and gives
/// Europe/Paris (from the directory, or the rules it has had since 1996 when it lacks it).
StationZone station_zone(const nlohmann::json& data, const std::string& zoneinfo_dir,
                         std::vector<std::string>& warnings);

/// The key of the configuration that names the station's zone.
inline constexpr std::string_view kZoneKey = "FuseauHoraire";
/// The zone of a station whose configuration names none.
inline constexpr std::string_view kDefaultZone = "Europe/Paris";

}  // namespace site
