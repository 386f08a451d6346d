// SPDX-License-Identifier: GPL-3.0-or-later
#include "site/output_plan.h"

#include <algorithm>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "podcast/podcast.h"
#include "podcast/site_origin.h"
#include "site/templates.h"
#include "tavu_helpers/json_value.h"
#include "tmpl/escape.h"
#include "util/dates.h"
#include "util/text.h"
#include "util/version.h"

namespace site {
using tavu::object_at;
using tavu::text_at;
namespace {

using nlohmann::json;

// A key with a slash would put its page into another directory: such a page is not written.
bool writable_key(const std::string& key) {
  return key.find('/') == std::string::npos;
}

// The station feed's length: the newest episodes, as a home page shows the latest.
constexpr std::size_t kStationFeedItems = 100;

// {"`name`": value}, the value moved in rather than copied as a braced list would.
json object_of(const char* name, json value) {
  json object = json::object();
  object[name] = std::move(value);
  return object;
}

// An episode goes into the feeds when it has audio to offer and a page of its own to lead to.
bool in_feeds(const std::string& key, const json& episode) {
  return writable_key(key) && text_at(episode, "Ogg") == "ok";
}

// An address made a valid URI as written (tmpl::escape_uri), then fit for XML.
std::string uri_text(const std::string& address) {
  std::string out;
  tmpl::escape_uri(address, out);
  return util::xml_text(out);
}

std::string config_text(const json& data, std::string_view key) {
  return std::string(util::trim_blanks(text_at(object_at(data, "config"), key)));
}

// The artwork made from `picture`, if any.
const Artwork* artwork_of(const PlanOptions& options, const std::string& picture) {
  if (options.artwork == nullptr || picture.empty()) {
    return nullptr;
  }
  const auto found = options.artwork->by_picture.find(picture);
  return found == options.artwork->by_picture.end() ? nullptr : &found->second;
}

json artwork_value(const Artwork& art, const std::string& link) {
  json value = json::object();
  value["url"] = util::xml_text(link + "/" + art.path);
  value["size"] = std::to_string(art.size);
  return value;
}

// The category `text` names, checked against the directories' list; a warning for one it does
// not hold.
json category_value(std::string_view text, const std::string& where,
                    std::vector<std::string>& warnings) {
  if (util::trim_blanks(text).empty()) {
    return nullptr;
  }
  const auto category = podcast_category(text);
  if (!category) {
    warnings.push_back("Warning: " + where + " has the PodcastCategory " +
                       util::debug_quoted(text) +
                       ", which is not in the podcast directories' list: no itunes:category "
                       "written (write it as \"Category\" or \"Category > Subcategory\", e.g. "
                       "\"Society & Culture > Documentary\")");
    return nullptr;
  }
  json value = json::object();
  value["name"] = std::string(category->name);
  if (!category->sub.empty()) {
    value["sub"] = std::string(category->sub);
  }
  return value;
}

// The station's podcast settings from its configuration, as every feed shows them, with a
// warning for each the directories need and the configuration lacks or gets wrong.
json podcast_settings(const json& data, const std::string& station_feed,
                      std::vector<std::string>& warnings) {
  json podcast = json::object();
  podcast["name"] = util::xml_text(text_at(object_at(data, "config"), "PrettyName"));
  const std::string email = config_text(data, "PodcastEmail");
  if (!email.empty()) {
    podcast["email"] = util::xml_text(email);
  } else {
    warnings.push_back(
        "Warning: the configuration has no PodcastEmail: the podcast directories need the "
        "owner's e-mail (itunes:owner) to let the station claim its feeds");
  }
  const std::string explicit_flag = config_text(data, "PodcastExplicit");
  podcast["explicit"] = explicit_flag == "true" ? "true" : "false";
  if (!explicit_flag.empty() && explicit_flag != "true" && explicit_flag != "false") {
    warnings.push_back("Warning: the configuration's PodcastExplicit " +
                       util::debug_quoted(explicit_flag) +
                       " is neither \"true\" nor \"false\": the feeds say \"false\"");
  }
  const std::string locked = config_text(data, "PodcastLocked");
  if (locked == "yes" || locked == "no") {
    if (!email.empty()) {
      podcast["locked"] = locked;
    } else {
      warnings.push_back(
          "Warning: the configuration's PodcastLocked needs a PodcastEmail, the owner it names: "
          "no podcast:locked written");
    }
  } else if (!locked.empty()) {
    warnings.push_back("Warning: the configuration's PodcastLocked " + util::debug_quoted(locked) +
                       " is neither \"yes\" nor \"no\": no podcast:locked written");
  }
  const std::string funding = config_text(data, "PodcastFunding");
  if (funding.starts_with("https://") || funding.starts_with("http://")) {
    podcast["funding"] = uri_text(funding);
  } else if (!funding.empty()) {
    warnings.push_back("Warning: the configuration's PodcastFunding " +
                       util::debug_quoted(funding) +
                       " is not an http:// or https:// address: no podcast:funding written");
  }
  const std::string guid = config_text(data, "PodcastGuid");
  std::optional<std::string> pinned;
  if (!guid.empty()) {
    // Any UUID serves as the station's own: its text form, in lower case.
    pinned = uuid_v5(guid, "") ? std::optional<std::string>(guid) : std::nullopt;
    if (!pinned) {
      warnings.push_back("Warning: the configuration's PodcastGuid " + util::debug_quoted(guid) +
                         " is not a UUID (as 917393e3-1b1e-5cef-ace4-edaa54e1f810): the feeds' "
                         "guids are made from their addresses");
    }
  }
  if (pinned) {
    std::string lower = *pinned;
    for (char& c : lower) {
      c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    }
    podcast["guid"] = lower;
    podcast["item_namespace"] = lower;
  } else {
    const std::string made = feed_guid(station_feed);
    podcast["guid"] = made;
    warnings.push_back(
        "Warning: the configuration has no PodcastGuid: the station feed's podcast:guid is " +
        made + ", made from its address " + station_feed +
        "; add the line \"PodcastGuid : " + made +
        "\" to the configuration so that the feeds keep their identity if the address changes");
  }
  return podcast;
}

// Newest first by the time the text reads as; a text that reads as no time comes after every
// time, and ties go by key so that each run writes the same feed.
struct Item {
  const std::string* serie;
  const std::string* key;
  std::optional<std::int64_t> seconds;
};
bool newer(const Item& a, const Item& b) {
  if (a.seconds.has_value() != b.seconds.has_value()) {
    return a.seconds.has_value();
  }
  if (a.seconds != b.seconds) {
    return *a.seconds > *b.seconds;
  }
  if (*a.key != *b.key) {
    return *a.key < *b.key;
  }
  return *a.serie < *b.serie;
}

std::optional<std::int64_t> creation_of(const json& episode) {
  return util::creation_seconds(util::trim_blanks(text_at(episode, "Creation")));
}

// The time of what a page shows: an episode's own, a series' newest episode's; none for the
// other pages.
std::optional<std::int64_t> page_date(const OutputEntry& e) {
  const auto variable = [&e](std::string_view name) -> const json* {
    for (const PageVariable& v : e.variables) {
      if (v.name == name) {
        return v.value;
      }
    }
    return nullptr;
  };
  if (e.template_name == "episode.html") {
    const json* episode = variable("episode");
    return episode != nullptr ? creation_of(*episode) : std::nullopt;
  }
  if (e.template_name != "serie.html") {
    return std::nullopt;
  }
  const json* serie = variable("serie");
  if (serie == nullptr) {
    return std::nullopt;
  }
  const json& episodes = object_at(*serie, "episodes");
  std::optional<std::int64_t> newest;
  for (const auto& [key, episode] : episodes.items()) {
    const auto seconds = creation_of(episode);
    if (seconds && (!newest || *seconds > *newest)) {
      newest = seconds;
    }
  }
  return newest;
}

// The feeds, the sitemap and robots.txt, after every page: each feed lists pages already
// written. `site` is what every feed and page sees.
void plan_feeds(Planner& plan, const json& data, const json& site_value,
                const PlanOptions& options) {
  constexpr Group kSeries = Group::SeriesAndEpisodes;
  const std::string link = site_value["link"].get<std::string>();
  std::vector<std::string>& warnings = plan.warnings();

  // Every HTML page in the order written, each once: a series key "index" writes serie/index.html
  // a second time, and episodes of two series may share a key (a path is dated by its last
  // writer, whose page stays). Beside them the date of what each shows, in seconds, or null:
  // numbers are held without an allocation of their own, which 50,000 dates as text would cost.
  json paths = json::array();
  json dates = json::array();
  {
    std::unordered_map<std::string_view, std::size_t> seen;
    for (const OutputEntry& e : plan.entries()) {
      if (e.kind != OutputEntry::Kind::Render || !e.path.ends_with(".html")) {
        continue;
      }
      const auto [at, first] = seen.try_emplace(e.path, paths.size());
      if (first) {
        paths.push_back(util::xml_text(e.path));
        dates.push_back(nullptr);
      }
      if (const auto date = page_date(e)) {
        dates[at->second] = *date;
      } else {
        dates[at->second] = nullptr;
      }
    }
  }

  plan.directory(kSeries, "feed");
  const json& podcast = site_value["podcast"];
  const std::string station_guid = podcast["guid"].get<std::string>();
  const std::string station_author =
      util::xml_text(text_at(object_at(data, "config"), "PrettyName"));
  const json station_category =
      category_value(config_text(data, "PodcastCategory"), "the configuration", warnings);
  const Artwork* station_art = artwork_of(options, config_text(data, "Logo"));
  Variables vars;
  vars.set("site", site_value);
  std::vector<Item> items;
  std::vector<Item> all;
  bool any_without_art = station_art == nullptr;
  for (const auto& [serie_key, serie] : object_at(data, "series").items()) {
    if (!writable_key(serie_key)) {
      continue;
    }
    items.clear();
    for (const auto& [episode_key, episode] : object_at(serie, "episodes").items()) {
      if (in_feeds(episode_key, episode)) {
        items.push_back(Item{&serie_key, &episode_key, creation_of(episode)});
      }
    }
    all.insert(all.end(), items.begin(), items.end());
    std::sort(items.begin(), items.end(), newer);
    json channel = json::object();
    json& keys = channel["items"] = json::array();
    for (const Item& item : items) {
      keys.push_back(*item.key);
    }
    if (!items.empty() && items.front().seconds) {
      channel["pub_date"] = util::rfc2822_date(*items.front().seconds);
    }
    const json& fic = object_at(serie, "fic");
    const std::string author(util::trim_blanks(text_at(fic, "Auteur")));
    channel["author"] = author.empty() ? station_author : util::xml_text(author);
    const json category = category_value(text_at(fic, "PodcastCategory"),
                                         "the series " + util::debug_quoted(serie_key), warnings);
    channel["category"] = category.is_null() ? station_category : category;
    const Artwork* art =
        artwork_of(options, std::string(util::trim_blanks(text_at(fic, "PhotoPod"))));
    art = art != nullptr ? art : station_art;
    if (art != nullptr) {
      channel["image"] = artwork_value(*art, link)["url"];
    }
    channel["guid"] = *uuid_v5(station_guid, serie_key);
    vars.set("serie", serie);
    vars.set("serie_name", plan.own_text(serie_key));
    vars.set("channel", plan.own(std::move(channel)));
    plan.render(kSeries, "serie_feed.xml", "feed/" + serie_key + ".xml", vars);
  }
  if (any_without_art) {
    warnings.push_back(
        "Warning: the feeds have no artwork (itunes:image): the configuration has no usable Logo; "
        "the podcast directories need a square picture of at least 1400 px");
  }

  // The station's newest episodes, sorted as the series feeds are; an episode listed in two
  // series is one page, so one item, at its first place.
  std::sort(all.begin(), all.end(), newer);
  json channel = json::object();
  json& entries = channel["items"] = json::array();
  std::unordered_set<std::string_view> listed;
  for (const Item& item : all) {
    if (entries.size() == kStationFeedItems) {
      break;
    }
    if (!listed.insert(*item.key).second) {
      continue;
    }
    entries.push_back(json::array({*item.serie, *item.key}));
  }
  if (!all.empty() && all.front().seconds) {
    channel["pub_date"] = util::rfc2822_date(*all.front().seconds);
  }
  channel["author"] = station_author;
  channel["category"] = station_category;
  if (station_art != nullptr) {
    channel["image"] = artwork_value(*station_art, link)["url"];
  }
  channel["guid"] = station_guid;
  Variables station;
  station.set("site", site_value);
  station.set("channel", plan.own(std::move(channel)));
  plan.render(kSeries, "station_feed.xml", "feed.xml", station);

  // Parts before the index, so that the index never names a part not yet written.
  const std::size_t limit = std::max<std::size_t>(options.sitemap_limit, 1);
  Variables sitemap_vars;
  sitemap_vars.set("site", site_value);
  // A part lists its paths, and its dates from the second place on: loop.index counts from 1.
  const auto sitemap_of = [](json part_paths, json part_dates) {
    json value = object_of("paths", std::move(part_paths));
    part_dates.insert(part_dates.begin(), nullptr);
    value["dates"] = std::move(part_dates);
    return value;
  };
  if (paths.size() <= limit) {
    sitemap_vars.set("sitemap", plan.own(sitemap_of(std::move(paths), std::move(dates))));
    plan.render(kSeries, "sitemap.xml", "sitemap.xml", sitemap_vars);
  } else {
    json parts = json::array();
    for (std::size_t first = 0; first < paths.size(); first += limit) {
      const std::size_t last = std::min(paths.size(), first + limit);
      json part = json::array();
      json part_dates = json::array();
      for (std::size_t i = first; i < last; ++i) {
        part.push_back(std::move(paths[i]));
        part_dates.push_back(dates[i]);
      }
      const std::string name = "sitemap-" + std::to_string(parts.size() + 1) + ".xml";
      sitemap_vars.set("sitemap", plan.own(sitemap_of(std::move(part), std::move(part_dates))));
      plan.render(kSeries, "sitemap.xml", name, sitemap_vars);
      parts.push_back(name);
    }
    sitemap_vars.set("sitemap", plan.own(object_of("parts", std::move(parts))));
    plan.render(kSeries, "sitemap_index.xml", "sitemap.xml", sitemap_vars);
  }
  // Crawlers read robots.txt only at the host's root, which a site under a prefix does not own.
  const json& args = object_at(object_at(data, "tavu"), "args");
  if (text_at(args, "website_prefix").empty()) {
    const json& robots =
        plan.own_text("User-agent: *\nDisallow:\n\nSitemap: " + link + "/sitemap.xml\n");
    plan.bytes(kSeries, "robots.txt", robots.get_ref<const std::string&>());
  }
}

// The pages of the episode index past its first: the tiles of episodes_by_date in their order,
// `page_size` a page. Each page sees `episode_page`; the first keeps the path and the texts of the
// whole index.
void plan_index_pages(Planner& plan, const json& data, std::size_t page_size,
                      const Variables& known) {
  constexpr Group kKnown = Group::KnownPages;
  const auto by_date = data.is_object() ? data.find("episodes_by_date") : data.end();
  const std::size_t count = by_date != data.end() && by_date->is_array() ? by_date->size() : 0;
  if (page_size == 0 || count <= page_size) {
    plan.render(kKnown, "episode_index.html", "episode/index.html", known);
    return;
  }
  const std::size_t pages = (count + page_size - 1) / page_size;
  // The paths are appended piece by piece: g++ 12 at -O3 takes "/" + a string for an
  // overlapping copy (-Wrestrict).
  const auto path_of = [](std::size_t n, std::string path = {}) {
    if (n == 1) {
      return path + "episode/index.html";
    }
    path += "episodes/";
    path += std::to_string(n);
    path += ".html";
    return path;
  };
  for (std::size_t n = 1; n <= pages; ++n) {
    json page = json::object();
    json& entries = page["entries"] = json::array();
    for (std::size_t i = (n - 1) * page_size; i < std::min(count, n * page_size); ++i) {
      const json& entry = (*by_date)[i];
      entries.push_back(entry.is_array() && entry.size() >= 2 ? json::array({entry[0], entry[1]})
                                                              : json::array());
    }
    if (n > 1) {
      page["number"] = std::to_string(n);
      std::string title = "Épisodes (page ";
      title += std::to_string(n);
      title += ')';
      page["title"] = std::move(title);  // the sharing card's title
      page["newer"] = path_of(n - 1, "/");
    }
    if (n < pages) {
      page["older"] = path_of(n + 1, "/");
    }
    if (n == 2) {
      plan.directory(kKnown, "episodes");
    }
    Variables vars = known;
    vars.set("episode_page", plan.own(std::move(page)));
    plan.render(kKnown, "episode_index.html", path_of(n), vars);
  }
}

}  // namespace

SitePlan plan_site(const json& data, const PlanOptions& options) {
  Planner plan;
  // What every page sees when the feeds are written: the pages announce them, and their cards
  // give absolute addresses.
  const json* feeds = options.origin ? &plan.own(true) : nullptr;
  const json* site = nullptr;
  if (options.origin) {
    const json& args = object_at(object_at(data, "tavu"), "args");
    json value = json::object();
    const std::string link =
        uri_text(*options.origin + std::string(text_at(args, "website_prefix")));
    value["link"] = link;
    value["media"] = uri_text(media_base(*options.origin, text_at(args, "soundbase_prefix")));
    value["generator"] = std::string(util::kProgramName) + " " + std::string(util::kVersion);
    value["podcast"] = podcast_settings(data, link + "/feed.xml", plan.warnings());
    if (const Artwork* art = artwork_of(options, config_text(data, "Logo"))) {
      value["art"] = artwork_value(*art, link);
    }
    json serie_art = json::object();
    for (const auto& [key, serie] : object_at(data, "series").items()) {
      const std::string picture(util::trim_blanks(text_at(object_at(serie, "fic"), "PhotoPod")));
      if (const Artwork* art = artwork_of(options, picture)) {
        serie_art[key] = artwork_value(*art, link);
      }
    }
    value["serie_art"] = std::move(serie_art);
    site = &plan.own(std::move(value));
  }
  Variables known;
  if (feeds != nullptr) {
    known.set("feeds", *feeds);
    known.set("site", *site);
  }

  constexpr Group kKnown = Group::KnownPages;
  plan.directory(kKnown, "serie");
  plan.directory(kKnown, "episode");
  // Template names double as the paths below the output, except for the two indexes.
  plan.render(kKnown, "index.html", "index.html", known);
  plan.render(kKnown, "programme.html", "programme.html", known);
  plan.render(kKnown, "serie_index.html", "serie/index.html", known);
  plan_index_pages(plan, data, options.index_page_size, known);
  plan.render(kKnown, "search.html", "recherche.html", known);
  plan.render(kKnown, "style.css", "style.css");

  constexpr Group kImages = Group::ImagesAndScript;
  plan.directory(kImages, "img");
  for (const std::string_view icon : icon_templates()) {
    plan.render(kImages, icon, std::string(icon));
  }
  if (options.origin && options.artwork != nullptr) {
    // The feeds' artwork, each file once, before every page and feed that names it.
    std::unordered_set<std::string_view> written;
    for (const auto& [picture, art] : options.artwork->by_picture) {
      if (written.empty()) {
        plan.directory(kImages, "img/podcast");
      }
      if (written.insert(art.path).second) {
        plan.bytes(kImages, art.path, art.bytes);
      }
    }
  }
  plan.directory(kImages, "script");
  plan.bytes(kImages, "script/main.js", main_script());

  Variables vars = known;
  constexpr Group kPages = Group::CustomPages;
  plan.directory(kPages, "page");
  for (const auto& [key, page] : object_at(data, "pages").items()) {
    if (!writable_key(key)) {
      continue;
    }
    vars.set("page", page);
    plan.render(kPages, "page.html", "page/" + key + ".html", vars);
  }

  // serie/ and episode/ are made with the known pages.
  constexpr Group kSeries = Group::SeriesAndEpisodes;
  for (const auto& [serie_key, serie] : object_at(data, "series").items()) {
    vars.set("serie", serie);
    vars.set("serie_name", plan.own_text(serie_key));
    if (writable_key(serie_key)) {
      plan.render(kSeries, "serie.html", "serie/" + serie_key + ".html", vars);
    }
    for (const auto& [episode_key, episode] : object_at(serie, "episodes").items()) {
      if (!writable_key(episode_key)) {
        continue;
      }
      vars.set("episode", episode);
      vars.set("episode_name", plan.own_text(episode_key));
      plan.render(kSeries, "episode.html", "episode/" + episode_key + ".html", vars);
    }
  }
  // The search index goes there after this plan (plan_search); made here, the directory is
  // checked, listed and cleaned with the site's others.
  plan.directory(kSeries, "search");
  if (options.origin) {
    plan_feeds(plan, data, *site, options);
  }
  return plan.take();
}

SitePlan plan_search(std::vector<search::File> index) {
  Planner plan;
  constexpr Group kSeries = Group::SeriesAndEpisodes;
  plan.directory(kSeries, "search");
  for (search::File& file : index) {
    const json& bytes = plan.own(std::move(file.bytes));
    plan.bytes(kSeries, "search/" + file.name, bytes.get_ref<const std::string&>());
  }
  return plan.take();
}

}  // namespace site
