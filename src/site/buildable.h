// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "output/entry_step.h"
#include "tavu_helpers/args.h"
#include "tavu_helpers/catalogue.h"
#include "tavu_helpers/read_ahead.h"

namespace site {

/// The keys of the site configuration that every page needs (the skeleton's station name and
/// address, the stylesheet's colours). Without one, a keep-going build stops at the first page, as
/// any build does: leaving out every page would be no site.
inline constexpr std::string_view kKeysEveryPageNeeds[] = {
    "PrettyName", "WebsiteUrl", "MainColor", "BackgroundColor", "TextColor", "ItemBackground"};

/// Whether `data`'s configuration lacks one of kKeysEveryPageNeeds.
bool lacks_keys_every_page_needs(const nlohmann::json& data);

/// For a keep-going build: the series, episodes and custom pages of a loaded `catalogue` whose
/// pages cannot be built, each with why, in key order. The keys the templates need and have no
/// default for: a series' `Titre` (its tile and its episodes' tiles show it), an episode's
/// `TextePod` (its tile's title), a page's `Titre`; and the snippets the pages read: an episode's
/// `Texte` and a page's own text. A series left out takes its episodes along, which are not named
/// again. The snippets are read on `parallel_for`'s threads.
std::vector<tavu::LeftOut> unbuildable(const tavu::DataManager& catalogue,
                                       const tavu::ParallelFor& parallel_for);

/// For a keep-going build: takes what `unbuildable` finds out of `catalogue`, counting and ranking
/// again, and adds it to `report`'s items left out.
void leave_out_unbuildable(tavu::DataManager& catalogue, tavu::LoadReport& report,
                           const tavu::ParallelFor& parallel_for);

/// "Warning: left out the episode x of s: …": the line that names an item a keep-going build left
/// out, with why.
std::string left_out_line(const tavu::LeftOut& item);

/// "Warning: left out OUTPUT/page.html, which keeps its previous version: …": the line for a page
/// that failed to render in a keep-going build, with `cause` (RenderFaults::cause) and the
/// engine's error.
std::string left_out_line(const RenderFailure& failure, const std::string& cause);

/// Adds to `pages` the pages below the output that the items left out had, which --prune must
/// keep. False when some are not known: a series whose fic could not be read lists no episodes.
bool pages_left_out(const std::vector<tavu::LeftOut>& items, std::vector<std::string>& pages);

}  // namespace site
