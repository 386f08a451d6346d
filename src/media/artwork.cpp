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
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "util/fnv.h"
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

SourceDigest source_digest(std::string_view source) {
  SHA2_CTX context;
  SHA256Init(&context);
  SHA256Update(&context, reinterpret_cast<const std::uint8_t*>(source.data()), source.size());
  std::uint8_t digest[SHA256_DIGEST_LENGTH];
  SHA256Final(digest, &context);
  SourceDigest out;
  for (std::size_t i = 0; i < 8; ++i) {
    out.high = out.high << 8 | digest[i];
    out.low = out.low << 8 | digest[8 + i];
  }
  return out;
}

std::string artwork_path(const SourceDigest& digest, Rgb background, int size) {
  SHA2_CTX context;
  SHA256Init(&context);
  const auto add = [&](std::string_view part) {
    // Each part with its length first, so that no two sets of parts hash alike.
    const std::string length = std::to_string(part.size()) + ":";
    SHA256Update(&context, reinterpret_cast<const std::uint8_t*>(length.data()), length.size());
    SHA256Update(&context, reinterpret_cast<const std::uint8_t*>(part.data()), part.size());
  };
  char source[16];
  for (std::size_t i = 0; i < 8; ++i) {
    source[i] = static_cast<char>(digest.high >> (56 - 8 * i));
    source[8 + i] = static_cast<char>(digest.low >> (56 - 8 * i));
  }
  add(std::string_view(source, sizeof source));
  const char colour[3] = {static_cast<char>(background.r), static_cast<char>(background.g),
                          static_cast<char>(background.b)};
  add(std::string_view(colour, 3));
  add(std::to_string(size));
  add(kArtworkRecipe);
  std::uint8_t out[SHA256_DIGEST_LENGTH];
  SHA256Final(out, &context);
  return "img/podcast/" + hex(out, sizeof out) + ".jpg";
}

std::string artwork_path(std::string_view source, Rgb background, int size) {
  return artwork_path(source_digest(source), background, size);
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
  // Every coefficient is still decoded, which is where damage shows, but no picture is drawn
  // beyond an eighth of its size: a rebuild checks thousands of these.
  info.scale_num = 1;
  info.scale_denom = 8;
  info.dct_method = JDCT_IFAST;
  info.do_fancy_upsampling = FALSE;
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

// Small pictures not named early get this many lines, then one counting the rest: a station may
// have thousands of episode pictures.
constexpr std::size_t kSmallShown = 20;

// One picture's artwork, or why there is none.
struct Work {
  std::string picture;
  std::optional<Artwork> artwork = {};
  std::string warning = {};
  std::string failure = {};
  bool said = false;     // the reader gave no reason: a warning of the data names it
  bool early = false;    // the failure is in finding or reading the file or its header
  std::size_t file = 0;  // which of the distinct files it shares
};

// What the artwork's name needs of a source: its size and digest.
struct SourceFacts {
  int width = 0;
  int height = 0;
  SourceDigest digest;
};

// The source's facts as the media facts keep them for the file of identity `id`, unread.
std::optional<SourceFacts> known_source(MediaFacts* facts, const util::FileIdentity& id) {
  if (facts == nullptr) {
    return std::nullopt;
  }
  const auto size = facts->recall(MediaKind::Webp, id);
  const auto digest = facts->recall(MediaKind::WebpDigest, id);
  if (!size || !size->known || !digest || !digest->known) {
    return std::nullopt;
  }
  return SourceFacts{static_cast<int>(size->width()), static_cast<int>(size->height()),
                     SourceDigest{static_cast<std::uint64_t>(digest->numbers[0]),
                                  static_cast<std::uint64_t>(digest->numbers[1])}};
}

// The facts of `source`, kept for the file of identity `id`; no value when it is no WebP picture.
std::optional<SourceFacts> learn_source(std::string_view source, const util::FileIdentity& id,
                                        MediaFacts* facts) {
  const auto size = webp_size(source);
  if (!size) {
    return std::nullopt;
  }
  const SourceFacts told{size->first, size->second, source_digest(source)};
  if (facts != nullptr) {
    facts->remember(MediaKind::Webp, id, MediaFact::picture(told.width, told.height));
    facts->remember(MediaKind::WebpDigest, id,
                    MediaFact{true,
                              {static_cast<std::int64_t>(told.digest.high),
                               static_cast<std::int64_t>(told.digest.low)}});
  }
  return told;
}

void fail(Work& w, std::string why, bool early) {
  w.failure = std::move(why);
  w.said = w.failure.empty();
  w.early = early;
}

// Finds `w`'s source and names its artwork, reading the source only when the media facts do not
// know it; no source is kept, so that thousands of episode pictures are never held at once.
void name_work(Work& w, Rgb background, const ArtworkInputs& inputs) {
  auto id = inputs.source_identity(w.picture);
  if (!id) {
    fail(w, std::move(id.error()), true);
    return;
  }
  if (auto refused = source_bytes_refusal(id->size)) {
    fail(w, std::move(*refused), false);
    return;
  }
  auto told = known_source(inputs.facts, *id);
  if (!told) {
    auto source = inputs.read_source(w.picture);
    if (!source) {
      fail(w, std::move(source.error()), true);
      return;
    }
    told = learn_source(*source, *id, inputs.facts);
    if (!told) {
      fail(w, "it is not a WebP picture", true);
      return;
    }
  }
  if (auto refused = source_pixels_refusal(told->width, told->height)) {
    fail(w, std::move(*refused), false);
    return;
  }
  const int square = artwork_size_for(told->width, told->height);
  if (told->width < kArtworkSize || told->height < kArtworkSize) {
    w.warning = "is " + std::to_string(told->width) + "×" + std::to_string(told->height) + " px, " +
                fitting_words(told->width, told->height, square) +
                ": the podcast directories want at least " + std::to_string(kArtworkSize) + " px";
  }
  w.artwork = Artwork{w.picture, artwork_path(told->digest, background, square), square, false};
}

// One artwork file, shared by every picture whose source has the same bytes.
struct File {
  const Work* first = nullptr;
  bool encoded = false;
  std::string failure = {};
};

// What the media facts keep of an artwork found whole: its name's hash and its size, so that a
// file renamed into another's place is not taken for it.
MediaFact whole_artwork(const Artwork& art) {
  return MediaFact{true, {static_cast<std::int64_t>(util::fnv1a_64(art.path)), art.size}};
}

// Whether the output holds `art` already: a file the facts know was whole, unopened, or one that
// looks whole now.
bool taken_from_output(const Artwork& art, const ArtworkInputs& inputs) {
  const auto id = inputs.existing_identity(art.path);
  if (!id) {
    return false;
  }
  const MediaFact whole = whole_artwork(art);
  if (inputs.facts != nullptr) {
    if (const auto known = inputs.facts->recall(MediaKind::Artwork, *id); known == whole) {
      return true;
    }
  }
  if (!inputs.existing_whole(art.path, art.size)) {
    return false;
  }
  if (inputs.facts != nullptr) {
    inputs.facts->remember(MediaKind::Artwork, *id, whole);
  }
  return true;
}

// Takes `file` from the output when it is there whole, or else reads its first picture again,
// encodes it and writes it.
void make_file(File& file, Rgb background, const ArtworkInputs& inputs) {
  const Artwork& art = *file.first->artwork;
  // An artwork's name says what it is made of: a whole one of the right size is the same.
  if (taken_from_output(art, inputs) || !inputs.write) {
    return;
  }
  auto source = inputs.read_source(file.first->picture);
  if (!source) {
    file.failure = source.error().empty() ? "it could not be read again" : source.error();
    return;
  }
  if (artwork_path(*source, background, art.size) != art.path) {
    file.failure = "it changed while the build read it";
    return;
  }
  auto jpeg = make_artwork(*source, background, art.size);
  *source = std::string();
  if (!jpeg) {
    file.failure = std::move(jpeg.error());
    return;
  }
  auto written = inputs.write(art.path, *jpeg);
  if (!written) {
    file.failure = std::move(written.error());  // empty: the output's own failure, said by it
    return;
  }
  if (inputs.facts != nullptr) {
    inputs.facts->remember(MediaKind::Artwork, *written, whole_artwork(art));
  }
  file.encoded = true;
}

// The distinct files of `work`'s artwork, each with the first picture that names it.
std::vector<File> files_of(std::vector<Work>& work) {
  std::vector<File> files;
  std::unordered_map<std::string_view, std::size_t> file_of;
  for (Work& w : work) {
    if (w.artwork) {
      const auto [at, first] = file_of.try_emplace(w.artwork->path, files.size());
      if (first) {
        files.push_back(File{&w});
      }
      w.file = at->second;
    }
  }
  return files;
}

}  // namespace

