#pragma once

#include <nlohmann/json.hpp>
#include <string_view>
#include <vector>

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

}  // namespace site
