// SPDX-License-Identifier: GPL-3.0-or-later
#include "media/artwork.h"

// libjpeg's header wants FILE and size_t declared before it.
#include <jpeglib.h>
#include <setjmp.h>
#include <sha2.h>
#include <stb_image_resize.h>
#include <webp/decode.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <unordered_set>
#include <utility>

#include "util/text.h"

namespace site {
namespace {

constexpr int kQuality = 90;

// libjpeg reports errors through a callback that must not return: it jumps back here.
struct JpegError {
  jpeg_error_mgr manager{};
  jmp_buf back{};
};

[[noreturn]] void jump_back(j_common_ptr info) {
  longjmp(static_cast<JpegError*>(static_cast<void*>(info->err))->back, 1);
}

void no_message(j_common_ptr) {}

// Encodes the square of `size` pixels whose rows `row(y, out)` writes (size × 3 bytes of RGB) as
// the JPEG the directories take: baseline, YCbCr 4:2:0, JFIF at 72 dpi. Rows are made one at a
// time, so the square itself is never held.
template <typename Row>
std::optional<std::string> encode_jpeg(int size, Row row) {
  jpeg_compress_struct info{};
  JpegError error;
  info.err = jpeg_std_error(&error.manager);
  error.manager.error_exit = jump_back;
  error.manager.output_message = no_message;
  unsigned char* buffer = nullptr;
  unsigned long length = 0;
  std::vector<unsigned char> line(static_cast<std::size_t>(size) * 3);
  if (setjmp(error.back) != 0) {
    jpeg_destroy_compress(&info);
    std::free(buffer);
    return std::nullopt;
  }
  jpeg_create_compress(&info);
  jpeg_mem_dest(&info, &buffer, &length);
  info.image_width = static_cast<JDIMENSION>(size);
  info.image_height = static_cast<JDIMENSION>(size);
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, kQuality, TRUE);
  info.write_JFIF_header = TRUE;
  info.density_unit = 1;  // dots per inch
  info.X_density = 72;
  info.Y_density = 72;
  jpeg_start_compress(&info, TRUE);
  while (info.next_scanline < info.image_height) {
    row(static_cast<int>(info.next_scanline), line.data());
    JSAMPROW rows[1] = {line.data()};
    jpeg_write_scanlines(&info, rows, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  std::string out(reinterpret_cast<const char*>(buffer), length);
  std::free(buffer);
  return out;
}

// `pixels` (w × h, RGBA) made RGB in place, each composited over `background`.
void composite_in_place(unsigned char* pixels, std::size_t count, Rgb background) {
  const unsigned char bg[3] = {background.r, background.g, background.b};
  for (std::size_t i = 0; i < count; ++i) {
    const unsigned char* p = pixels + i * 4;
    unsigned char* q = pixels + i * 3;
    const unsigned a = p[3];
    for (int c = 0; c < 3; ++c) {
      q[c] = static_cast<unsigned char>((p[c] * a + bg[c] * (255 - a) + 127) / 255);
    }
  }
}

std::string hex(const std::uint8_t* bytes, std::size_t n) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (std::size_t i = 0; i < n; ++i) {
    out += kHex[bytes[i] >> 4];
    out += kHex[bytes[i] & 0xF];
  }
  return out;
}

int artwork_size_for(int width, int height) {
  return width >= kLargeArtworkSize && height >= kLargeArtworkSize ? kLargeArtworkSize
                                                                   : kArtworkSize;
}

constexpr std::string_view kNotWebp = "it is not a WebP picture libwebp can decode";

// The size a picture takes in the square.
struct Fit {
  int w = 0;
  int h = 0;
};

// The size a picture of `width` × `height` takes in the square of `size`: the longer side fills
// the square but for a margin of at least 5 % on each side, which apps that round the artwork's
// corners would otherwise clip; the shorter keeps the ratio (one pixel at least). Both are
// centred on the background.
Fit fit_into(int width, int height, int size) {
  const int inner = size - 2 * ((size * 5 + 99) / 100);
  const auto scaled = [inner](int side, int longer) {
    return std::max(1, static_cast<int>(static_cast<long long>(side) * inner / longer));
  };
  return {width >= height ? inner : scaled(width, height),
          height >= width ? inner : scaled(height, width)};
}

// How a picture of `width` × `height` became the square of `size`, as a warning says it.
std::string fitting_words(int width, int height, int size) {
  const Fit fit = fit_into(width, height, size);
  const std::string square = std::to_string(size) + "×" + std::to_string(size);
  if (fit.w > width || fit.h > height) {
    return "scaled up to " + square;
  }
  if (fit.w < width || fit.h < height) {
    return "scaled down and padded to " + square;
  }
  return "padded to " + square;
}

// Decodes `source` into `config`'s output, RGBA when it has alpha and RGB otherwise: at `fit` by
// libwebp when that is smaller (it scales while it decodes); whole when it is larger, for stb to
// scale up. False when libwebp cannot decode it; the caller frees the output either way.
bool decode_to_fit(std::string_view source, const WebPBitstreamFeatures& features, Fit fit,
                   WebPDecoderConfig& config) {
  const bool up = fit.w > features.width || fit.h > features.height;
  config.output.colorspace = features.has_alpha != 0 ? MODE_RGBA : MODE_RGB;
  if (!up && (fit.w != features.width || fit.h != features.height)) {
    config.options.use_scaling = 1;
    config.options.scaled_width = fit.w;
    config.options.scaled_height = fit.h;
  }
  return WebPDecode(reinterpret_cast<const std::uint8_t*>(source.data()), source.size(), &config) ==
         VP8_STATUS_OK;
}

// `rgb` (width × height) scaled to `fit` into `fitted`; false when stb cannot.
bool resize_to_fit(const unsigned char* rgb, int width, int height, Fit fit,
                   std::vector<unsigned char>& fitted) {
  fitted.resize(static_cast<std::size_t>(fit.w) * static_cast<std::size_t>(fit.h) * 3);
  return stbir_resize_uint8_generic(rgb, width, height, 0, fitted.data(), fit.w, fit.h, 0, 3,
                                    STBIR_ALPHA_CHANNEL_NONE, 0, STBIR_EDGE_CLAMP,
                                    STBIR_FILTER_CATMULLROM, STBIR_COLORSPACE_SRGB, nullptr) != 0;
}

// The JPEG of the square of `size` on `background` with the RGB picture `pixels` of `fit`
// centred in it.
std::optional<std::string> encode_centred(const unsigned char* pixels, Fit fit, int size,
                                          Rgb background) {
  const int left = (size - fit.w) / 2;
  const int top = (size - fit.h) / 2;
  const auto row = [&](int y, unsigned char* out) {
    for (int x = 0; x < size; ++x) {
      out[x * 3] = background.r;
      out[x * 3 + 1] = background.g;
      out[x * 3 + 2] = background.b;
    }
    if (y >= top && y < top + fit.h) {
      std::memcpy(out + static_cast<std::size_t>(left) * 3,
                  pixels + static_cast<std::size_t>(y - top) * static_cast<std::size_t>(fit.w) * 3,
                  static_cast<std::size_t>(fit.w) * 3);
    }
  };
  return encode_jpeg(size, row);
}

}  // namespace

std::optional<Rgb> parse_colour(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
    text.remove_prefix(1);
  }
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) {
    text.remove_suffix(1);
  }
  if (text.size() != 4 && text.size() != 7) {
    return std::nullopt;
  }
  if (text[0] != '#') {
    return std::nullopt;
  }
  int digits[6] = {};
  const std::size_t n = text.size() - 1;
  for (std::size_t i = 0; i < n; ++i) {
    digits[i] = util::hex_digit(text[i + 1]);
    if (digits[i] < 0) {
      return std::nullopt;
    }
  }
  const auto channel = [&](std::size_t i) {
    return static_cast<std::uint8_t>(n == 3 ? digits[i] * 17
                                            : digits[2 * i] * 16 + digits[2 * i + 1]);
  };
  return Rgb{channel(0), channel(1), channel(2)};
}

