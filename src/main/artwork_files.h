#pragma once

#include <nlohmann/json.hpp>

#include "main/artwork.h"
#include "main/output_dir.h"
#include "main/output_plan.h"
#include "main/prune.h"
#include "tavu_helpers/args.h"

namespace site {

/// The feeds' artwork for `data`, made from the soundbase's pictures (artwork_pictures) on the
/// configuration's BackgroundColor, on up to `jobs` threads; an artwork the output's img/podcast
/// holds already is read from there instead of being encoded again. Warnings for what could not
/// be made, for small sources and for a BackgroundColor that names no colour (white is used).
ArtworkSet podcast_artwork(const tavu::Args& args, const nlohmann::json& data, unsigned jobs);

/// For --prune: removes from the output's img/podcast the artwork files (regular files named
/// "….jpg") that `plan` does not write, adding them to `outcome`.
void prune_artwork(const SitePlan& plan, const OutputDir& output, PruneOutcome& outcome);

}  // namespace site
