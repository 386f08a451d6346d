// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <nlohmann/json.hpp>

#include "tavu_helpers/args.h"
#include "tavu_helpers/catalogue.h"
#include "tavu_helpers/fic.h"

namespace tavu {

/// The options as an object of seven strings keyed by field name.
nlohmann::json args_to_value(const Args& args);

/// A fic as an object of strings.
nlohmann::json fic_to_value(const Fic& fic);

/// A series as `data.series` holds it: `episodes`, `fic`, `filename`, `last_episode_time`, `tavu`.
nlohmann::json serie_to_value(const Serie& serie);

/// The template value `data`: an independent copy of the catalogue, every leaf a string, every
/// object presenting its keys in byte order.
nlohmann::json to_data(const DataManager& catalogue);

/// The same value, made by moving the catalogue's texts into it: the catalogue is left empty, and
/// the run never holds the catalogue and `data` in full at once.
nlohmann::json to_data(DataManager&& catalogue);

}  // namespace tavu
