// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "media/media_facts.h"
#include "podcast/feed_plan.h"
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

/// What the facts pass learned of each file it asked about, so that the renders need neither look
/// up a file's identity nor ask the facts again. Filled before the first page renders, read-only
/// after. Its names are views into the site's data, which outlives every render; the tables are
/// sorted by name, kept small because a station may have hundreds of thousands of episodes.
class LearnedMedia {
 public:
  /// The audio an episode offers, by the name its copies and Ogg file share.
  struct Audio {
    /// Its size in bytes, 0 when there is no such file.
    std::uint64_t length = 0;
    /// Its duration in whole seconds, when `timed`.
    std::int64_t seconds = 0;
    bool timed = false;
    /// Of the choices in podcast_audio's order: 0 the MP3 copy, 1 the M4A copy, 2 the Ogg file.
    std::uint8_t chosen = 2;
  };

  /// What was learned of the audio called `name`, or null when the pass did not ask.
  const Audio* audio(std::string_view name) const;

  /// Adds what the pass learned; `name` must outlive this. Call sorted() once all are added.
  void add_audio(std::string_view name, const Audio& audio) { audio_.emplace_back(name, audio); }
  void reserve(std::size_t audio);
  void sorted();

 private:
  std::vector<std::pair<std::string_view, Audio>> audio_;
};

/// Lists mp3/ and m4a/ below `args.soundbase_path` once; a directory that is not there has none.
AudioCopyListing list_copies(const tavu::Args& args);

/// Asks `facts`, before any page renders, for every fact the feeds and cards will ask for: the
/// duration of the audio each episode in the feeds offers (its MP3 copy, else its M4A copy, else
/// its Ogg file) and the size of each episode's picture, on `parallel_for`'s threads. A copy that
/// cannot be read as audio is taken out of `copies.offered`, so that the feed item and the card
/// offer the next one. The audio no file stands for (missing, not a file, unreadable, out of the
/// soundbase) is named in `unoffered`, when given, so that the feeds leave it out. Returns
/// one "Warning: …" line for each file that tells nothing and for each recording offered only as
/// Ogg, naming it below the soundbase and what
/// it costs, kind by kind in the order of `data`, past kWarningsShownPerKind lines of a kind one
/// line counting the rest. A file that is missing is not named: the data warnings name it. With
/// `learned`, what each file told is kept there.
std::vector<std::string> media_warnings(const nlohmann::json& data, const tavu::Args& args,
                                        AudioCopyListing& copies, MediaFacts& facts,
                                        const tavu::ParallelFor& parallel_for,
                                        LearnedMedia* learned = nullptr,
                                        std::unordered_set<std::string>* unoffered = nullptr);

}  // namespace site
