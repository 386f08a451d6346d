/*
 * Turns WebP pictures into square JPEG artwork, each stored under a name hashed from what it is
 * made of. make_artwork_set drives the work: for each distinct picture it reads the source, takes
 * its size from the header, derives the path, and calls make_artwork only when no usable file
 * exists there. make_artwork decodes, scales, blends onto the background and encodes. Sources,
 * existing files and threads are reached through ArtworkInputs, and failures end up as warnings in
 * the returned set, so one bad picture does not stop the others.
 */
#include "main/artwork.h"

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
#include <utility>

namespace site {
namespace {

// The value of a hexadecimal digit in either case, or -1 for other characters, which parse_colour
// takes as a refusal.
int hex_digit(char c) {
  if (c >= '0' && c <= '9') {
    return c - '0';
  }
  if (c >= 'a' && c <= 'f') {
    return c - 'a' + 10;
  }
  if (c >= 'A' && c <= 'F') {
    return c - 'A' + 10;
  }
  return -1;
}

constexpr int kQuality = 90;

// libjpeg reports errors through a callback that must not return: it jumps back here.
struct JpegError {
  // Has to stay the first member: libjpeg knows only a pointer to the manager, and jump_back casts
  // that pointer to the whole struct to find `back`.
  jpeg_error_mgr manager{};
  jmp_buf back{};
};

// Replaces libjpeg's default error_exit, which would end the process. The function that called
// setjmp must still be running when this is called.
[[noreturn]] void jump_back(j_common_ptr info) {
  longjmp(static_cast<JpegError*>(static_cast<void*>(info->err))->back, 1);
}

// Keeps libjpeg's messages off stderr, where its default handler prints them.
void no_message(j_common_ptr) {}

// Encodes `rgb` (size × size × 3) as the JPEG the directories take: baseline, YCbCr 4:2:0, JFIF
// at 72 dpi.
std::optional<std::string> encode_jpeg(const std::vector<unsigned char>& rgb, int size) {
  jpeg_compress_struct info{};
  JpegError error;
  // Set before the compressor is created, because jpeg_create_compress can already report an error
  // through it.
  info.err = jpeg_std_error(&error.manager);
  error.manager.error_exit = jump_back;
  error.manager.output_message = no_message;
  unsigned char* buffer = nullptr;
  unsigned long length = 0;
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
  // Needs in_color_space to be set and resets the other parameters, so quality, Huffman
  // optimization and density must follow it.
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, kQuality, TRUE);
  info.optimize_coding = TRUE;
  info.write_JFIF_header = TRUE;
  info.density_unit = 1;  // dots per inch
  info.X_density = 72;
  info.Y_density = 72;
  jpeg_start_compress(&info, TRUE);
  const auto stride = static_cast<std::size_t>(size) * 3;
  while (info.next_scanline < info.image_height) {
    // libjpeg takes rows as non-const pointers but only reads them when compressing.
    // jpeg_write_scanlines advances next_scanline, which moves both this pointer and the loop.
    JSAMPROW row = const_cast<unsigned char*>(rgb.data()) + info.next_scanline * stride;
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  std::string out(reinterpret_cast<const char*>(buffer), length);
  // jpeg_mem_dest allocates the buffer with malloc and leaves it to the caller;
  // jpeg_destroy_compress does not release it.
  std::free(buffer);
  return out;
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

// Both sides must reach the large size: a picture that is wide enough but a pixel too low gets
// kArtworkSize.
int artwork_size_for(int width, int height) {
  return width >= kLargeArtworkSize && height >= kLargeArtworkSize ? kLargeArtworkSize
                                                                   : kArtworkSize;
}

}  // namespace

// Accepts "#rgb" and "#rrggbb" in either case, with spaces and tabs around it. Anything else,
// colour names included, gives nullopt.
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
    digits[i] = hex_digit(text[i + 1]);
    if (digits[i] < 0) {
      return std::nullopt;
    }
  }
  // A short digit is doubled, which is a multiplication by 17: in "#0f8" the 8 becomes 136, or
  // 0x88. In the long form two digits make a channel: the "1e" of "#1e90ff" is 1 * 16 + 14 = 30.
  const auto channel = [&](std::size_t i) {
    return static_cast<std::uint8_t>(n == 3 ? digits[i] * 17
                                            : digits[2 * i] * 16 + digits[2 * i + 1]);
  };
  return Rgb{channel(0), channel(1), channel(2)};
}

// Hashes the source bytes, background, size and recipe, so a change to one of them leads to
// another file name. That lets make_artwork_set reuse a file by its name alone, once its
// dimensions are checked. The name is 64 hex digits and ".jpg".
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
  // The length is passed explicitly, as a channel may be 0 and would end a C string.
  add(std::string_view(colour, 3));
  add(std::to_string(size));
  add(kArtworkRecipe);
  std::uint8_t digest[SHA256_DIGEST_LENGTH];
  SHA256Final(digest, &context);
  return "img/podcast/" + hex(digest, sizeof digest) + ".jpg";
}

// Reads the header only, so size and path are known without the cost of decoding. A picture that
// passes here can still fail in make_artwork.
std::optional<std::pair<int, int>> webp_size(std::string_view source) {
  int width = 0;
  int height = 0;
  if (WebPGetInfo(reinterpret_cast<const std::uint8_t*>(source.data()), source.size(), &width,
                  &height) == 0) {
    return std::nullopt;
  }
  return std::pair{width, height};
}