std::string artwork_path(std::string_view source, Rgb background, int size) {
  SHA2_CTX context;
  SHA256Init(&context);
  const auto add = [&](std::string_view part) {
    // Each part with its length first, so that no two sets of parts hash alike.
    const std::string length = std::to_string(part.size()) + ":";
    SHA256Update(&context, reinterpret_cast<const std::uint8_t*>(length.data()), length.size());
    SHA256Update(&context, reinterpret_cast<const std::uint8_t*>(part.data()), part.size());
  };
  add(source);
  const char colour[3] = {static_cast<char>(background.r), static_cast<char>(background.g),
                          static_cast<char>(background.b)};
  add(std::string_view(colour, 3));
  add(std::to_string(size));
  add(kArtworkRecipe);
  std::uint8_t digest[SHA256_DIGEST_LENGTH];
  SHA256Final(digest, &context);
  return "img/podcast/" + hex(digest, sizeof digest) + ".jpg";
}

std::optional<std::pair<int, int>> webp_size(std::string_view source) {
  int width = 0;
  int height = 0;
  if (WebPGetInfo(reinterpret_cast<const std::uint8_t*>(source.data()), source.size(), &width,
                  &height) == 0) {
    return std::nullopt;
  }
  return std::pair{width, height};
}

std::optional<std::string> source_bytes_refusal(std::uint64_t bytes) {
  if (bytes <= kMaxSourceBytes) {
    return std::nullopt;
  }
  return "it is " + std::to_string(bytes) + " bytes, more than " +
         std::to_string(kMaxSourceBytes >> 20) + " MiB";
}

