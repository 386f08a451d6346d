// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <tl/expected.hpp>
#include <unordered_map>

#include "tavu_helpers/args.h"
#include "tavu_helpers/fic.h"

namespace tavu {

/// Hour text ("0" … "23") to the slot's fic, for the hours that have one.
using HourTable = std::unordered_map<std::string, Fic>;
/// Day name to its hours.
using ProgramTable = std::unordered_map<std::string, HourTable>;

/// The days of the grid, Monday first.
inline constexpr std::array<std::string_view, 7> kDays = {"Lundi",    "Mardi",  "Mercredi", "Jeudi",
                                                          "Vendredi", "Samedi", "Dimanche"};

/// The slot fic of `day` at `hour`: "_Grille-" + day + "_" + hour + "h", e.g. "_Grille-Lundi_0h".
std::string slot_name(std::string_view day, int hour);

/// Files the read of `day`'s slot at `hour` in `table`, adding the day if it is missing: a fic
/// under its hour text, a read error dropped, except the Stop it gives back.
[[nodiscard]] tl::expected<void, Stop> add_slot(ProgramTable& table, std::string_view day, int hour,
                                                tl::expected<Fic, LoadError> slot);

/// Reads all 168 slot fics (links followed). Every day is present; an hour is present only when
/// its slot read succeeded: every read error is dropped, except the Stop for "%" in a link.
[[nodiscard]] tl::expected<ProgramTable, Stop> read_program_table(const Args& args,
                                                                  const NoticeSink& notice);
/// As read_program_table, each slot read through `read`.
[[nodiscard]] tl::expected<ProgramTable, Stop> read_program_table(const FicReader& read);

}  // namespace tavu
