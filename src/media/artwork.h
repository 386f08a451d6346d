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

/// One artwork made or found, and what it was made from.
struct Artwork {
  std::string picture;   ///< the source's picture name (webpL/{picture}.webpL)
  std::string path;      ///< below the output: img/podcast/{hash}.jpg
  std::string bytes;     ///< the JPEG
  int size = 0;          ///< width and height
  bool encoded = false;  ///< made by this run (false: the file in the output was taken)
};

/// The name of the artwork of `source` (a WebP file's bytes) on `background` at `size`:
/// img/podcast/ and the hex SHA-256 of all three and kArtworkRecipe, ".jpg".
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

/// Everything the run's artwork needs: how to read a source picture, and how to find an artwork
/// the output holds already (nothing there: no value).
struct ArtworkInputs {
  /// Where the source pictures are, as warnings name them ("SOUNDBASE/webpL").
  std::string source_dir;
  std::function<tl::expected<std::string, std::string>(const std::string& picture)> read_source;
  std::function<std::optional<std::string>(const std::string& path)> read_existing;
  /// Runs `body` for 0 … n − 1, maybe on several threads.
  std::function<void(std::size_t n, const std::function<void(std::size_t)>& body)> parallel_for;
};

/// The artwork of each picture of `pictures`, made once each, on `background`; an artwork whose
/// name the output holds already (a whole JPEG of its size) is taken from there, not encoded
/// again. Pictures that cannot be read or decoded, or are beyond kMaxSourceBytes or
/// kMaxSourcePixels, get none, with a "Warning: " line in `warnings`, and so does a source smaller
/// than kArtworkSize (made all the same).
struct ArtworkSet {
  std::map<std::string, Artwork> by_picture;
  std::vector<std::string> warnings;
};
ArtworkSet make_artwork_set(const std::vector<std::string>& pictures, Rgb background,
                            const ArtworkInputs& inputs);

}  // namespace site
