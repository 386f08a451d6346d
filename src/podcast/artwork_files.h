// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <nlohmann/json.hpp>

#include "media/artwork.h"
#include "output/output_dir.h"
#include "output/plan.h"
#include "output/prune.h"
#include "tavu_helpers/args.h"
#include "tavu_helpers/fic.h"

namespace site {

/// The pictures the feeds' artwork is made from, for `data`: the configuration's Logo, then each
/// series' PhotoPod, in key order, each once.
std::vector<std::string> artwork_pictures(const nlohmann::json& data);

/// The feeds' artwork for `data`, made from the soundbase's pictures (artwork_pictures) on the
/// configuration's BackgroundColor, on up to `jobs` threads; an artwork the output's img/podcast
/// holds already (a whole JPEG of its size, within kMaxArtworkBytes) is read from there instead
/// of being encoded again. Warnings for what could not be made (a source beyond kMaxSourceBytes
/// is refused unread), for small sources and for a BackgroundColor that names no colour (white
/// is used).
ArtworkSet podcast_artwork(const tavu::Args& args, const nlohmann::json& data, unsigned jobs);

/// What the artwork needs of the soundbase, read from its fics before the catalogue is loaded:
/// the configuration and each listed series' fic, in the shape of `data` ({"config": …,
/// "series": {key: {"fic": …}}}). Making the artwork then holds its pictures while little else is
/// in memory, instead of on top of the whole catalogue. Fics that cannot be read are left out
/// without a word: the load reads them again and reports them.
nlohmann::json artwork_fics(const tavu::Args& args);

/// For --prune: removes from the output's img/podcast the artwork files (regular files named
/// "….jpg") that `plan` does not write, adding them to `outcome`.
void prune_artwork(const SitePlan& plan, const OutputDir& output, PruneOutcome& outcome);

}  // namespace site
