// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string_view>
#include <tl/expected.hpp>

#include "tavu_helpers/catalogue.h"
#include "tavu_helpers/fic.h"

namespace tavu {

/// True when time text `a` is later than `b`: byte-wise comparison, a longer text later than its
/// own prefix; never parsed as a number.
inline bool later(std::string_view a, std::string_view b) {
  return a > b;
}

/// The per-series step, run once its episodes are read: writes `EpisodeNumber` (the count of
/// distinct episodes) into its fic and sets `last_episode_time` to the latest episode `Creation`,
/// "0" without episodes. Stops when an episode has no `Creation`.
[[nodiscard]] tl::expected<void, Stop> finish_serie(Serie& serie);

/// The ranking step, run once everything is loaded: fills `series_by_last_episode` and
/// `episodes_by_date`, latest first; equal times by series key, then episode key, ascending.
void rank_catalogue(DataManager& catalogue);

}  // namespace tavu
