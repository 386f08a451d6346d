// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace site {

/// Reads up to `size` bytes of a file from `offset` (fewer only at its end); no value when the
/// read fails.
using ReadAt = std::function<std::optional<std::string>(std::uint64_t offset, std::size_t size)>;

/// The length in seconds of the first logical stream of an Ogg Vorbis or Ogg Opus file of
/// `file_size` bytes, read through `read`: its last page's granule position minus the starting
/// granule of its first audio page, over the sample rate, less Opus's pre-skip. Only the headers
/// and the file's last 64 KiB are read (the first stream's last page lies there unless others
/// follow it; then at most its last 16 MiB). No value for anything else: another codec, damaged
/// headers, no audio page, a file that does not end with a whole page (cut short) or whose last
/// granule is below an earlier one.
std::optional<double> ogg_duration(const ReadAt& read, std::uint64_t file_size);

/// The length in seconds of the MP3 (`m4a` false) or MP4 audio file of `file_size` bytes read
/// through `read`, as its headers give it (a VBR header, the frame rate and size, the movie
/// header); no value when it tells none. A failed read is taken as the file's end. Only the
/// file's head (an MP3's ID3v2 tag and a MiB after it, an MP4's first 16 MiB) and its last 4 MiB
/// are read, each byte once.
std::optional<double> mpeg_duration(const ReadAt& read, std::uint64_t file_size, bool m4a);

/// `seconds` rounded to whole seconds, as the feeds write durations; no value for a length that
/// rounds to nothing or is not a number.
std::optional<std::int64_t> whole_seconds(std::optional<double> seconds);

}  // namespace site
