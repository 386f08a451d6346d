// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "calendar/zone.h"

namespace site {

/// `text` as an iCalendar TEXT value: "\", ";" and "," backslashed, each line break (LF, CR LF
/// or CR) as "\n", and the other control characters but the tab left out.
std::string calendar_text(std::string_view text);

/// Appends the content line `line` folded into lines of at most 75 octets, each continuation
/// beginning with a space, never inside a UTF-8 character, each line ended by CR LF.
void append_folded(std::string_view line, std::string& out);

/// The weekly programme of `data.program_table` as an iCalendar file: one weekly event per run
/// of consecutive hours of a day whose slots have the same title (`Titre`, else `_filename`) and
/// link the same series (a `_filename` of `data.series`) or none, in `zone`, dated in the week of Monday 2024-01-01 so that the bytes
/// depend on the grid alone. With an `origin`, a slot whose `_filename` is a series with a page
/// gives its event that page's address, and the events' UIDs end with the origin's host. Days,
/// then hours, in the grid's order; a `data` of the wrong shape gives the events of what is there.
std::string programme_calendar(const nlohmann::json& data, const StationZone& zone,
                               const std::optional<std::string>& origin);

/// Where the programme's calendar is written below the output.
inline constexpr std::string_view kCalendarPath = "programme.ics";

}  // namespace site
