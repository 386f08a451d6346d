// SPDX-License-Identifier: GPL-3.0-or-later
#include "episode_list.h"

#include <charconv>
#include <cstdint>
#include <iterator>
#include <stdexcept>
#include <utility>

#include "site/templates.h"
#include "tmpl/context.h"
#include "tmpl/escape.h"

namespace episode_list {
namespace {

using tmpl::Value;

// Appended to names and titles of an odd station, in turn: each holds bytes that one of the
// tile's escapes changes.
constexpr std::string_view kOddParts[] = {
    " & co",
    "%20#1?x=y",
    "l'été \"en direct\"",
    "a\\b</script>",
    "sous/dossier",
    "\xe2\x80\xa8ligne",
    "",
};

// The index wraps around the table, so any non-negative number gets a part: 8 with seven parts
// gives 8 % 7 = 1, the percent-sign one. The last part is empty, so one number in seven adds
// nothing.
std::string_view odd_part(int i) {
  return kOddParts[static_cast<std::size_t>(i) % std::size(kOddParts)];
}

// Must give the same text for the same arguments: make_station() calls it once for the key under
// `series` and again for `episodes_by_date`, and the lookup between the two works only if both
// match. The number keeps names distinct when the odd parts repeat.
std::string serie_name(const Station& station, int s) {
  std::string name = "serie-" + std::to_string(s);
  if (station.odd_names) {
    name += odd_part(s);
  }
  return name;
}

std::string episode_name(const Station& station, int s, int e) {
  std::string name = serie_name(station, s) + "-episode-" + std::to_string(e);
  if (station.odd_names) {
    // The shift by e + 1 starts the episode on a different part than its series: for s = 0 and e =
    // 0 the series ends in part 0 and the episode in part 1, so one name carries both.
    name += odd_part(s + e + 1);
  }
  return name;
}

std::string creation(const Station& station, int s, int e) {
  // Unique for each pair and rising first with e, then with s: with 3 series, e = 2 and s = 1 give
  // 1700000000 + 6 + 1. The sum is an int, so the station's size has to keep it below 2147483647.
  return std::to_string(1700000000 + e * station.series + s);
}

// A string member of an object, as the engine looks it up: no copy; nullptr when absent.
const std::string* find_text(const Value& object, std::string_view key) {
  const auto* map = object.get_ptr<const Value::object_t*>();
  if (map == nullptr) {
    return nullptr;
  }
  const auto it = map->find(key);
  // A value that is not a string also comes back as nullptr, so callers treat a wrong type like a
  // missing key.
  return it == map->end() ? nullptr : it->second.get_ptr<const std::string*>();
}

// The strict form of find_text(), for values a tile cannot do without. The reference points into
// `object`, which must outlive it.
const std::string& text(const Value& object, std::string_view key) {
  const std::string* found = find_text(object, key);
  if (found == nullptr) {
    throw std::invalid_argument("no text under the key " + std::string(key));
  }
  return *found;
}

const Value& member(const Value& object, std::string_view key) {
  if (const auto* map = object.get_ptr<const Value::object_t*>(); map != nullptr) {
    if (const auto it = map->find(key); it != map->end()) {
      return it->second;
    }
  }
  throw std::invalid_argument("no value under the key " + std::string(key));
}

// The series and episode keys of an element of episodes_by_date.
std::pair<const std::string&, const std::string&> keys_of(const Value& entry) {
  // Longer arrays pass: make_station() puts the creation time third, and it is not read here.
  const auto* pair = entry.get_ptr<const Value::array_t*>();
  if (pair == nullptr || pair->size() < 2 || !(*pair)[0].is_string() || !(*pair)[1].is_string()) {
    throw std::invalid_argument("an element of episodes_by_date without its two keys");
  }
  return {(*pair)[0].get_ref<const std::string&>(), (*pair)[1].get_ref<const std::string&>()};
}

// What the template writes for {{ x }} in an HTML page, and for {{ x | escape_js }}: the
// filter's text, escaped for HTML again.
std::string html(std::string_view s) {
  std::string out;
  tmpl::escape_html(s, out);
  return out;
}

std::string html_of_js(std::string_view s) {
  // The order mirrors how a browser reads a script inside an attribute: it undoes the HTML escape
  // first, then parses the script string. A single quote becomes \' and then \&#x27;.
  std::string js;
  tmpl::escape_js(s, js);
  return html(js);
}

std::int64_t home_limit(const Value& config) {
  const std::string& limit = text(config, "LastEpisodesInHome");
  std::int64_t n = 0;
  const auto [end, ec] = std::from_chars(limit.data(), limit.data() + limit.size(), n);
  // Both checks are needed: from_chars reports success on "12a" and merely stops at the a, while
  // empty or overflowing text sets the error code. A negative number is accepted and makes the
  // list empty.
  if (ec != std::errc() || end != limit.data() + limit.size()) {
    throw std::invalid_argument("LastEpisodesInHome is no plain number: " + limit);
  }
  return n;
}

}  // namespace

Station benchmark_station() {
  // The limit falls 500 entries short of 500 * 101, so the ones cut off are episode 0 of every
  // series.
  return Station{.series = 500, .episodes_per_serie = 101, .home_limit = "50000"};
}

Value make_station(const Station& station) {
  Value data = Value::object();
  data["tavu"]["args"] = {{"website_prefix", "https://radio.example/site"},
                          {"soundbase_prefix", "https://radio.example/media"}};
  data["config"] = {{"PrettyName", "Radio & Co"}, {"LastEpisodesInHome", station.home_limit}};
  Value& series = data["series"] = Value::object();
  for (int s = 0; s < station.series; ++s) {
    const std::string key = serie_name(station, s);
    Value serie = Value::object();
    serie["fic"] = {{"_filename", key},
                    {"Titre", "Émission n°" + std::to_string(s) + " & co"},
                    {"EpisodeNumber", std::to_string(station.episodes_per_serie)},
                    {"Creation", "1700000000"},
                    {"LastModified", "1700000000"}};
    // Set to an object before the loop, so that a series without episodes still holds an empty
    // object and not null.
    Value& episodes = serie["episodes"] = Value::object();
    for (int e = 0; e < station.episodes_per_serie; ++e) {
      const std::string name = episode_name(station, s, e);
      // Even a plain station gives the HTML escape work here, with the apostrophe and the angle
      // brackets.
      std::string title = "L'épisode " + std::to_string(e) + " <direct>";
      if (station.odd_names) {
        title += odd_part(e);
      }
      Value episode = {{"_filename", name},
                       {"TextePod", std::move(title)},
                       {"Texte", name},
                       {"Creation", creation(station, s, e)},
                       {"LastModified", "1700000000"}};
      // A date, the empty date ("Vide" in the fic) or none; the same for the photo and the
      // audio, so that every branch of the tile is taken by some episode.
      if (e % 4 == 1) {
        episode["Date"] = "";
      } else if (e % 4 != 0) {
        // Days stay within 1 to 28; episode 2 gives "3 mai 2024", a text the test searches for.
        episode["Date"] = std::to_string(1 + e % 28) + " mai 2024";
      }
      // Dates repeat every 4 episodes, photos every 3 and audio every 5. These share no factor, so
      // 60 consecutive episodes meet every combination.
      if (e % 3 == 0) {
        episode["PhotoPod"] = "photo-" + name;
      } else if (e % 3 == 1) {
        episode["PhotoPod"] = "";
      }
      if (e % 5 < 3) {
        episode["Ogg"] = "ok";
      } else if (e % 5 == 3) {
        episode["Ogg"] = "non";
      }
      episodes[name] = std::move(episode);
    }
    // `episodes` refers into `serie`, so the move has to wait until the last episode is in.
    series[key] = std::move(serie);
  }
  // Made an array explicitly: with no episodes it would otherwise stay null, which hand_written()
  // rejects.
  Value& by_date = data["episodes_by_date"] = Value::array();
  // Both loops run downwards with episodes outside, the reverse of the order in which creation()
  // grows. Two series of three episodes start at 1700000005 and end at 1700000000.
  for (int e = station.episodes_per_serie - 1; e >= 0; --e) {
    for (int s = station.series - 1; s >= 0; --s) {
      by_date.push_back(
          {serie_name(station, s), episode_name(station, s, e), creation(station, s, e)});
    }
  }
  return data;
}

tl::expected<Engine, tmpl::Error> Engine::make() {
  Engine engine;
  // Registration happens before an Engine is handed out, and the private constructor leaves
  // callers no other way to build one.
  if (auto added = engine.env_.add_templates(site::compiled_templates()); !added) {
    return tl::make_unexpected(std::move(added.error()));
  }
  return engine;
}

tl::expected<std::string, tmpl::Error> Engine::render(const Value& data,
                                                      bool show_all_items) const {
  // A new context for each call, so a flag set for one page cannot carry over to the next.
  tmpl::Context context;
  context.set_ref("data", data);
  // The home page leaves the flag unset; the episode index sets it.
  if (show_all_items) {
    context.set("show_all_items", Value(true));
  }
  return env_.render("last_episodes.html", context);
}

std::string hand_written(const Value& data, bool show_all_items) {
  const Value& args = member(member(data, "tavu"), "args");
  const std::string website = html(text(args, "website_prefix"));
  const std::string website_js = html_of_js(text(args, "website_prefix"));
  const std::string soundbase = html(text(args, "soundbase_prefix"));
  // Parsed even when `show_all_items` is set, so a malformed limit throws in both modes.
  const std::int64_t limit = home_limit(member(data, "config"));
  const Value& series = member(data, "series");
  const auto* by_date = member(data, "episodes_by_date").get_ptr<const Value::array_t*>();
  if (by_date == nullptr) {
    throw std::invalid_argument("episodes_by_date is no array");
  }

  std::string out = "<div class=\"flex_container\">\n";
  // Reused from tile to tile: a filter's text before its HTML escape, and the episode's address.
  std::string filtered;
  // Needed because put_filtered() clears `filtered` before it reads its input: a view of
  // `filtered` itself could not be passed to it.
  std::string filtered_twice;
  std::string name_url;
  // {{ x | filter }} in an HTML page: the filter's text, escaped for HTML.
  const auto put_filtered = [&](void (*filter)(std::string_view, std::string&),
                                std::string_view s) {
    filtered.clear();
    filter(s, filtered);
    tmpl::escape_html(filtered, out);
  };
  std::int64_t index = 0;
  for (const Value& entry : *by_date) {
    // The count is raised before the test, so a limit of 5 stops at the sixth entry and a limit of
    // 0 at the first.
    if (++index > limit && !show_all_items) {
      break;
    }
    const auto [serie_key, episode_key] = keys_of(entry);
    const Value& serie = member(series, serie_key);
    const Value& item = member(member(serie, "episodes"), episode_key);
    const Value& serie_fic = member(serie, "fic");
    const std::string& name = text(item, "_filename");
    const std::string& title = text(item, "TextePod");
    // The address form of the name is built once here and used three times below: the download
    // link, the episode link and the audio source.
    filtered.clear();
    tmpl::escape_url(name, filtered);
    name_url.clear();
    tmpl::escape_html(filtered, name_url);

    out += "<div class=\"single_serie\">\n<header>\n<h4>";
    tmpl::escape_html(title, out);
    out += "</h4>\n<p>";
    // A missing date and an empty one take the same branch; only the capital of "Dans" tells it
    // from the dated form.
    if (const std::string* date = find_text(item, "Date"); date != nullptr && !date->empty()) {
      out += "Le ";
      tmpl::escape_html(*date, out);
      out += " dans";
    } else {
      out += "Dans";
    }
    out += " <a href=\"";
    out += website;
    out += "/serie/";
    put_filtered(tmpl::escape_url, text(serie_fic, "_filename"));
    out += ".html\" onclick=\"return internalNavigation(event)\">";
    tmpl::escape_html(text(serie_fic, "Titre"), out);
    out += "</a></p>\n</header>\n";
    if (const std::string* photo = find_text(item, "PhotoPod");
        photo != nullptr && !photo->empty()) {
      out += "<img src=\"";
      out += soundbase;
      out += "/webpL/";
      put_filtered(tmpl::escape_url, *photo);
      out += ".webpL\" alt=\"\" loading=\"lazy\" decoding=\"async\">\n";
    } else {
      out += "<img src=\"";
      out += website;
      out += "/img/earth.svg\" alt=\"image par défaut\">\n";
    }
    out +=
        "<div class=\"actions\">\n<a class=\"toshow\" href=\"#\" role=\"button\" "
        "onclick=\"window.TAVU_DATA.player.playPodcast('";
    put_filtered(tmpl::escape_js, name);
    out += "', '";
    put_filtered(tmpl::escape_js, title);
    out += "'); return false\"><img src=\"";
    out += website;
    out +=
        "/img/play.svg\" alt=\"Écouter\"></a>\n<a href=\"#\" role=\"button\" "
        "onclick=\"openShare(window.location.origin + '";
    // This prefix sits inside a script string within an attribute, hence the doubly escaped form
    // and not `website`.
    out += website_js;
    out += "/episode/";
    // Three layers, innermost first: address, script string, HTML. `name_url` would not do, since
    // it is already escaped for HTML and the script escape has to come before that.
    filtered_twice.clear();
    tmpl::escape_url(name, filtered_twice);
    put_filtered(tmpl::escape_js, filtered_twice);
    out += ".html'); return false\"><img src=\"";
    out += website;
    out += "/img/share.svg\" alt=\"Partager\"></a>\n<a href=\"";
    out += soundbase;
    out += "/ogg/";
    out += name_url;
    out += ".ogg\" download=\"\"><img src=\"";
    out += website;
    out += "/img/download.svg\" alt=\"Télécharger\"></a>\n<a href=\"";
    out += website;
    out += "/episode/";
    out += name_url;
    out += ".html\" onclick=\"return internalNavigation(event)\"><img src=\"";
    out += website;
    out += "/img/plus.svg\" alt=\"Voir l'épisode\"></a>\n</div>\n";
    // Only the exact text "ok" brings a player; "non" and a missing key both leave it out.
    if (const std::string* ogg = find_text(item, "Ogg"); ogg != nullptr && *ogg == "ok") {
      out += "<audio controls=\"controls\" class=\"tohide\" preload=\"none\"><source src=\"";
      out += soundbase;
      out += "/ogg/";
      out += name_url;
      out += ".ogg\"></audio>\n";
    }
    out += "</div>\n\n";
  }
  out += "</div>\n";
  return out;
}

std::string first_difference(std::string_view engine, std::string_view hand) {
  if (engine == hand) {
    return "";
  }
  std::size_t at = 0;
  // The size tests come first, so when one text is the beginning of the other the loop stops at
  // the shorter one's length.
  while (at < engine.size() && at < hand.size() && engine[at] == hand[at]) {
    ++at;
  }
  // Tested before subtracting because the type is unsigned: at = 25 starts from 0, at = 100 from
  // 60. As `from` never passes `at`, it lies within both texts and substr() cannot throw.
  const std::size_t from = at < 40 ? 0 : at - 40;
  return "the texts differ at byte " + std::to_string(at) + " of " + std::to_string(engine.size()) +
         " (engine) and " + std::to_string(hand.size()) +
         " (hand-written):\nengine: " + std::string(engine.substr(from, 160)) +
         "\nhand:   " + std::string(hand.substr(from, 160));
}

}  // namespace episode_list
