// SPDX-License-Identifier: GPL-3.0-or-later
#include "podcast/feed_plan.h"

#include <algorithm>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "layout/page_kinds.h"
#include "podcast/podcast.h"
#include "podcast/site_origin.h"
#include "tavu_helpers/episode_order.h"
#include "tavu_helpers/json_value.h"
#include "tmpl/escape.h"
#include "util/dates.h"
#include "util/text.h"
#include "util/version.h"

namespace site {
namespace {

using nlohmann::json;
using tavu::object_at;
using tavu::text_at;

// The station feed's length: the newest episodes, as a home page shows the latest.
constexpr std::size_t kStationFeedItems = 100;

// {"`name`": value}, the value moved in rather than copied as a braced list would.
json object_of(const char* name, json value) {
  json object = json::object();
  object[name] = std::move(value);
  return object;
}

// An episode goes into the feeds when it has audio to offer and a page of its own to lead to:
// an item whose enclosure answers 404 makes the apps report the whole feed as broken.
bool in_feeds(const std::string& key, const json& episode,
              const std::unordered_set<std::string>* unoffered) {
  return writable_key(key) && text_at(episode, "Ogg") == "ok" &&
         !(unoffered != nullptr && unoffered->contains(std::string(text_at(episode, "_filename"))));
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
const Artwork* artwork_of(const ArtworkSet* artwork, const std::string& picture) {
  if (artwork == nullptr || picture.empty()) {
    return nullptr;
  }
  return artwork->find(picture);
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
  std::string_view creation;  // as the fic writes it: what the site's order compares
  std::optional<std::int64_t> seconds;
};
// The site's own episode order, its indexes' and its search's, so that a Creation that is no
// number and equal ones have the same place everywhere.
bool newer(const Item& a, const Item& b) {
  return tavu::comes_before({a.creation, *a.serie, *a.key}, {b.creation, *b.serie, *b.key});
}

// The date of a channel: its latest item's, whatever the order put first.
std::optional<std::int64_t> latest_seconds(const std::vector<Item>& items) {
  std::optional<std::int64_t> latest;
  for (const Item& item : items) {
    if (item.seconds && (!latest || *item.seconds > *latest)) {
      latest = item.seconds;
    }
  }
  return latest;
}

std::optional<std::int64_t> creation_of(const json& episode) {
  return util::creation_seconds(util::trim_blanks(text_at(episode, "Creation")));
}

// The time of what a page shows, as the layout dates its kind: an episode's own, a series'
// newest episode's; none for the other pages.
std::optional<std::int64_t> page_date(const OutputEntry& e) {
  const PageKindRow* kind = page_kind_of_template(e.template_name);
  if (kind == nullptr || kind->date == PageDate::None) {
    return std::nullopt;
  }
  const json* shown = nullptr;
  for (const PageVariable& v : e.variables) {
    if (v.name == kind->variable) {
      shown = v.value;
      break;
    }
  }
  if (shown == nullptr) {
    return std::nullopt;
  }
  if (kind->date == PageDate::Own) {
    return creation_of(*shown);
  }
  std::optional<std::int64_t> newest;
  for (const auto& [key, episode] : object_at(*shown, "episodes").items()) {
    const auto seconds = creation_of(episode);
    if (seconds && (!newest || *seconds > *newest)) {
      newest = seconds;
    }
  }
  return newest;
}

constexpr Group kSeries = Group::SeriesAndEpisodes;

// Every HTML page in the order written, each once: a series key "index" writes serie/index.html
// a second time, and episodes of two series may share a key (a path is dated by its last writer,
// whose page stays). Beside them the date of what each shows, in seconds, or null: numbers are
// held without an allocation of their own, which 50,000 dates as text would cost.
struct SitemapPages {
  json paths = json::array();
  json dates = json::array();
};

SitemapPages sitemap_pages(const std::vector<OutputEntry>& entries) {
  SitemapPages pages;
  std::unordered_map<std::string_view, std::size_t> seen;
  for (const OutputEntry& e : entries) {
    if (e.kind != OutputEntry::Kind::Render || !e.path.ends_with(".html")) {
      continue;
    }
    const auto [at, first] = seen.try_emplace(e.path, pages.paths.size());
    if (first) {
      pages.paths.push_back(util::xml_text(e.path));
      pages.dates.push_back(nullptr);
    }
    if (const auto date = page_date(e)) {
      pages.dates[at->second] = *date;
    } else {
      pages.dates[at->second] = nullptr;
    }
  }
  return pages;
}

// What the series feeds and the station feed share.
struct Station {
  const json& site;
  std::string link;
  std::string guid;
  std::string author;
  json category;
  const Artwork* art;
};

// The feed of one series: its items newest first, its date, author, category, artwork and guid.
void plan_serie_feed(Planner& plan, const Station& station, const FeedPlanOptions& options,
                     const std::string& serie_key, const json& serie, std::vector<Item>& items) {
  json channel = json::object();
  json& keys = channel["items"] = json::array();
  for (const Item& item : items) {
    keys.push_back(*item.key);
  }
  if (const auto latest = latest_seconds(items)) {
    channel["pub_date"] = util::rfc2822_date(*latest);
  }
  const json& fic = object_at(serie, "fic");
  const std::string author(util::trim_blanks(text_at(fic, "Auteur")));
  channel["author"] = author.empty() ? station.author : util::xml_text(author);
  const json category =
      category_value(text_at(fic, "PodcastCategory"), "the series " + util::debug_quoted(serie_key),
                     plan.warnings());
  channel["category"] = category.is_null() ? station.category : category;
  const Artwork* art =
      artwork_of(options.artwork, std::string(util::trim_blanks(text_at(fic, "PhotoPod"))));
  art = art != nullptr ? art : station.art;
  if (art != nullptr) {
    channel["image"] = artwork_value(*art, station.link)["url"];
  }
  channel["guid"] = *uuid_v5(station.guid, serie_key);
  Variables vars;
  vars.set("site", station.site);
  vars.set("serie", serie);
  vars.set("serie_name", plan.own_text(serie_key));
  vars.set("channel", plan.own(std::move(channel)));
  plan.render(kSeries, page_kind(PageKind::SerieFeed).template_name,
              page_path(PageKind::SerieFeed, serie_key), vars);
}

// The station's newest episodes, sorted as the series feeds are; an episode listed in two series
// is one page, so one item, at its first place.
void plan_station_feed(Planner& plan, const Station& station, std::vector<Item>& all) {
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
  if (const auto latest = latest_seconds(all)) {
    channel["pub_date"] = util::rfc2822_date(*latest);
  }
  channel["author"] = station.author;
  channel["category"] = station.category;
  if (station.art != nullptr) {
    channel["image"] = artwork_value(*station.art, station.link)["url"];
  }
  channel["guid"] = station.guid;
  Variables vars;
  vars.set("site", station.site);
  vars.set("channel", plan.own(std::move(channel)));
  plan.render(kSeries, "station_feed.xml", "feed.xml", vars);
}

// The sitemap of `pages`: one file, or its parts first and then the index of them, so that the
// index never names a part not yet written.
void plan_sitemap(Planner& plan, const json& site_value, SitemapPages pages, std::size_t limit) {
  json& paths = pages.paths;
  json& dates = pages.dates;
  Variables vars;
  vars.set("site", site_value);
  // A part lists its paths, and its dates from the second place on: loop.index counts from 1.
  const auto sitemap_of = [](json part_paths, json part_dates) {
    json value = object_of("paths", std::move(part_paths));
    part_dates.insert(part_dates.begin(), nullptr);
    value["dates"] = std::move(part_dates);
    return value;
  };
  if (paths.size() <= limit) {
    vars.set("sitemap", plan.own(sitemap_of(std::move(paths), std::move(dates))));
    plan.render(kSeries, "sitemap.xml", "sitemap.xml", vars);
    return;
  }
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
    vars.set("sitemap", plan.own(sitemap_of(std::move(part), std::move(part_dates))));
    plan.render(kSeries, "sitemap.xml", name, vars);
    parts.push_back(name);
  }
  vars.set("sitemap", plan.own(object_of("parts", std::move(parts))));
  plan.render(kSeries, "sitemap_index.xml", "sitemap.xml", vars);
}

}  // namespace

json site_value(const json& data, const std::string& origin, const ArtworkSet* artwork,
                std::vector<std::string>& warnings) {
  const json& args = object_at(object_at(data, "tavu"), "args");
  json value = json::object();
  const std::string link = uri_text(origin + std::string(text_at(args, "website_prefix")));
  value["link"] = link;
  value["media"] = uri_text(media_base(origin, text_at(args, "soundbase_prefix")));
  value["generator"] = std::string(util::kProgramName) + " " + std::string(util::kVersion);
  value["podcast"] = podcast_settings(data, link + "/feed.xml", warnings);
  if (const Artwork* art = artwork_of(artwork, config_text(data, "Logo"))) {
    value["art"] = artwork_value(*art, link);
  }
  json serie_art = json::object();
  for (const auto& [key, serie] : object_at(data, "series").items()) {
    const std::string picture(util::trim_blanks(text_at(object_at(serie, "fic"), "PhotoPod")));
    if (const Artwork* art = artwork_of(artwork, picture)) {
      serie_art[key] = artwork_value(*art, link);
    }
  }
  value["serie_art"] = std::move(serie_art);
  // Every artwork file's address, once: a page finds its picture's by picture_artwork.
  json artworks = json::array();
  if (artwork != nullptr) {
    for (const Artwork& art : artwork->files) {
      artworks.push_back(artwork_value(art, link));
    }
  }
  value["artworks"] = std::move(artworks);
  return value;
}

void plan_artwork(Planner& plan, const ArtworkSet& artwork) {
  std::unordered_set<std::string_view> written;
  for (const Artwork& art : artwork.files) {
    if (written.empty()) {
      plan.directory(Group::ImagesAndScript, "img/podcast");
    }
    if (written.insert(art.path).second) {
      plan.kept(Group::ImagesAndScript, art.path, art.encoded);
    }
  }
}

void plan_feeds(Planner& plan, const json& data, const json& site_value,
                const FeedPlanOptions& options) {
  SitemapPages pages = sitemap_pages(plan.entries());
  plan.directory(kSeries, std::string(page_directory(PageKind::SerieFeed)));
  const Station station{
      site_value,
      site_value["link"].get<std::string>(),
      site_value["podcast"]["guid"].get<std::string>(),
      util::xml_text(text_at(object_at(data, "config"), "PrettyName")),
      category_value(config_text(data, "PodcastCategory"), "the configuration", plan.warnings()),
      artwork_of(options.artwork, config_text(data, "Logo")),
  };
  std::vector<Item> items;
  std::vector<Item> all;
  const std::unordered_set<std::string>* unoffered = options.unoffered_audio;
  for (const auto& [serie_key, serie] : object_at(data, "series").items()) {
    if (!writable_key(serie_key)) {
      continue;
    }
    items.clear();
    for (const auto& [episode_key, episode] : object_at(serie, "episodes").items()) {
      if (in_feeds(episode_key, episode, unoffered)) {
        items.push_back(
            Item{&serie_key, &episode_key, text_at(episode, "Creation"), creation_of(episode)});
      }
    }
    all.insert(all.end(), items.begin(), items.end());
    std::sort(items.begin(), items.end(), newer);
    plan_serie_feed(plan, station, options, serie_key, serie, items);
  }
  if (station.art == nullptr) {
    plan.warnings().push_back(
        "Warning: the feeds have no artwork (itunes:image): the configuration has no usable Logo; "
        "the podcast directories need a square picture of at least 1400 px");
  }
  plan_station_feed(plan, station, all);
  plan_sitemap(plan, site_value, std::move(pages), std::max<std::size_t>(options.sitemap_limit, 1));
  // Crawlers read robots.txt only at the host's root, which a site under a prefix does not own.
  const json& args = object_at(object_at(data, "tavu"), "args");
  if (text_at(args, "website_prefix").empty()) {
    const json& robots =
        plan.own_text("User-agent: *\nDisallow:\n\nSitemap: " + station.link + "/sitemap.xml\n");
    plan.bytes(kSeries, "robots.txt", robots.get_ref<const std::string&>());
  }
}

}  // namespace site
