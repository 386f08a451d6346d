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

/// The pictures the artwork is made from, for `data`: the configuration's Logo, then each
/// series' PhotoPod, in key order, then each episode's, each once.
std::vector<std::string> artwork_pictures(const nlohmann::json& data);

/// The artwork of the feeds and cards for `data`, made from the soundbase's pictures
/// (artwork_pictures) on the configuration's BackgroundColor, on up to `jobs` threads, and
/// written into the output's img/podcast when `write` (atomically, each file whole or absent;
/// otherwise only named). An artwork the output holds already (a whole JPEG of its size) is taken
/// as it is; `facts` (may be null) vouches for sources and artwork files not changed since, which
/// are then not opened. Warnings for what could not be made or written (a source beyond
/// kMaxSourceBytes is refused unread), for small sources and for a BackgroundColor that names no
/// colour (white is used). An episode's picture that cannot be read or is no WebP picture gets no
/// line here: the media's warnings name it.
ArtworkSet podcast_artwork(const tavu::Args& args, const nlohmann::json& data, MediaFacts* facts,
                           unsigned jobs, bool write);

/// For --prune: removes from the output's img/podcast the artwork files (regular files named
/// "….jpg") that `plan` does not write, adding them to `outcome`.
void prune_artwork(const SitePlan& plan, const OutputDir& output, PruneOutcome& outcome);

}  // namespace site