std::optional<std::string> source_pixels_refusal(int width, int height) {
  if (static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) <= kMaxSourcePixels) {
    return std::nullopt;
  }
  return "it declares " + std::to_string(width) + "×" + std::to_string(height) +
         " pixels, more than " + std::to_string(kMaxSourcePixels / 1'000'000) + " megapixels";
}

tl::expected<std::string, std::string> make_artwork(std::string_view source, Rgb background,
                                                    int size) {
  const auto* data = reinterpret_cast<const std::uint8_t*>(source.data());
  WebPBitstreamFeatures features{};
  if (WebPGetFeatures(data, source.size(), &features) != VP8_STATUS_OK || features.width <= 0 ||
      features.height <= 0) {
    return tl::make_unexpected(std::string(kNotWebp));
  }
  // Checked before libwebp allocates the whole decoded picture.
  if (auto refused = source_bytes_refusal(source.size())) {
    return tl::make_unexpected(std::move(*refused));
  }
  if (auto refused = source_pixels_refusal(features.width, features.height)) {
    return tl::make_unexpected(std::move(*refused));
  }
  const Fit fit = fit_into(features.width, features.height, size);
  WebPDecoderConfig config;
  if (WebPInitDecoderConfig(&config) == 0) {
    return tl::make_unexpected("libwebp could not start");
  }
  if (!decode_to_fit(source, features, fit, config)) {
    WebPFreeDecBuffer(&config.output);
    return tl::make_unexpected(std::string(kNotWebp));
  }
  const int got_w = config.output.width;
  const int got_h = config.output.height;
  unsigned char* decoded = config.output.u.RGBA.rgba;
  // Made RGB on the background before any scaling, so that only fit.w × fit.h × 3 bytes are held
  // while encoding.
  if (features.has_alpha != 0) {
    composite_in_place(decoded, static_cast<std::size_t>(got_w) * static_cast<std::size_t>(got_h),
                       background);
  }
  std::vector<unsigned char> fitted;
  const unsigned char* pixels = decoded;
  if (got_w != fit.w || got_h != fit.h) {
    const bool resized = resize_to_fit(decoded, got_w, got_h, fit, fitted);
    WebPFreeDecBuffer(&config.output);
    decoded = nullptr;
    if (!resized) {
      return tl::make_unexpected("it could not be resized");
    }
    pixels = fitted.data();
  }
  auto jpeg = encode_centred(pixels, fit, size, background);
  if (decoded != nullptr) {
    WebPFreeDecBuffer(&config.output);
  }
  if (!jpeg) {
    return tl::make_unexpected("libjpeg could not encode it");
  }
  return std::move(*jpeg);
}

std::optional<JpegInfo> jpeg_info(std::string_view bytes) {
  jpeg_decompress_struct info{};
  JpegError error;
  info.err = jpeg_std_error(&error.manager);
  error.manager.error_exit = jump_back;
  error.manager.output_message = no_message;
  if (setjmp(error.back) != 0) {
    jpeg_destroy_decompress(&info);
    return std::nullopt;
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(bytes.data()),
               static_cast<unsigned long>(bytes.size()));
  if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK) {
    jpeg_destroy_decompress(&info);
    return std::nullopt;
  }
  JpegInfo out;
  out.width = static_cast<int>(info.image_width);
  out.height = static_cast<int>(info.image_height);
  out.components = info.num_components;
  out.rgb = info.jpeg_color_space == JCS_YCbCr || info.jpeg_color_space == JCS_RGB;
  out.density_unit = info.density_unit;
  out.x_density = info.X_density;
  out.y_density = info.Y_density;
  jpeg_destroy_decompress(&info);
  return out;
}

