// SPDX-License-Identifier: GPL-3.0-or-later
#include "site/output_plan.h"

#include <algorithm>
#include <string_view>
#include <utility>

#include "calendar/programme_calendar.h"
#include "calendar/zone.h"
#include "layout/page_kinds.h"
#include "podcast/feed_plan.h"
#include "site/programme_json.h"
#include "site/templates.h"
#include "tavu_helpers/json_value.h"

namespace site {
namespace {

using nlohmann::json;
using tavu::object_at;

// The pages of the episode index past its first: the tiles of episodes_by_date in their order,
// `page_size` a page. Each page sees `episode_page`; the first keeps the path and the texts of the
// whole index.
void plan_index_pages(Planner& plan, const json& data, std::size_t page_size,
                      const Variables& known) {
  constexpr Group kKnown = Group::KnownPages;
  const auto by_date = data.is_object() ? data.find("episodes_by_date") : data.end();
  const std::size_t count = by_date != data.end() && by_date->is_array() ? by_date->size() : 0;
  const std::string_view index_template = page_kind(PageKind::IndexPage).template_name;
  if (page_size == 0 || count <= page_size) {
    plan.render(kKnown, index_template, page_path(PageKind::Episode, "index"), known);
    return;
  }
  const std::size_t pages = (count + page_size - 1) / page_size;
  // The paths are appended piece by piece: g++ 12 at -O3 takes "/" + a string for an
  // overlapping copy (-Wrestrict).
  const auto path_of = [](std::size_t n, std::string path = {}) {
    path += n == 1 ? page_path(PageKind::Episode, "index")
                   : page_path(PageKind::IndexPage, std::to_string(n));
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
      plan.directory(kKnown, std::string(page_directory(PageKind::IndexPage)));
    }
    Variables vars = known;
    vars.set("episode_page", plan.own(std::move(page)));
    plan.render(kKnown, index_template, path_of(n), vars);
  }
}

// The known pages and the stylesheet. serie/ and episode/ are made with them.
void plan_known_pages(Planner& plan, const json& data, const PlanOptions& options,
                      const StationZone& zone, const Variables& known) {
  constexpr Group kKnown = Group::KnownPages;
  plan.directory(kKnown, std::string(page_directory(PageKind::Serie)));
  plan.directory(kKnown, std::string(page_directory(PageKind::Episode)));
  // Template names double as the paths below the output, except for the indexes and search.
  plan.render(kKnown, "index.html", "index.html", known);
  plan.render(kKnown, "programme.html", "programme.html", known);
  const json& calendar = plan.own(programme_calendar(data, zone, options.origin));
  plan.bytes(kKnown, std::string(kCalendarPath), calendar.get_ref<const std::string&>());
  plan.render(kKnown, "serie_index.html", page_path(PageKind::Serie, "index"), known);
  plan_index_pages(plan, data, options.index_page_size, known);
  plan.render(kKnown, "search.html", "recherche.html", known);
  plan.render(kKnown, "style.css", "style.css");
}

// The icons, the feeds' artwork (before every page and feed that names it) and the script.
void plan_images(Planner& plan, const PlanOptions& options) {
  constexpr Group kImages = Group::ImagesAndScript;
  plan.directory(kImages, "img");
  for (const std::string_view icon : icon_templates()) {
    plan.render(kImages, icon, std::string(icon));
  }
  if (options.origin && options.artwork != nullptr) {
    plan_artwork(plan, *options.artwork);
  }
  plan.directory(kImages, "script");
  plan.bytes(kImages, "script/main.js", main_script());
}

// The grid the script tells what is on air from, beside the script.
void plan_programme(Planner& plan, const json& data, const StationZone& zone) {
  const json& bytes = plan.own_text(programme_json(data, zone.name));
  plan.bytes(Group::ImagesAndScript, "programme.json", bytes.get_ref<const std::string&>());
}

void plan_custom_pages(Planner& plan, const json& data, Variables& vars) {
  const PageKindRow& kind = page_kind(PageKind::CustomPage);
  plan.directory(Group::CustomPages, std::string(kind.directory));
  for (const auto& [key, page] : object_at(data, "pages").items()) {
    if (!writable_key(key)) {
      continue;
    }
    vars.set(kind.variable, page);
    plan.render(Group::CustomPages, kind.template_name, page_path(PageKind::CustomPage, key), vars);
  }
}

// Each series page followed by its episodes' pages. A series whose key gets no page still sets
// the variables its episodes see.
void plan_series(Planner& plan, const json& data, Variables& vars) {
  constexpr Group kSeries = Group::SeriesAndEpisodes;
  const PageKindRow& serie_kind = page_kind(PageKind::Serie);
  const PageKindRow& episode_kind = page_kind(PageKind::Episode);
  for (const auto& [serie_key, serie] : object_at(data, "series").items()) {
    vars.set(serie_kind.variable, serie);
    vars.set("serie_name", plan.own_text(serie_key));
    if (writable_key(serie_key)) {
      plan.render(kSeries, serie_kind.template_name, page_path(PageKind::Serie, serie_key), vars);
    }
    for (const auto& [episode_key, episode] : object_at(serie, "episodes").items()) {
      if (!writable_key(episode_key)) {
        continue;
      }
      vars.set(episode_kind.variable, episode);
      vars.set("episode_name", plan.own_text(episode_key));
      plan.render(kSeries, episode_kind.template_name, page_path(PageKind::Episode, episode_key),
                  vars);
    }
  }
}

}  // namespace

SitePlan plan_site(const json& data, const PlanOptions& options) {
  Planner plan;
  // What every page sees when the feeds are written: the pages announce them, and their cards
  // give absolute addresses.
  const json* site = nullptr;
  Variables known;
  if (options.origin) {
    const json& feeds = plan.own(true);
    site = &plan.own(site_value(data, *options.origin, options.artwork, plan.warnings()));
    known.set("feeds", feeds);
    known.set("site", *site);
  }
  // One zone for the calendar and the on-air line, and one warning when the configuration's
  // names none.
  const StationZone zone = station_zone(data, "/usr/share/zoneinfo", plan.warnings());
  plan_known_pages(plan, data, options, zone, known);
  plan_images(plan, options);
  plan_programme(plan, data, zone);
  Variables vars = known;
  plan_custom_pages(plan, data, vars);
  plan_series(plan, data, vars);
  // The search index goes there after this plan (plan_search); made here, the directory is
  // checked, listed and cleaned with the site's others.
  plan.directory(Group::SeriesAndEpisodes, std::string(page_directory(PageKind::SearchFile)));
  if (options.origin) {
    plan_feeds(plan, data, *site,
               FeedPlanOptions{options.sitemap_limit, options.artwork, options.unoffered_audio});
  }
  return plan.take();
}

}  // namespace site
