// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tavu_helpers/args.h"
#include "tavu_helpers/catalogue.h"
#include "tavu_helpers/read_ahead.h"

namespace site {

/// The most lines a kind of warning prints; the rest are counted in one more line.
inline constexpr std::size_t kWarningsShownPerKind = 20;

/// The warnings about data that gives broken pages, one line each ("Warning: …"): a list with an
/// empty name and a value cut at a second " : " (both from `report`), a series or an episode
/// named index (its page replaces an index page), an episode whose Creation is not a whole
/// number, an episode whose Ogg is "ok" without the audio file its pages link (and what its feed
/// items become: the MP3 or M4A copy offered instead, else left out), one whose Ogg is
/// "ok" in another case ("OK": no player), a PhotoPod or Logo naming a picture that webpL/
/// lacks, an audio or picture name that leads to a directory, a named pipe, a device or a socket
/// (each called what it is), and a series' Texte naming a snippet that cannot be read (its card and
/// feed go without). Kind by kind, each in the order of `data`, and past kWarningsShownPerKind
/// lines of a kind one line counts the rest ("Warning: … and 4,980 more episodes whose audio is
/// missing"). The files are looked up on `parallel_for`'s threads.
std::vector<std::string> data_warnings(const nlohmann::json& data, const tavu::LoadReport& report,
                                       const tavu::Args& args,
                                       const tavu::ParallelFor& parallel_for);

}  // namespace site