bool whole_jpeg(std::string_view bytes, int width, int height) {
  jpeg_decompress_struct info{};
  JpegError error;
  info.err = jpeg_std_error(&error.manager);
  error.manager.error_exit = jump_back;
  error.manager.output_message = no_message;
  if (setjmp(error.back) != 0) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(bytes.data()),
               static_cast<unsigned long>(bytes.size()));
  if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK ||
      info.image_width != static_cast<JDIMENSION>(width) ||
      info.image_height != static_cast<JDIMENSION>(height)) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  jpeg_start_decompress(&info);
  std::vector<unsigned char> line(static_cast<std::size_t>(info.output_width) *
                                  static_cast<std::size_t>(info.output_components));
  while (info.output_scanline < info.output_height) {
    JSAMPROW rows[1] = {line.data()};
    jpeg_read_scanlines(&info, rows, 1);
  }
  jpeg_finish_decompress(&info);
  // libjpeg only warns of data that ends early or is corrupt, and makes up the rest.
  const bool whole = error.manager.num_warnings == 0;
  jpeg_destroy_decompress(&info);
  return whole;
}

namespace {

// One picture's artwork, or why there is none.
struct Work {
  std::string picture;
  tl::expected<std::string, std::string> source = std::string();
  std::optional<Artwork> artwork = {};
  std::string warning = {};
  std::string failure = {};
};

// Why `source` is not made into an artwork, checked before anything is decoded; no value when
// it may be.
std::optional<std::string> source_refusal(const std::string& source,
                                          const std::optional<std::pair<int, int>>& size) {
  if (!size) {
    return "it is not a WebP picture";
  }
  if (auto refused = source_bytes_refusal(source.size())) {
    return refused;
  }
  return source_pixels_refusal(size->first, size->second);
}

void make_work(Work& w, Rgb background, const ArtworkInputs& inputs) {
  w.source = inputs.read_source(w.picture);
  if (!w.source) {
    w.failure = w.source.error();
    return;
  }
  const auto size = webp_size(*w.source);
  if (auto refused = source_refusal(*w.source, size)) {
    w.failure = std::move(*refused);
    return;
  }
  const int square = artwork_size_for(size->first, size->second);
  if (size->first < kArtworkSize || size->second < kArtworkSize) {
    w.warning = "is " + std::to_string(size->first) + "×" + std::to_string(size->second) + " px, " +
                fitting_words(size->first, size->second, square) +
                ": the podcast directories want at least " + std::to_string(kArtworkSize) + " px";
  }
  Artwork art{w.picture, artwork_path(*w.source, background, square), {}, square, false};
  // An artwork's name says what it is made of: a whole one of the right size is the same.
  if (auto existing = inputs.read_existing(art.path)) {
    if (whole_jpeg(*existing, square, square)) {
      art.bytes = std::move(*existing);
      w.artwork = std::move(art);
      return;
    }
  }
  auto jpeg = make_artwork(*w.source, background, square);
  if (!jpeg) {
    w.failure = jpeg.error();
    return;
  }
  art.bytes = std::move(*jpeg);
  art.encoded = true;
  w.artwork = std::move(art);
}

}  // namespace

ArtworkSet make_artwork_set(const std::vector<std::string>& pictures, Rgb background,
                            const ArtworkInputs& inputs) {
  std::vector<Work> work;
  std::unordered_set<std::string_view> seen;
  for (const std::string& picture : pictures) {
    if (!picture.empty() && seen.insert(picture).second) {
      Work w;
      w.picture = picture;
      work.push_back(std::move(w));
    }
  }
  inputs.parallel_for(work.size(), [&](std::size_t i) { make_work(work[i], background, inputs); });
  ArtworkSet set;
  for (Work& w : work) {
    const std::string name = inputs.source_dir + "/" + w.picture + ".webpL";
    if (!w.warning.empty()) {
      set.warnings.push_back("Warning: the podcast artwork from " + name + " " + w.warning);
    }
    if (!w.source && w.failure.empty()) {
      continue;  // said already
    }
    if (!w.failure.empty()) {
      set.warnings.push_back("Warning: no podcast artwork from " + name + ": " + w.failure);
      continue;
    }
    set.by_picture.emplace(w.picture, std::move(*w.artwork));
  }
  return set;
}

}  // namespace site
