// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace site {

/// What the on-air line says of an hour without a slot when the configuration says nothing.
inline constexpr std::string_view kDefaultOffGridText = "la programmation musicale";

/// The grid as the site's script reads it, one line of JSON with keys in byte order:
/// {"grid": {day: {hour: {"s": series page, "t": title}}}, "off": text, "zone": zone}, with all
/// seven days of `data.program_table` and only the hours that have a slot. The title is the
/// slot's Titre, else its _filename, as the programme page shows it; "s", the series page's
/// address below the site's root, is there when the slot's _filename is a series with a page.
/// "off" is the configuration's TexteHorsGrille, else kDefaultOffGridText. Text that is not UTF-8
/// is mended, never refused. `zone` is the station's (station_zone).
std::string programme_json(const nlohmann::json& data, std::string_view zone);

}  // namespace site
