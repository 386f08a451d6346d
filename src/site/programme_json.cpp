// SPDX-License-Identifier: GPL-3.0-or-later
#include "site/programme_json.h"

#include <array>
#include <utility>

#include "layout/page_kinds.h"
#include "tavu_helpers/json_value.h"
#include "tmpl/escape.h"
#include "util/fs.h"
#include "util/text.h"

namespace site {
namespace {

using nlohmann::json;
using tavu::member;
using tavu::object_at;
using tavu::text_at;

constexpr std::array<std::string_view, 7> kDays = {"Lundi",    "Mardi",  "Mercredi", "Jeudi",
                                                   "Vendredi", "Samedi", "Dimanche"};

std::string config_text(const json& data, std::string_view key) {
  return std::string(util::trim_blanks(text_at(object_at(data, "config"), key)));
}

// A name as the browsers' zone tables spell them ("Europe/Paris", "Etc/GMT+5"): relative, with
// no "." or ".." element, outside the system's posix/ and right/ copies, which no browser knows.
bool zone_name(std::string_view name) {
  constexpr std::string_view kZoneBytes =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789/_-+";
  return !name.empty() && name.find_first_not_of(kZoneBytes) == std::string_view::npos &&
         name.front() != '/' && name.front() != '-' && name.back() != '/' &&
         name.find("//") == std::string_view::npos && !name.starts_with("posix/") &&
         !name.starts_with("right/");
}

// A zone is a compiled zone file: the zone tables hold other files (zone.tab, tzdata.zi).
bool zone_exists(std::string_view zoneinfo, std::string_view name) {
  if (!zone_name(name)) {
    return false;
  }
  std::string path(zoneinfo);
  path += '/';
  path += name;
  // A pipe or a directory fails unread.
  const auto bytes = util::read_file(path);
  return bytes && bytes->starts_with("TZif");
}

// The slot's title and, when it is a series with a page, that page's address.
json slot_entry(const json& data, const json& slot) {
  json entry = json::object();
  const std::string_view filename = text_at(slot, "_filename");
  const json* title = member(slot, "Titre");
  entry["t"] =
      title != nullptr && title->is_string() ? title->get<std::string>() : std::string(filename);
  if (!filename.empty() && writable_key(filename) &&
      member(object_at(data, "series"), filename) != nullptr) {
    // As the pages link a series: its name escaped for an address.
    std::string address = "serie/";
    tmpl::escape_url(filename, address);
    address += ".html";
    entry["s"] = std::move(address);
  }
  return entry;
}

}  // namespace

std::string station_zone(const json& data, std::string_view zoneinfo,
                         std::vector<std::string>& warnings) {
  const std::string zone = config_text(data, "FuseauHoraire");
  if (zone.empty()) {
    return std::string(kDefaultStationZone);
  }
  if (!zone_exists(zoneinfo, zone)) {
    warnings.push_back("Warning: the configuration's FuseauHoraire " + util::debug_quoted(zone) +
                       " is no time zone of " + std::string(zoneinfo) +
                       ": the on-air line tells the hours of " + std::string(kDefaultStationZone));
    return std::string(kDefaultStationZone);
  }
  return zone;
}

std::string programme_json(const json& data, std::string_view zone) {
  json grid = json::object();
  const json& table = object_at(data, "program_table");
  for (const std::string_view day : kDays) {
    json hours = json::object();
    for (const auto& [hour, slot] : object_at(table, day).items()) {
      if (slot.is_object()) {
        hours[hour] = slot_entry(data, slot);
      }
    }
    grid[std::string(day)] = std::move(hours);
  }
  std::string off = config_text(data, "TexteHorsGrille");
  if (off.empty()) {
    off = kDefaultOffGridText;
  }
  const json file = {
      {"grid", std::move(grid)}, {"off", std::move(off)}, {"zone", std::string(zone)}};
  // Raw UTF-8 is the smaller file; a fic's stray bytes become U+FFFD instead of a throw.
  return file.dump(-1, ' ', false, json::error_handler_t::replace) + '\n';
}

}  // namespace site