ArtworkSet make_artwork_set(const std::vector<std::string>& pictures, Rgb background,
                            const ArtworkInputs& inputs) {
  std::vector<Work> work;
  std::unordered_set<std::string_view> seen;
  for (const std::string& picture : pictures) {
    if (!picture.empty() && seen.insert(picture).second) {
      work.push_back(Work{picture});
    }
  }
  const auto& reads = inputs.parallel_reads ? inputs.parallel_reads : inputs.parallel_for;
  reads(work.size(), [&](std::size_t i) { name_work(work[i], background, inputs); });
  // Pictures of the same bytes (links, copies) share one file: found or made once.
  std::vector<File> files = files_of(work);
  inputs.parallel_for(files.size(),
                      [&](std::size_t i) { make_file(files[i], background, inputs); });
  ArtworkSet set;
  std::vector<std::size_t> index_of(files.size(), files.size());
  std::size_t small_unnamed = 0;
  for (Work& w : work) {
    const std::string name = inputs.source_dir + "/" + w.picture + ".webpL";
    const bool named = !inputs.names_early || inputs.names_early(w.picture);
    if (!w.warning.empty() && (named || small_unnamed++ < kSmallShown)) {
      set.warnings.push_back("Warning: the podcast artwork from " + name + " " + w.warning);
    }
    if (w.said || (w.early && !named)) {
      continue;
    }
    const std::string& failure = w.artwork ? files[w.file].failure : w.failure;
    if (!failure.empty()) {
      set.warnings.push_back("Warning: no podcast artwork from " + name + ": " + failure);
      continue;
    }
    std::size_t& index = index_of[w.file];
    if (index == files.size()) {
      index = set.files.size();
      w.artwork->encoded = files[w.file].encoded;
      set.files.push_back(std::move(*w.artwork));
    }
    set.by_picture.emplace(std::move(w.picture), index);
  }
  if (small_unnamed > kSmallShown) {
    set.warnings.push_back("Warning: … and " + util::grouped(small_unnamed - kSmallShown) +
                           " more pictures smaller than " + std::to_string(kArtworkSize) +
                           " px, made into artwork all the same");
  }
  return set;
}

}  // namespace site
