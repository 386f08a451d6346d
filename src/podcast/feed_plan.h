// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>
#include <string>
#include <unordered_set>
#include <vector>

#include "media/artwork.h"
#include "output/plan.h"

namespace site {

/// What the feeds' part of a plan needs beyond `data` and the site's value.
struct FeedPlanOptions {
  /// The most addresses one sitemap lists (the sitemap protocol's limit). Beyond it sitemap.xml
  /// becomes an index of sitemap-1.xml, sitemap-2.xml, … of at most this many each.
  std::size_t sitemap_limit = 50000;
  /// The feeds' artwork made for this run, by source picture; null for none.
  const ArtworkSet* artwork = nullptr;
  /// The audio (episodes' `_filename`) no file stands for: the feeds leave those episodes out,
  /// whose pages still link it. Null for none.
  const std::unordered_set<std::string>* unoffered_audio = nullptr;
};

/// `site`, what every page and feed sees when the feeds are written: the site's and the media's
/// absolute addresses for `origin` as valid URIs, the generator, the podcast settings from the
/// configuration and the artwork's addresses (`art`, `serie_art` by series key, and `artworks`,
/// every file's, as picture_artwork indexes them). Appends to `warnings` what the
/// configuration lacks or gets wrong for the podcast directories.
nlohmann::json site_value(const nlohmann::json& data, const std::string& origin,
                          const ArtworkSet* artwork, std::vector<std::string>& warnings);

/// img/podcast, then each file of `artwork` once, in the order of its pictures.
void plan_artwork(Planner& plan, const ArtworkSet& artwork);

/// The feeds, the sitemap and robots.txt, after every page the plan holds: feed/{series key}.xml
/// for each series whose key has a page, feed.xml for the station, then the sitemap of every
/// page in writing order (its parts first when it is an index) and, with an empty website prefix,
/// robots.txt. Their renders see `site` (`site_value`), `channel` (a feed's items, newest first,
/// its date, author, category, artwork and guid) or `sitemap` (the paths and their dates, or the
/// parts it lists), and a series feed `serie` and `serie_name` as its page does. Every text made
/// for them is already fit for XML (util::xml_text). An episode is an item when its Ogg is "ok",
/// its key has a page and `unoffered_audio` does not name its audio. The plan's warnings get what
/// the configuration lacks or gets wrong for the directories.
void plan_feeds(Planner& plan, const nlohmann::json& data, const nlohmann::json& site_value,
                const FeedPlanOptions& options);

}  // namespace site
