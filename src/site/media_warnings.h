// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "media/media_facts.h"
#include "tavu_helpers/args.h"
#include "tavu_helpers/read_ahead.h"
#include "tavu_helpers/snippets.h"

namespace site {

/// The soundbase's mp3/ and m4a/ as the feeds and cards see them.
struct AudioCopyListing {
  /// The copies that may be offered: the regular files and links, as tavu::list_audio_copies
  /// lists them.
  tavu::AudioCopies offered;
  /// The entries that are no file at all (a directory, a device), named only by the warnings.
  tavu::AudioCopies not_files;
};

/// Lists mp3/ and m4a/ below `args.soundbase_path` once; a directory that is not there has none.
AudioCopyListing list_copies(const tavu::Args& args);

/// Asks `facts`, before any page renders, for every fact the feeds and cards will ask for: the
/// duration of the audio each episode in the feeds offers (its MP3 copy, else its M4A copy, else
/// its Ogg file) and the size of each episode's picture, on `parallel_for`'s threads. A copy that
/// cannot be read as audio is taken out of `copies.offered`, so that the feed item and the card
/// offer the next one. Returns one "Warning: …" line for each file that tells nothing, naming it
/// below the soundbase and what it costs, kind by kind in the order of `data`, past
/// kWarningsShownPerKind lines of a kind one line counting the rest. A file that is missing is
/// not named: the data warnings name it.
std::vector<std::string> media_warnings(const nlohmann::json& data, const tavu::Args& args,
                                        AudioCopyListing& copies, MediaFacts& facts,
                                        const tavu::ParallelFor& parallel_for);

}  // namespace site
