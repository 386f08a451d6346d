// SPDX-License-Identifier: GPL-3.0-or-later
#include "site/programme_json.h"

#include <array>
#include <utility>

#include "layout/page_kinds.h"
#include "tavu_helpers/json_value.h"
#include "tmpl/escape.h"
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
