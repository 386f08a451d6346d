// SPDX-License-Identifier: GPL-3.0-or-later
#include "tavu_helpers/site_data.h"

#include <tuple>
#include <utility>

namespace tavu {
namespace {

using nlohmann::json;

// nlohmann::json keeps objects in a std::map<std::string, ...>, whose order is the byte order
// the templates rely on; nothing here needs to sort.

json tavu_to_value(const Tavu& tavu) {
  json value = json::object();
  value.emplace("args", args_to_value(tavu.args));
  return value;
}

// Each node leaves the map as its key and value move into the object, so the catalogue shrinks
// while `data` grows and no text is copied. The copying conversions below copy first, then move:
// one conversion serves both.
template <class Map, class Convert>
json map_into_value(Map&& map, Convert convert) {
  json value = json::object();
  while (!map.empty()) {
    auto node = map.extract(map.begin());
    value.emplace(std::move(node.key()), convert(std::move(node.mapped())));
  }
  return value;
}

json fic_into_value(Fic&& fic) {
  return map_into_value(std::move(fic), [](std::string&& text) { return json(std::move(text)); });
}

json serie_into_value(Serie&& serie) {
  json value = json::object();
  value.emplace("tavu", tavu_to_value(serie.tavu));
  value.emplace("filename", std::move(serie.filename));
  value.emplace("fic", fic_into_value(std::move(serie.fic)));
  value.emplace("episodes", map_into_value(std::move(serie.episodes), fic_into_value));
  value.emplace("last_episode_time", std::move(serie.last_episode_time));
  return value;
}

// Both rankings become arrays of string arrays, in list order.
template <class Entry>
json ranking_to_value(const std::vector<Entry>& ranking) {
  json list = json::array();
  list.get_ref<json::array_t&>().reserve(ranking.size());
  for (const Entry& entry : ranking) {
    json tuple = json::array();
    std::apply([&tuple](const auto&... text) { (tuple.push_back(text), ...); }, entry);
    list.push_back(std::move(tuple));
  }
  return list;
}

}  // namespace

json args_to_value(const Args& args) {
  json value = json::object();
  value.emplace("soundbase_path", args.soundbase_path);
  value.emplace("website_prefix", args.website_prefix);
  value.emplace("soundbase_prefix", args.soundbase_prefix);
  value.emplace("player_url", args.player_url);
  value.emplace("output", args.output);
  value.emplace("static_dir", args.static_dir);
  value.emplace("prg_name", args.prg_name);
  return value;
}

json fic_to_value(const Fic& fic) {
  return fic_into_value(Fic(fic));
}

json serie_to_value(const Serie& serie) {
  return serie_into_value(Serie(serie));
}

json to_data(const DataManager& catalogue) {
  return to_data(DataManager(catalogue));
}

json to_data(DataManager&& catalogue) {
  json data = json::object();
  data.emplace("tavu", tavu_to_value(catalogue.tavu));
  data.emplace("series", map_into_value(std::move(catalogue.series), serie_into_value));
  data.emplace("series_by_last_episode", ranking_to_value(catalogue.series_by_last_episode));
  data.emplace("episodes_by_date", ranking_to_value(catalogue.episodes_by_date));
  data.emplace("pages", map_into_value(std::move(catalogue.pages), fic_into_value));
  data.emplace("config", fic_into_value(std::move(catalogue.config)));
  data.emplace("program_table",
               map_into_value(std::move(catalogue.program_table), [](HourTable&& hours) {
                 return map_into_value(std::move(hours), fic_into_value);
               }));
  return data;
}

}  // namespace tavu
