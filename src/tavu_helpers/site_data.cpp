#include "tavu_helpers/site_data.h"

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

template <class Map, class Convert>
json map_to_value(const Map& map, Convert convert) {
  json value = json::object();
  for (const auto& [key, item] : map) {
    value.emplace(key, convert(item));
  }
  return value;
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
  json value = json::object();
  for (const auto& [key, text] : fic) {
    value.emplace(key, text);
  }
  return value;
}

json serie_to_value(const Serie& serie) {
  json value = json::object();
  value.emplace("tavu", tavu_to_value(serie.tavu));
  value.emplace("filename", serie.filename);
  value.emplace("fic", fic_to_value(serie.fic));
  value.emplace("episodes", map_to_value(serie.episodes, fic_to_value));
  value.emplace("last_episode_time", serie.last_episode_time);
  return value;
}

json to_data(const DataManager& catalogue) {
  json data = json::object();
  data.emplace("tavu", tavu_to_value(catalogue.tavu));
  data.emplace("series", map_to_value(catalogue.series, serie_to_value));

  json by_serie = json::array();
  for (const auto& [name, time] : catalogue.series_by_last_episode) {
    json pair = json::array();
    pair.push_back(name);
    pair.push_back(time);
    by_serie.push_back(std::move(pair));
  }
  data.emplace("series_by_last_episode", std::move(by_serie));

  json by_date = json::array();
  for (const auto& [serie, episode, creation] : catalogue.episodes_by_date) {
    json triple = json::array();
    triple.push_back(serie);
    triple.push_back(episode);
    triple.push_back(creation);
    by_date.push_back(std::move(triple));
  }
  data.emplace("episodes_by_date", std::move(by_date));

  data.emplace("pages", map_to_value(catalogue.pages, fic_to_value));
  data.emplace("config", fic_to_value(catalogue.config));
  data.emplace("program_table", map_to_value(catalogue.program_table, [](const HourTable& hours) {
                 return map_to_value(hours, fic_to_value);
               }));
  return data;
}

}  // namespace tavu
