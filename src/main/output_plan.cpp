#include "main/output_plan.h"

#include <algorithm>
#include <string_view>
#include <unordered_set>
#include <utility>

#include "main/feed_date.h"
#include "main/site_origin.h"
#include "main/templates.h"
#include "main/version.h"
#include "util/text.h"

namespace site {
namespace {

using nlohmann::json;

const json kEmptyObject = json::object();

// The object under `key` of `data`, or an empty one, so a plan never throws on odd data.
const json& object_at(const json& data, std::string_view key) {
  if (!data.is_object()) {
    return kEmptyObject;
  }
  const auto found = data.find(key);
  return found != data.end() && found->is_object() ? *found : kEmptyObject;
}

// The text under `key` of `object`, or "" when there is none.
std::string_view text_at(const json& object, std::string_view key) {
  if (!object.is_object()) {
    return {};
  }
  const auto found = object.find(key);
  return found != object.end() && found->is_string()
             ? std::string_view(found->get_ref<const std::string&>())
             : std::string_view();
}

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

// The page variables as the renders see them at each point of the walk. Names in the order they
// are first set; a later value of a variable replaces the earlier one in place.
class Variables {
 public:
  void set(std::string_view name, const json& value) {
    for (PageVariable& v : list_) {
      if (v.name == name) {
        v.value = &value;
        return;
      }
    }
    list_.push_back(PageVariable{name, &value});
  }
  const std::vector<PageVariable>& list() const { return list_; }

 private:
  std::vector<PageVariable> list_;
};

class Planner {
 public:
  SitePlan take() { return std::move(plan_); }

  void directory(Group group, std::string path) {
    OutputEntry& e = plan_.entries.emplace_back();
    e.kind = OutputEntry::Kind::MakeDirectory;
    e.group = group;
    e.path = std::move(path);
  }
  void render(Group group, std::string_view template_name, std::string path,
              const Variables& vars = {}) {
    OutputEntry& e = plan_.entries.emplace_back();
    e.kind = OutputEntry::Kind::Render;
    e.group = group;
    e.template_name = template_name;
    e.path = std::move(path);
    e.variables = vars.list();
  }
  void bytes(Group group, std::string path, std::string_view contents) {
    OutputEntry& e = plan_.entries.emplace_back();
    e.kind = OutputEntry::Kind::Bytes;
    e.group = group;
    e.path = std::move(path);
    e.bytes = contents;
  }
  // A text the plan holds for the renders that refer to it.
  const json& own_text(const std::string& text) { return plan_.owned.emplace_back(text); }
  // Any value the plan holds for the renders that refer to it.
  const json& own(json value) { return plan_.owned.emplace_back(std::move(value)); }
  const std::vector<OutputEntry>& entries() const { return plan_.entries; }