tl::expected<std::string, std::string> make_artwork(std::string_view source, Rgb background,
                                                    int size) {
  int width = 0;
  int height = 0;
  std::unique_ptr<std::uint8_t, void (*)(void*)> rgba(
      WebPDecodeRGBA(reinterpret_cast<const std::uint8_t*>(source.data()), source.size(), &width,
                     &height),
      WebPFree);
  if (rgba == nullptr || width <= 0 || height <= 0) {
    return tl::make_unexpected("it is not a WebP picture libwebp can decode");
  }
  // The longer side fills the square; the shorter one is centred on the background.
  const int fit_w =
      width >= height
          ? size
          : std::max(1, static_cast<int>(static_cast<long long>(width) * size / height));
  const int fit_h =
      height >= width
          ? size
          : std::max(1, static_cast<int>(static_cast<long long>(height) * size / width));
  std::vector<unsigned char> fitted(static_cast<std::size_t>(fit_w) * fit_h * 4);
  // Strides of 0 mean tightly packed rows. Channel 3 is named as alpha, so colours are weighted by
  // it while filtering and come back unpremultiplied, as the blend below expects.
  if (stbir_resize_uint8_generic(rgba.get(), width, height, 0, fitted.data(), fit_w, fit_h, 0, 4, 3,
                                 0, STBIR_EDGE_CLAMP, STBIR_FILTER_CATMULLROM,
                                 STBIR_COLORSPACE_SRGB, nullptr) == 0) {
    return tl::make_unexpected("it could not be resized");
  }
  std::vector<unsigned char> rgb(static_cast<std::size_t>(size) * size * 3);
  for (std::size_t i = 0; i < rgb.size(); i += 3) {
    rgb[i] = background.r;
    rgb[i + 1] = background.g;
    rgb[i + 2] = background.b;
  }
  // An odd remainder puts the extra line at the right or bottom: with 499 free rows, 249 lie above
  // and 250 below.
  const int left = (size - fit_w) / 2;
  const int top = (size - fit_h) / 2;
  for (int y = 0; y < fit_h; ++y) {
    for (int x = 0; x < fit_w; ++x) {
      const unsigned char* p = &fitted[(static_cast<std::size_t>(y) * fit_w + x) * 4];
      unsigned char* q = &rgb[(static_cast<std::size_t>(y + top) * size + (x + left)) * 3];
      const unsigned a = p[3];
      for (int c = 0; c < 3; ++c) {
        // Blends over the background already in `q`. Adding 127 rounds to the nearest value: 101
        // at alpha 128 over 0 is 12928 / 255, about 50.7, and becomes 51 instead of 50.
        q[c] = static_cast<unsigned char>((p[c] * a + q[c] * (255 - a) + 127) / 255);
      }
    }
  }
  auto jpeg = encode_jpeg(rgb, size);
  if (!jpeg) {
    return tl::make_unexpected("libjpeg could not encode it");
  }
  return std::move(*jpeg);
}

// Reads the header without decoding pixels, and gives nullopt when libjpeg rejects it. Errors come
// back through setjmp as in encode_jpeg.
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

ArtworkSet make_artwork_set(const std::vector<std::string>& pictures, Rgb background,
                            const ArtworkInputs& inputs) {
  // One picture's slot: what its worker leaves for the loop that builds the set. A warning may
  // stand beside an artwork or a failure.
  struct Work {
    std::string picture;
    tl::expected<std::string, std::string> source = std::string();
    std::optional<Artwork> artwork = {};
    std::string warning = {};
    std::string failure = {};
  };
  std::vector<Work> work;
  for (const std::string& picture : pictures) {
    bool seen = false;
    for (const Work& w : work) {
      // Duplicates are dropped in order of first appearance, so a picture is encoded once and the
      // warnings follow the order of `pictures`.
      seen = seen || w.picture == picture;
    }
    if (!seen && !picture.empty()) {
      Work w;
      w.picture = picture;
      work.push_back(std::move(w));
    }
  }
  // Each call touches only its own work[i], and the vector does not grow any more, so the slots
  // need no lock. The callbacks in `inputs` may be called from several threads at once.
  inputs.parallel_for(work.size(), [&](std::size_t i) {
    Work& w = work[i];
    w.source = inputs.read_source(w.picture);
    if (!w.source) {
      w.failure = w.source.error();
      return;
    }
    const auto size = webp_size(*w.source);
    if (!size) {
      w.failure = "it is not a WebP picture";
      return;
    }
    const int square = artwork_size_for(size->first, size->second);
    if (size->first < kArtworkSize || size->second < kArtworkSize) {
      w.warning = "is " + std::to_string(size->first) + "×" + std::to_string(size->second) +
                  " px, scaled up to " + std::to_string(square) + "×" + std::to_string(square) +
                  ": the podcast directories want at least " + std::to_string(kArtworkSize) + " px";
    }
    Artwork art{w.picture, artwork_path(*w.source, background, square), {}, square, false};
    // An artwork's name says what it is made of: a valid one of the right size is the same.
    if (auto existing = inputs.read_existing(art.path)) {
      // The name vouches for the content, but the file may be damaged, so its header must parse
      // and show the expected square. Otherwise the artwork is encoded anew.
      const auto info = jpeg_info(*existing);
      if (info && info->width == square && info->height == square) {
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
    // Tells a new picture from one taken over from the output, which keeps the false set above.
    art.encoded = true;
    w.artwork = std::move(art);
  });
  ArtworkSet set;
  for (Work& w : work) {
    const std::string name = inputs.source_dir + "/" + w.picture + ".webpL";
    if (!w.warning.empty()) {
      set.warnings.push_back("Warning: the podcast artwork from " + name + " " + w.warning);
    }
    if (!w.failure.empty()) {
      set.warnings.push_back("Warning: no podcast artwork from " + name + ": " + w.failure);
      // A failed picture has no artwork to move from, so it must not reach the emplace below.
      continue;
    }
    set.by_picture.emplace(w.picture, std::move(*w.artwork));
  }
  return set;
}

}  // namespace site
