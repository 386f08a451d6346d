// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "media/artwork.h"
#include "output/plan.h"

namespace site {

/// What the run decides for its plan beyond `data`.
struct PlanOptions {
  /// Scheme, host and port where visitors reach the site ("https://radio.example"). Without it
  /// the plan holds no feed and no sitemap, and no page announces a feed.
  std::optional<std::string> origin;
  /// The most addresses one sitemap lists (FeedPlanOptions::sitemap_limit).
  std::size_t sitemap_limit = 50000;
  /// Tiles per page of the episode index (`--index-page-size`); 0 for one page of them all.
  std::size_t index_page_size = 0;
  /// The feeds' artwork made for this run, by source picture: written with the images, named by
  /// the feeds and the pages' cards. Must outlive the plan, whose entries hold its bytes.
  const ArtworkSet* artwork = nullptr;
  /// The audio no file stands for (FeedPlanOptions::unoffered_audio); must outlive the plan.
  const std::unordered_set<std::string>* unoffered_audio = nullptr;
};

/// The plan for `data`, touching no disk but the system's file of the station's zone: the known
/// pages (the programme page followed by its calendar, programme.ics) and the stylesheet, the
/// icons, the script and the grid it reads (programme.json, programme_json), one page per custom
/// page, then each series page followed by its episodes' pages. Pages, series and episodes are
/// visited in ascending key order (the order of `data`'s objects), so two runs on the same
/// soundbase write the same files in the same order. A key holding a slash gets no page, but its
/// series still sets the variables that its episodes see. A `data` of the wrong shape gives the
/// pages of what is there; it never throws.
///
/// With an origin, every page sees `feeds` (true) and `site` (the site's and the media's absolute
/// addresses as valid URIs, the generator, the artwork's addresses and the podcast settings), the
/// images end with the artwork (img/podcast/…), and the last group ends with the feeds, after
/// every page they point to: feed/{series key}.xml for each series page written, feed.xml for the
/// station, then the sitemap of every page in writing order (its parts first when it is an index)
/// and, with an empty website prefix, robots.txt. Their renders see `site`, `channel` (a feed's
/// items, newest first, its date, author, category, artwork and guid) or `sitemap` (the paths and
/// their dates, or the parts it lists), and a series feed `serie` and `serie_name` as its page
/// does. Every text the plan makes for them is already fit for XML (util::xml_text). What the
/// configuration lacks or gets wrong for the directories is in the plan's warnings.
///
/// The known pages hold the search page, recherche.html, after the episode index. With an
/// `index_page_size` below the number of the index's tiles, episode/index.html holds the first
/// that many and episodes/2.html, episodes/3.html, … the next, each render seeing `episode_page`:
/// its `entries` ([series key, episode key] each), `newer` and `older` (the neighbours' paths
/// from "/", where there is one) and, from the second page on, its `number` and its `title`. The
/// last group makes search/ after the episodes, for plan_search's files.
SitePlan plan_site(const nlohmann::json& data, const PlanOptions& options = {});

}  // namespace site