 private:
  SitePlan plan_;
};

// The feeds and the sitemap, after every page: each feed lists pages already written. `origin` is
// checked and `data` is what the pages were planned from.
void plan_feeds(Planner& plan, const json& data, const std::string& origin,
                const PlanOptions& options) {
  constexpr Group kSeries = Group::SeriesAndEpisodes;
  const json& args = object_at(object_at(data, "tavu"), "args");
  const std::string_view website_prefix = text_at(args, "website_prefix");
  json site = json::object();
  site["link"] = util::xml_text(origin + std::string(website_prefix));
  site["media"] = util::xml_text(media_base(origin, text_at(args, "soundbase_prefix")));
  site["generator"] = std::string(kProgramName) + " " + std::string(kVersion);
  const json& site_value = plan.own(std::move(site));

  // Every HTML page in the order written, each once: a series key "index" writes serie/index.html
  // a second time, and episodes of two series may share a key.
  json paths = json::array();
  {
    std::unordered_set<std::string_view> seen;
    for (const OutputEntry& e : plan.entries()) {
      if (e.kind == OutputEntry::Kind::Render && e.path.ends_with(".html") &&
          seen.insert(e.path).second) {
        paths.push_back(util::xml_text(e.path));
      }
    }
  }

  plan.directory(kSeries, "feed");
  Variables vars;
  vars.set("site", site_value);
  struct Item {
    const std::string* key;
    std::optional<std::int64_t> seconds;
  };
  std::vector<Item> items;
  for (const auto& [serie_key, serie] : object_at(data, "series").items()) {
    if (!writable_key(serie_key)) {
      continue;
    }
    items.clear();
    for (const auto& [episode_key, episode] : object_at(serie, "episodes").items()) {
      if (in_feeds(episode_key, episode)) {
        items.push_back(Item{&episode_key, creation_seconds(text_at(episode, "Creation"))});
      }
    }
    // Newest first by the time the text reads as; a text that reads as no time comes after every
    // time, and ties go by key so that each run writes the same feed.
    std::sort(items.begin(), items.end(), [](const Item& a, const Item& b) {
      if (a.seconds.has_value() != b.seconds.has_value()) {
        return a.seconds.has_value();
      }
      if (a.seconds != b.seconds) {
        return *a.seconds > *b.seconds;
      }
      return *a.key < *b.key;
    });
    json channel = json::object();
    json& keys = channel["items"] = json::array();
    for (const Item& item : items) {
      keys.push_back(*item.key);
    }
    if (!items.empty() && items.front().seconds) {
      channel["pub_date"] = rfc2822_date(*items.front().seconds);
    }
    vars.set("serie", serie);
    vars.set("serie_name", plan.own_text(serie_key));
    vars.set("channel", plan.own(std::move(channel)));
    plan.render(kSeries, "serie_feed.xml", "feed/" + serie_key + ".xml", vars);
  }

  // The station's newest episodes in the order the pages list them; an episode listed in two
  // series is one page, so one item, at its first place.
  json channel = json::object();
  json& entries = channel["items"] = json::array();
  std::optional<std::int64_t> newest;
  std::unordered_set<std::string_view> listed;
  const json& series = object_at(data, "series");
  const auto by_date = data.is_object() ? data.find("episodes_by_date") : data.end();
  if (data.is_object() && by_date != data.end() && by_date->is_array()) {
    for (const json& entry : *by_date) {
      if (entries.size() == kStationFeedItems) {
        break;
      }
      if (!entry.is_array() || entry.size() < 2 || !entry[0].is_string() || !entry[1].is_string()) {
        continue;
      }
      const auto& serie_key = entry[0].get_ref<const std::string&>();
      const auto& episode_key = entry[1].get_ref<const std::string&>();
      const json& episode =
          object_at(object_at(object_at(series, serie_key), "episodes"), episode_key);
      if (!writable_key(serie_key) || !in_feeds(episode_key, episode) ||
          !listed.insert(episode_key).second) {
        continue;
      }
      entries.push_back(json::array({serie_key, episode_key}));
      const auto seconds = creation_seconds(text_at(episode, "Creation"));
      if (seconds && (!newest || *seconds > *newest)) {
        newest = seconds;
      }
    }
  }
  if (newest) {
    channel["pub_date"] = rfc2822_date(*newest);
  }
  Variables station;
  station.set("site", site_value);
  station.set("channel", plan.own(std::move(channel)));
  plan.render(kSeries, "station_feed.xml", "feed.xml", station);

  // Parts before the index, so that the index never names a part not yet written.
  const std::size_t limit = std::max<std::size_t>(options.sitemap_limit, 1);
  Variables sitemap_vars;
  sitemap_vars.set("site", site_value);
  if (paths.size() <= limit) {
    sitemap_vars.set("sitemap", plan.own(object_of("paths", std::move(paths))));
    plan.render(kSeries, "sitemap.xml", "sitemap.xml", sitemap_vars);
    return;
  }
  json parts = json::array();
  for (std::size_t first = 0; first < paths.size(); first += limit) {
    const std::size_t last = std::min(paths.size(), first + limit);
    json part = json::array();
    for (std::size_t i = first; i < last; ++i) {
      part.push_back(std::move(paths[i]));
    }
    const std::string name = "sitemap-" + std::to_string(parts.size() + 1) + ".xml";
    sitemap_vars.set("sitemap", plan.own(object_of("paths", std::move(part))));
    plan.render(kSeries, "sitemap.xml", name, sitemap_vars);
    parts.push_back(name);
  }
  sitemap_vars.set("sitemap", plan.own(object_of("parts", std::move(parts))));
  plan.render(kSeries, "sitemap_index.xml", "sitemap.xml", sitemap_vars);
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

std::string_view progress_line(Group group) {
  switch (group) {
    case Group::KnownPages:
      return "Render known pages";
    case Group::ImagesAndScript:
      return "Render images";
    case Group::CustomPages:
      return "Render custom pages";
    case Group::SeriesAndEpisodes:
      return "Render serie page";
  }
  return {};
}

SitePlan plan_site(const json& data, const PlanOptions& options) {
  Planner plan;
  // What every page sees when the feeds are written: the pages announce them.
  const json* feeds = options.origin ? &plan.own(true) : nullptr;
  Variables known;
  if (feeds != nullptr) {
    known.set("feeds", *feeds);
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
    plan_feeds(plan, data, *options.origin, options);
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
