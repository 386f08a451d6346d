// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tl/expected.hpp>
#include <vector>

#include "media/media_facts.h"
#include "util/file_range.h"

namespace site {

/// A colour as the configuration writes it: "#rgb" or "#rrggbb".
struct Rgb {
  std::uint8_t r = 255, g = 255, b = 255;
  friend bool operator==(const Rgb&, const Rgb&) = default;
};
/// The colour `text` names ("#fbfaf5", "#fff", surrounding blanks ignored); no value otherwise.
std::optional<Rgb> parse_colour(std::string_view text);

/// A show's artwork as the big directories take it: a square RGB JPEG of kArtworkSize pixels
/// (kLargeArtworkSize for a source at least that large), 72 dpi, under its own content's name.
inline constexpr int kArtworkSize = 1400;
inline constexpr int kLargeArtworkSize = 3000;
/// What the artwork's name also depends on besides its source and background: the encoder and
/// its settings. Changing how pictures are made changes every name.
inline constexpr std::string_view kArtworkRecipe =
    "libjpeg q90 4:2:0 72dpi; composited, then libwebp-scaled down or stb-catmullrom-srgb up; "
    "centred within a 5% margin; 3";

/// One artwork made or found, and what it was made from. Its bytes are in the output's file
/// only: a station may have thousands.
struct Artwork {
  std::string picture;   ///< the source's picture name (webpL/{picture}.webpL)
  std::string path;      ///< below the output: img/podcast/{hash}.jpg
  int size = 0;          ///< width and height
  bool encoded = false;  ///< written by this run (false: the file in the output was taken)
};

/// The 128 first bits of a source's SHA-256: what its artwork's name is made from, and what the
/// media facts keep of it so that a source not changed is not read again.
struct SourceDigest {
  std::uint64_t high = 0;
  std::uint64_t low = 0;
  friend bool operator==(const SourceDigest&, const SourceDigest&) = default;
};
SourceDigest source_digest(std::string_view source);

/// The name of the artwork of a source of digest `digest` on `background` at `size`:
/// img/podcast/ and the hex SHA-256 of all three and kArtworkRecipe, ".jpg".
std::string artwork_path(const SourceDigest& digest, Rgb background, int size);

/// The name of the artwork of `source` (a WebP file's bytes): that of its digest.
std::string artwork_path(std::string_view source, Rgb background, int size);

/// The artwork for the WebP picture `source`: fitted whole into the square on `background`,
/// scaled (up when smaller) so its longer side is the square's less a margin of 5 % each side.
/// Fails with the reason when the source is no WebP picture or cannot be encoded.
[[nodiscard]] tl::expected<std::string, std::string> make_artwork(std::string_view source,
                                                                  Rgb background, int size);

/// Width and height of the WebP picture `source`, when it is one.
std::optional<std::pair<int, int>> webp_size(std::string_view source);

/// The largest source picture taken, in bytes of its file and in pixels its header declares: a
/// decoded picture takes four bytes a pixel, so a small file declaring more would exhaust memory.
inline constexpr std::uint64_t kMaxSourceBytes = 64u << 20;
inline constexpr std::uint64_t kMaxSourcePixels = 50'000'000;
/// Why a source file of `bytes` bytes is not read ("it is … bytes, more than 64 MiB"); no value
/// when it is within kMaxSourceBytes.
std::optional<std::string> source_bytes_refusal(std::uint64_t bytes);
/// Why a picture declaring `width` × `height` is not decoded ("it declares …×… pixels, more than
/// 50 megapixels"); no value when it is within kMaxSourcePixels.
std::optional<std::string> source_pixels_refusal(int width, int height);

/// The largest artwork file in the output that is read back: one beyond is taken for damaged.
inline constexpr std::uint64_t kMaxArtworkBytes = 64u << 20;
/// Whether `bytes` is a whole JPEG of `width` × `height`: decoded to its last line without
/// libjpeg warning of anything (a file cut short or damaged warns of missing or corrupt data).
bool whole_jpeg(std::string_view bytes, int width, int height);
/// Width and height, components and density of the JPEG `bytes` (read back with libjpeg), when
/// it is one.
struct JpegInfo {
  int width = 0, height = 0, components = 0;
  bool rgb = false;  ///< YCbCr or RGB, not grey or CMYK
  int density_unit = 0, x_density = 0, y_density = 0;
};
std::optional<JpegInfo> jpeg_info(std::string_view bytes);

/// Everything the run's artwork needs: how to find and read a source picture, how to find an
/// artwork the output holds already, and how to write a new one.
struct ArtworkInputs {
  /// Where the source pictures are, as warnings name them ("SOUNDBASE/webpL").
  std::string source_dir;
  /// The identity of a picture's source, asked without opening it, or why there is none (empty
  /// when a warning of the data names it already).
  std::function<tl::expected<util::FileIdentity, std::string>(const std::string& picture)>
      source_identity;
  /// The picture's source, read whole, or why not (empty when said elsewhere).
  std::function<tl::expected<std::string, std::string>(const std::string& picture)> read_source;
  /// The identity of the output's regular file `path` (a link is not followed): no value when
  /// none is there.
  std::function<std::optional<util::FileIdentity>(const std::string& path)> existing_identity;
  /// Whether the output's `path` is a whole JPEG of `size` × `size`, as whole_jpeg() tells.
  std::function<bool(const std::string& path, int size)> existing_whole;
  /// Writes `bytes` as the output's `path`, atomically, and gives the new file's identity, or
  /// why it could not: an empty reason when the output refuses the directory itself, which the
  /// plan then names (the artwork stays named, unwritten). Null: nothing is made or written (a
  /// check of what a build would do).
  std::function<tl::expected<util::FileIdentity, std::string>(const std::string& path,
                                                              std::string_view bytes)>
      write;
  /// What earlier runs learned (a source's digest and size, an artwork found whole), and where
  /// this one keeps what it learns; null: everything is read.
  MediaFacts* facts = nullptr;
  /// Whether the set's warnings name `picture` when it cannot be read or is no WebP picture
  /// (null: every picture); the others are named by the media's warnings. A picture it does not
  /// name still gets its line when it is refused for its size or fails to decode, and, twenty at
  /// most, when it is small.
  std::function<bool(const std::string& picture)> names_early;
  /// Runs `body` for 0 … n − 1, maybe on several threads: the encoding's.
  std::function<void(std::size_t n, const std::function<void(std::size_t)>& body)> parallel_for;
  /// As parallel_for, for finding and reading the sources, a small file each (null: parallel_for).
  std::function<void(std::size_t n, const std::function<void(std::size_t)>& body)> parallel_reads;
};

/// The artwork of each picture of `pictures`, on `background`, made once for each distinct
/// source (pictures of the same bytes share it). An artwork whose name the output holds already
/// (whole_jpeg(), or a file the media facts know was) is taken as it is: a source or artwork the
/// facts vouch for is not opened. Pictures that cannot be read or decoded, or are beyond
/// kMaxSourceBytes or kMaxSourcePixels, get none, with a "Warning: " line in `warnings`, and so
/// does an artwork that cannot be written; a source smaller than kArtworkSize is made all the
/// same, with a line.
struct ArtworkSet {
  /// Each artwork file once, in the order of the first picture that names it (its `picture`).
  std::vector<Artwork> files;
  /// Each picture that has artwork, and the index of its file: a station's thousands of episode
  /// pictures may share a few files.
  std::map<std::string, std::size_t, std::less<>> by_picture;
  std::vector<std::string> warnings;

  /// The artwork of `picture`, or null when it has none.
  const Artwork* find(std::string_view picture) const {
    const auto found = by_picture.find(picture);
    return found == by_picture.end() ? nullptr : &files[found->second];
  }
  /// The artwork of `picture`, which must have one.
  const Artwork& at(std::string_view picture) const {
    return files[by_picture.at(std::string(picture))];
  }
};
ArtworkSet make_artwork_set(const std::vector<std::string>& pictures, Rgb background,
                            const ArtworkInputs& inputs);

}  // namespace site
