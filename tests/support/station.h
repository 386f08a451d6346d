// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Small soundbases for the tests that run the program: file maps (path below the soundbase to
// bytes) that a test changes or extends for the behaviour it shows, then writes with write_tree;
// and the built program run on them.

#include <map>
#include <string>
#include <vector>

#include "support/process.h"

namespace test_support {

/// Keys and values of a fic, one map entry each; the value "<absent>" leaves its key out.
using FicKeys = std::map<std::string, std::string>;

/// A site configuration fic with every key the pages read ("Radio Test", plain colours, no
/// decorations, "accueil" as the welcome snippet, three series and three episodes on the home
/// page, no custom pages, an owner's e-mail and a pinned podcast guid); `changes` replace or add
/// keys. Keys are written in byte order.
std::string config_fic(const FicKeys& changes = {});

/// The smallest station the pages render for: the series "emission" ("Émission") with the one
/// episode "ep1" ("Premier", with its recording ogg/ep1.ogg), the configuration above with the
/// logo "logo" (a 1400-px picture, so that its feeds have their artwork) and `config` applied,
/// and the welcome snippet.
std::map<std::string, std::string> small_station(const FicKeys& config = {});

/// The line a run with feeds prints for a station without a logo (config_fic's default).
inline constexpr const char* kNoArtworkWarning =
    "Warning: the feeds have no artwork (itunes:image): the configuration has no usable Logo; the "
    "podcast directories need a square picture of at least 1400 px";

/// The small station with every input only the feeds, cards, artwork and durations read, each
/// named by a key of its own: the series text "emission" and picture "serie" (a 1400-px square),
/// the episode picture "photo" (600 × 400) and the episode's recording, besides the logo.
std::map<std::string, std::string> media_station();

/// The bytes of a short Vorbis recording of the example station (examples/soundbase/ogg/`name`.ogg,
/// each of a different size), so that a station's audio tells its duration and warns of nothing.
std::string ogg_recording(const std::string& name = "jazz-01");

/// The bytes of the example station's MP3 copy of a recording (examples/soundbase/mp3/`name`.mp3),
/// so that an episode is offered as the largest podcast directory takes it.
std::string mp3_copy(const std::string& name = "jazz-01");

/// A WebP picture (lossless) of `width` × `height` pixels: a disc of `disc` on `background`, each
/// colour as 0xRRGGBB.
std::string webp_picture(int width, int height, unsigned background = 0xfbfaf5,
                         unsigned disc = 0x2a772e);

/// A lossless WebP file of 34 bytes that decodes to `width` × `height` pixels (at most 16384
/// each): a decompression bomb when both are large.
std::string webp_declaring(int width, int height);

/// The path of the built drovik2 binary.
const std::string& drovik2_binary();

/// Runs the built drovik2 on `soundbase` into `output`, with `extra` arguments after those two.
RunResult build_site(const std::string& soundbase, const std::string& output,
                     const std::vector<std::string>& extra = {}, RunLimits limits = {});

}  // namespace test_support
