// SPDX-License-Identifier: GPL-3.0-or-later
#include "media/artwork.h"

#include <gtest/gtest.h>
#include <jpeglib.h>
#include <webp/encode.h>

#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "support/station.h"

namespace site {
namespace {

using test_support::webp_declaring;
using test_support::webp_picture;

// The RGB pixel at (x, y) of the JPEG `bytes`, as libjpeg decodes it.
std::vector<unsigned char> pixel_at(const std::string& bytes, int x, int y) {
  // jpeg_std_error installs libjpeg's default handler, which prints its message and ends the
  // process on a fatal error, so this helper is for bytes that are a JPEG. `error` must live as
  // long as `info`, which points to it.
  jpeg_decompress_struct info{};
  jpeg_error_mgr error{};
  info.err = jpeg_std_error(&error);
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(bytes.data()),
               static_cast<unsigned long>(bytes.size()));
  jpeg_read_header(&info, TRUE);
  // This has to stand between the two calls around it: jpeg_read_header sets a default output
  // colour space, and jpeg_start_decompress fixes the output format. JCS_RGB is also what makes
  // the three bytes a pixel below hold.
  info.out_color_space = JCS_RGB;
  jpeg_start_decompress(&info);
  std::vector<unsigned char> row(info.output_width * 3);
  std::vector<unsigned char> found;
  // Lines are read to the last although one is wanted, because jpeg_finish_decompress treats a
  // stop before the end as an error. A `y` outside the picture leaves `found` empty, which near()
  // rejects.
  while (info.output_scanline < info.output_height) {
    unsigned char* rows[1] = {row.data()};
    // Taken before the read, because jpeg_read_scanlines moves output_scanline on to the next
    // line.
    const int line = static_cast<int>(info.output_scanline);
    jpeg_read_scanlines(&info, rows, 1);
    if (line == y) {
      // Three bytes a pixel: x = 700 takes bytes 2100 to 2102 of the row.
      found.assign(row.begin() + x * 3, row.begin() + x * 3 + 3);
    }
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  return found;
}

// Compares channel by channel with a 0xRRGGBB colour: 0x2a772e is split into 42, 119 and 46. A
// difference of up to 6 passes, as a lossy JPEG does not give back the exact colour.
bool near(const std::vector<unsigned char>& got, unsigned colour) {
  const int want[3] = {static_cast<int>(colour >> 16), static_cast<int>((colour >> 8) & 0xFF),
                       static_cast<int>(colour & 0xFF)};
  for (int c = 0; c < 3; ++c) {
    // The size test comes first, so an empty result from pixel_at() gives false and is not
    // indexed.
    if (got.size() != 3 || std::abs(got[static_cast<std::size_t>(c)] - want[c]) > 6) {
      return false;
    }
  }
  return true;
}

// Each case makes one artwork, checks its header with jpeg_info() and then samples single pixels,
// to tell where the picture, its margin and the bands beside it lie.
TEST(Artwork, ASquareRgbJpegAt72DpiWithThePictureWholeOnTheBackground) {
  struct Case {
    const char* name;
    int width, height;  // of the source
    int size;           // of the artwork
  };
  const Case cases[] = {
      {"a square scaled up", 240, 240, 1400},
      {"a square as large", 1400, 1400, 1400},
      {"a wide picture scaled down", 2000, 1000, 1400},
      {"a tall picture scaled up", 300, 600, 1400},
      {"a tall picture scaled down", 1000, 2000, 1400},
      {"a wide picture scaled up", 600, 300, 1400},
      {"a large source keeps the large size", 3200, 3000, 3000},
      {"a wide logo", 1600, 500, 1400},
  };
  // Further than near()'s tolerance from both colours of the test picture, so a sample cannot
  // match background and picture at once.
  const Rgb background{0x10, 0x20, 0x30};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The test picture: a disc of 0x2a772e on 0xfbfaf5, a third of the shorter side in radius.
    const auto jpeg = make_artwork(webp_picture(c.width, c.height), background, c.size);
    ASSERT_TRUE(jpeg.has_value()) << jpeg.error();
    const auto info = jpeg_info(*jpeg);
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ(info->width, c.size);
    EXPECT_EQ(info->height, c.size);
    EXPECT_EQ(info->components, 3);
    EXPECT_TRUE(info->rgb);
    // In a JFIF header density unit 1 means dots per inch, without which the two values of 72
    // would not mean 72 dpi.
    EXPECT_EQ(info->density_unit, 1);
    EXPECT_EQ(info->x_density, 72);
    EXPECT_EQ(info->y_density, 72);
    // Centred and never cropped: the centre is the disc; a margin of 5 % of the side is the
    // background on every side, and just within it along the longer side lies the picture's own
    // ground; the bands beside the shorter side are the background.
    const int margin = c.size / 20;
    EXPECT_TRUE(near(pixel_at(*jpeg, c.size / 2, c.size / 2), 0x2a772e));
    // For a size of 1400 the margin is 70 and the samples are 2, 66, 1334 and 1397. They keep a
    // few pixels away from the picture's edge at 70 and 1330, where scaling and JPEG compression
    // blend the colours.
    for (const int edge : {2, margin - 4, c.size - margin + 4, c.size - 3}) {
      SCOPED_TRACE(edge);
      EXPECT_TRUE(near(pixel_at(*jpeg, edge, c.size / 2), 0x102030));
      EXPECT_TRUE(near(pixel_at(*jpeg, c.size / 2, edge), 0x102030));
    }
    // At 1400 these are 73 and 1326, a few pixels inside the fitted picture, which covers 70 to
    // 1329 along its longer side.
    for (const int inside : {margin + 3, c.size - margin - 4}) {
      SCOPED_TRACE(inside);
      // The picture reaches the margin along its longer side alone, so that axis is sampled; a
      // square takes the first branch. The disc is centred and too small to reach these points, so
      // the light ground is expected.
      if (c.width >= c.height) {
        EXPECT_TRUE(near(pixel_at(*jpeg, inside, c.size / 2), 0xfbfaf5));
      } else {
        EXPECT_TRUE(near(pixel_at(*jpeg, c.size / 2, inside), 0xfbfaf5));
      }
    }
    // True for clearly wide sources: 2000 is more than 1100, while 3200 is not more than 3300, so
    // the nearly square 3200×3000 skips it. A 2000×1000 source becomes 1260×630, leaving
    // background down to row 385, so row 73 is still background.
    if (c.width > c.height * 11 / 10) {
      EXPECT_TRUE(near(pixel_at(*jpeg, c.size / 2, margin + 3), 0x102030));
    }
    if (c.height > c.width * 11 / 10) {
      EXPECT_TRUE(near(pixel_at(*jpeg, margin + 3, c.size / 2), 0x102030));
    }
  }
  // Neither input holds a picture: the first has no RIFF header, the second stops after naming its
  // VP8 chunk. The second one's message is pinned because make_artwork_set() words the refusal of
  // the same bytes differently.
  EXPECT_FALSE(make_artwork("not a picture", background, 1400).has_value());
  const auto not_webp = make_artwork("RIFF????WEBPVP8 ", background, 1400);
  ASSERT_FALSE(not_webp.has_value());
  EXPECT_EQ(not_webp.error(), "it is not a WebP picture libwebp can decode");
}

// A square WebP picture (lossless) of `side` pixels: its left half transparent red, its right
// half opaque 0x2a772e.
std::string half_transparent_webp(int side) {
  const auto width = static_cast<std::size_t>(side);
  std::vector<unsigned char> rgba(width * width * 4);
  for (int y = 0; y < side; ++y) {
    for (int x = 0; x < side; ++x) {
      unsigned char* p =
          rgba.data() + (static_cast<std::size_t>(y) * width + static_cast<std::size_t>(x)) * 4;
      // Column side / 2 is the first opaque one, so with a side of 200 columns 0 to 99 are
      // transparent and 100 to 199 opaque.
      const bool opaque = x >= side / 2;
      p[0] = opaque ? 0x2a : 0xff;
      p[1] = opaque ? 0x77 : 0;
      p[2] = opaque ? 0x2e : 0;
      p[3] = opaque ? 0xff : 0;
    }
  }
  std::uint8_t* out = nullptr;
  // The stride is four bytes a pixel with no padding. With this call's default settings libwebp
  // may change the colour under fully transparent pixels, so what surely survives of the left half
  // is its zero alpha and not its red.
  const std::size_t size = WebPEncodeLosslessRGBA(rgba.data(), side, side, side * 4, &out);
  std::string webp(reinterpret_cast<const char*>(out), size);
  // libwebp allocated the buffer, so libwebp's own function frees it, after the bytes have been
  // copied into the string.
  WebPFree(out);
  return webp;
}

TEST(Artwork, TransparentPixelsShowTheBackground) {
  // One side below the 1260 pixels left between the margins and one above, so that blending with
  // the background is checked both when scaling up and when scaling down.
  for (const int side : {200, 2000}) {
    SCOPED_TRACE(side);
    const auto jpeg = make_artwork(half_transparent_webp(side), Rgb{0x10, 0x20, 0x30}, 1400);
    ASSERT_TRUE(jpeg.has_value()) << jpeg.error();
    // The fitted square covers 70 to 1329 and its halves meet at 700, so columns 350 and 1050 lie
    // well within the transparent and the opaque half.
    EXPECT_TRUE(near(pixel_at(*jpeg, 350, 700), 0x102030));
    EXPECT_TRUE(near(pixel_at(*jpeg, 1050, 700), 0x2a772e));
  }
}

TEST(Artwork, ItsNameChangesWithEachThingItIsMadeOf) {
  const std::string source = webp_picture(200, 200);
  const std::string path = artwork_path(source, Rgb{}, kArtworkSize);
  EXPECT_TRUE(path.starts_with("img/podcast/"));
  EXPECT_TRUE(path.ends_with(".jpg"));
  // The SHA-256 in hex is 64 characters and ".jpg" is 4, which makes 80 with the 12 of the
  // directory.
  EXPECT_EQ(path.size(), std::string("img/podcast/").size() + 64 + 4);
  EXPECT_EQ(artwork_path(source, Rgb{}, kArtworkSize), path);
  // A set drops equal names, so a size of 4 proves that changing the source, the background or the
  // size alone gives a new name. The 201-pixel height stands for a source with other bytes.
  const std::set<std::string> others = {path,
                                        artwork_path(webp_picture(200, 201), Rgb{}, kArtworkSize),
                                        artwork_path(source, Rgb{0, 0, 0}, kArtworkSize),
                                        artwork_path(source, Rgb{}, kLargeArtworkSize)};
  EXPECT_EQ(others.size(), 4u);
}

TEST(Artwork, ColoursAsTheConfigurationWritesThem) {
  EXPECT_EQ(parse_colour("#fbfaf5"), (Rgb{0xfb, 0xfa, 0xf5}));
  EXPECT_EQ(parse_colour(" #FFF "), (Rgb{0xff, 0xff, 0xff}));
  // The short form doubles each digit: 1, a and 2 become 0x11, 0xaa and 0x22.
  EXPECT_EQ(parse_colour("#1a2"), (Rgb{0x11, 0xaa, 0x22}));
  // In turn: empty, no "#", four digits, digits that are not hexadecimal, a colour word, and five
  // digits. Just three or six digits after the "#" are a colour.
  for (const char* wrong : {"", "fff", "#ffff", "#gggggg", "white", "#fbfaf"}) {
    SCOPED_TRACE(wrong);
    EXPECT_EQ(parse_colour(wrong), std::nullopt);
  }
}

// A soundbase's pictures and an output's artwork in memory, as ArtworkInputs reach them: a
// file's identity changes with its bytes, and every read and write is counted.
struct FakeTree {
  // The tests fill `sources` and `output` by position, as in FakeTree{sources, existing}, so these
  // two members must stay first and in this order.
  std::map<std::string, std::string> sources;  // picture: bytes
  std::map<std::string, std::string> output;   // artwork path: bytes
  std::size_t source_reads = 0, output_reads = 0, writes = 0;

  // Sources use device 1 and artwork device 2, so a name found in both trees still gives two
  // identities. The shift drops one bit of the hash so that it fits a signed 64-bit field without
  // turning negative.
  static util::FileIdentity identity_of(std::uint64_t device, const std::string& name,
                                        const std::string& bytes) {
    return util::FileIdentity{device, std::hash<std::string>()(name), bytes.size(),
                              static_cast<std::int64_t>(std::hash<std::string>()(bytes) >> 1)};
  }

  // The callbacks capture `this`, so the tree must outlive the inputs, and a change made to it
  // between two runs is seen by the next. `facts`, `names_early` and `parallel_reads` stay null,
  // which gives their defaults unless a test sets them.
  ArtworkInputs inputs() {
    ArtworkInputs inputs;
    inputs.source_dir = "SB/webpL";
    inputs.source_identity =
        [this](const std::string& picture) -> tl::expected<util::FileIdentity, std::string> {
      const auto found = sources.find(picture);
      if (found == sources.end()) {
        return tl::make_unexpected("NotFound");
      }
      return identity_of(1, picture, found->second);
    };
    inputs.read_source =
        [this](const std::string& picture) -> tl::expected<std::string, std::string> {
      ++source_reads;
      // at() throws for a picture the tree lacks, so reading a source whose identity was refused
      // does not pass unnoticed.
      return sources.at(picture);
    };
    inputs.existing_identity =
        [this](const std::string& path) -> std::optional<util::FileIdentity> {
      const auto found = output.find(path);
      return found == output.end() ? std::nullopt
                                   : std::optional(identity_of(2, path, found->second));
    };
    inputs.existing_whole = [this](const std::string& path, int size) {
      ++output_reads;
      return whole_jpeg(output.at(path), size, size);
    };
    inputs.write = [this](const std::string& path,
                          std::string_view bytes) -> tl::expected<util::FileIdentity, std::string> {
      ++writes;
      output[path] = std::string(bytes);
      // The same identity that existing_identity gives for this path afterwards; that match lets a
      // later run recognise the file it wrote.
      return identity_of(2, path, output[path]);
    };
    // Runs the bodies one after another on the calling thread, so the plain counters and maps need
    // no lock.
    inputs.parallel_for = [](std::size_t n, const std::function<void(std::size_t)>& body) {
      for (std::size_t i = 0; i < n; ++i) {
        body(i);
      }
    };
    return inputs;
  }
};

TEST(ArtworkSet, AnArtworkTheOutputHoldsIsTakenNotEncodedAgain) {
  const std::string big = webp_picture(1400, 1400);
  const std::string small = webp_picture(240, 240);
  const std::map<std::string, std::string> sources = {
      {"big", big}, {"small", small}, {"broken", "RIFF????WEBPVP8 "}};
  struct Case {
    const char* name;
    std::map<std::string, std::string> existing;  // artwork paths the output holds, and bytes
    bool encoded;
  };
  const std::string big_path = artwork_path(big, Rgb{}, kArtworkSize);
  // Serves both as the file a rebuild finds and as the bytes expected after every case, so the
  // comparison below relies on the same input encoding to the same bytes.
  const std::string made = *make_artwork(big, Rgb{}, kArtworkSize);
  // Its header whole, its entropy-coded data overwritten from the middle on with bytes no
  // Huffman table reads.
  std::string spoilt = made;
  // Each round overwrites two bytes, the inner increment taking the second one. The bound leaves
  // the last one or two bytes of the file as they were.
  for (std::size_t i = spoilt.size() / 2; i + 2 < spoilt.size(); ++i) {
    spoilt[i] = static_cast<char>(0xFF);
    spoilt[++i] = static_cast<char>(0xD5);  // a restart marker where none is due
  }
  // Apart from the first, the cases put a file under the very name the run looks for, so its
  // content decides. In the last case that is a whole JPEG, but of 3000 pixels where 1400 are
  // wanted.
  const Case cases[] = {
      {"a first build", {}, true},
      {"a rebuild", {{big_path, made}}, false},
      {"a damaged file is made again", {{big_path, made.substr(0, 10)}}, true},
      {"a file cut short is made again", {{big_path, made.substr(0, made.size() - 1000)}}, true},
      {"a file with its scan data spoilt is made again", {{big_path, spoilt}}, true},
      {"a file of another size is made again",
       {{big_path, *make_artwork(big, Rgb{}, kLargeArtworkSize)}},
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeTree tree{sources, c.existing};
    // "big" is listed twice and an empty name is included: neither adds an entry or a warning.
    // "missing" has no source at all, while "broken" has one that is no picture.
    const ArtworkSet set =
        make_artwork_set({"big", "small", "big", "", "missing", "broken"}, Rgb{}, tree.inputs());
    ASSERT_EQ(set.by_picture.count("big"), 1u);
    const Artwork& art = set.at("big");
    EXPECT_EQ(art.path, big_path);
    EXPECT_EQ(tree.output.at(big_path), made);
    EXPECT_EQ(tree.writes, c.encoded ? 2u : 1u);  // the small one is always new
    EXPECT_EQ(art.size, kArtworkSize);
    EXPECT_EQ(art.encoded, c.encoded);
    // The small one is made all the same; the missing and broken ones are not.
    EXPECT_EQ(set.by_picture.count("small"), 1u);
    EXPECT_EQ(set.by_picture.size(), 2u);
    // The whole list is compared, so its order counts too: it follows the order in which the
    // pictures were given.
    EXPECT_EQ(set.warnings,
              (std::vector<std::string>{
                  "Warning: the podcast artwork from SB/webpL/small.webpL is 240×240 px, scaled "
                  "up to 1400×1400: the podcast directories want at least 1400 px",
                  "Warning: no podcast artwork from SB/webpL/missing.webpL: NotFound",
                  "Warning: no podcast artwork from SB/webpL/broken.webpL: it is not a WebP "
                  "picture"}));
  }
}

TEST(ArtworkSet, WhatTheFactsVouchForIsNotOpenedAgain) {
  const std::map<std::string, std::string> sources = {{"a", webp_picture(1400, 1400)},
                                                      {"b", webp_picture(300, 300)},
                                                      {"same-as-a", webp_picture(1400, 1400)}};
  FakeTree tree{sources, {}};
  // The callback fails the test if it is called, so what the second run knows has to come from the
  // first run through the shared `facts` object.
  MediaFacts facts([](MediaKind, const std::string&) -> std::optional<MediaFact> {
    ADD_FAILURE() << "a fact was read";
    return std::nullopt;
  });
  ArtworkInputs inputs = tree.inputs();
  inputs.facts = &facts;
  const std::vector<std::string> pictures = {"a", "b", "same-as-a"};
  const ArtworkSet first = make_artwork_set(pictures, Rgb{}, inputs);
  ASSERT_EQ(first.by_picture.size(), 3u);
  EXPECT_EQ(first.at("a").path, first.at("same-as-a").path);
  EXPECT_EQ(tree.writes, 2u);  // pictures of the same bytes share one file
  const std::size_t read_first = tree.source_reads;

  // Nothing changed: no source is read and no artwork checked again.
  tree.source_reads = tree.output_reads = tree.writes = 0;
  const ArtworkSet again = make_artwork_set(pictures, Rgb{}, inputs);
  EXPECT_EQ(tree.source_reads, 0u) << "first run read " << read_first;
  EXPECT_EQ(tree.output_reads, 0u);
  EXPECT_EQ(tree.writes, 0u);
  // `by_picture` holds indices into `files`, and "a" and "same-as-a" lead to the same entry there.
  for (const auto& [picture, index] : again.by_picture) {
    const Artwork& art = again.files[index];
    EXPECT_EQ(art.path, first.at(picture).path);
    EXPECT_FALSE(art.encoded);
  }

  // A source rewritten (a new identity) is read again and gets new artwork; an artwork file
  // replaced by hand is checked again and, damaged, made anew.
  tree.sources["b"] = webp_picture(320, 300);
  tree.output[first.at("a").path] = "not a JPEG";
  tree.source_reads = tree.output_reads = tree.writes = 0;
  const ArtworkSet changed = make_artwork_set(pictures, Rgb{}, inputs);
  EXPECT_NE(changed.at("b").path, first.at("b").path);
  // The one file checked is the damaged artwork of "a". The new artwork of "b" has a new name
  // under which the output holds nothing, so there is nothing to check; both are then written,
  // hence two writes.
  EXPECT_EQ(tree.output_reads, 1u);
  EXPECT_EQ(tree.writes, 2u);
  EXPECT_TRUE(changed.at("a").encoded);
  EXPECT_TRUE(whole_jpeg(tree.output.at(changed.at("a").path), kArtworkSize, kArtworkSize));
}

TEST(ArtworkSet, ACheckNamesTheArtworkWithoutWritingIt) {
  FakeTree tree{{{"a", webp_picture(1400, 1400)}}, {}};
  ArtworkInputs inputs = tree.inputs();
  // With no writer the set still names the artwork, as the path below shows, but `encoded` stays
  // false and the output empty.
  inputs.write = nullptr;
  const ArtworkSet set = make_artwork_set({"a"}, Rgb{}, inputs);
  EXPECT_EQ(set.at("a").path, artwork_path(webp_picture(1400, 1400), Rgb{}, 1400));
  EXPECT_FALSE(set.at("a").encoded);
  EXPECT_TRUE(tree.output.empty());
}

TEST(ArtworkSet, AnArtworkThatCannotBeWrittenIsNoneWithItsReason) {
  FakeTree tree{{{"a", webp_picture(1400, 1400)}}, {}};
  ArtworkInputs inputs = tree.inputs();
  // The reason given here is not empty, so the picture loses its artwork and the reason ends up in
  // the warning. It contains the artwork's path, which is why the expected text computes that name
  // again.
  inputs.write = [](const std::string& path,
                    std::string_view) -> tl::expected<util::FileIdentity, std::string> {
    return tl::make_unexpected("cannot write OUT/" + path + ": No space left on device");
  };
  const ArtworkSet set = make_artwork_set({"a"}, Rgb{}, inputs);
  EXPECT_TRUE(set.by_picture.empty());
  EXPECT_EQ(
      set.warnings,
      (std::vector<std::string>{"Warning: no podcast artwork from SB/webpL/a.webpL: cannot write "
                                "OUT/" +
                                artwork_path(webp_picture(1400, 1400), Rgb{}, 1400) +
                                ": No space left on device"}));
}

TEST(ArtworkSet, SmallPicturesNotNamedEarlyAreCountedBeyondTwenty) {
  std::map<std::string, std::string> sources = {{"logo", webp_picture(200, 200)}};
  std::vector<std::string> pictures = {"logo"};
  for (int i = 0; i < 23; ++i) {
    const std::string name = "ep" + std::to_string(100 + i);
    // Each width differs, from 200 to 222, so the 23 sources have different bytes and do not share
    // an artwork.
    sources[name] = webp_picture(200 + i, 200);
    pictures.push_back(name);
  }
  FakeTree tree{sources, {}};
  ArtworkInputs inputs = tree.inputs();
  inputs.names_early = [](const std::string& picture) { return picture == "logo"; };
  const ArtworkSet set = make_artwork_set(pictures, Rgb{}, inputs);
  EXPECT_EQ(set.by_picture.size(), 24u);
  // One line for "logo", which is named early, then twenty for ep100 to ep119, then one that
  // counts the remaining three, ep120 to ep122. Index 20 is therefore ep119, 219 pixels wide.
  ASSERT_EQ(set.warnings.size(), 22u);
  EXPECT_NE(set.warnings[0].find("logo.webpL is 200×200 px"), std::string::npos);
  EXPECT_NE(set.warnings[20].find("ep119.webpL is 219×200 px"), std::string::npos);
  EXPECT_EQ(set.warnings[21],
            "Warning: … and 3 more pictures smaller than 1400 px, made into artwork all the same");
}

TEST(ArtworkSet, ASmallSourceIsSaidToBeScaledAsItWas) {
  struct Case {
    const char* name;
    int width, height;
    const char* warning;  // after "… from SB/webpL/p.webpL is "
  };
  // The wording follows the longer side against 1260, which is 1400 less two margins of 70: 1600
  // and 1300 are scaled down, 1260 is only padded and 600 is scaled up. So 1300×1300 counts as
  // small and is scaled down all the same.
  const Case cases[] = {
      {"a small square", 240, 240, "240×240 px, scaled up to 1400×1400"},
      {"a wide logo", 1600, 500, "1600×500 px, scaled down and padded to 1400×1400"},
      {"just under the size", 1300, 1300, "1300×1300 px, scaled down and padded to 1400×1400"},
      {"as wide as the square less its margins", 1260, 600, "1260×600 px, padded to 1400×1400"},
      {"a tall one", 300, 600, "300×600 px, scaled up to 1400×1400"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::map<std::string, std::string> sources = {{"p", webp_picture(c.width, c.height)}};
    FakeTree tree{sources, {}};
    const ArtworkSet set = make_artwork_set({"p"}, Rgb{}, tree.inputs());
    EXPECT_EQ(set.by_picture.count("p"), 1u);
    EXPECT_EQ(set.warnings,
              (std::vector<std::string>{"Warning: the podcast artwork from SB/webpL/p.webpL is " +
                                        std::string(c.warning) +
                                        ": the podcast directories want at least 1400 px"}));
  }
  // The shorter side is exactly 1400, so no line is given, whereas 1600×500 above gets one for its
  // height although its width is enough.
  const std::map<std::string, std::string> large = {{"p", webp_picture(1400, 2000)}};
  FakeTree large_tree{large, {}};
  EXPECT_TRUE(make_artwork_set({"p"}, Rgb{}, large_tree.inputs()).warnings.empty());
}

TEST(Artwork, APictureDeclaringTooManyPixelsIsRefusedBeforeDecoding) {
  struct Case {
    const char* name;
    int width, height;
    const char* reason;
  };
  // The products are 268,435,456, 50,006,112 and 50,790,400, against a limit of 50,000,000. The
  // second is just one column more than 7071×7071, which at 49,999,041 would be within it. The
  // third shows that the area counts and not the longer side alone.
  const Case cases[] = {
      {"the widest lossless header", 16384, 16384,
       "it declares 16384×16384 pixels, more than 50 megapixels"},
      {"just over", 7072, 7071, "it declares 7072×7071 pixels, more than 50 megapixels"},
      {"long and thin", 16384, 3100, "it declares 16384×3100 pixels, more than 50 megapixels"},
  };
  // Within the bound, the same bitstream is a picture like any other.
  const auto small = make_artwork(webp_declaring(1400, 1400), Rgb{}, kArtworkSize);
  ASSERT_TRUE(small.has_value()) << small.error();
  EXPECT_TRUE(whole_jpeg(*small, kArtworkSize, kArtworkSize));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string bomb = webp_declaring(c.width, c.height);
    // These 34 bytes declare up to 16384×16384 pixels, which at four bytes a pixel would take 1
    // GiB to decode, so a limit on the file's size alone would not stop them.
    ASSERT_EQ(bomb.size(), 34u);
    // webp_size() reports the declared dimensions even beyond the limit; the refusal comes from
    // make_artwork() and the set, both with the same reason.
    ASSERT_EQ(webp_size(bomb), (std::pair{c.width, c.height}));
    EXPECT_EQ(make_artwork(bomb, Rgb{}, kArtworkSize), tl::make_unexpected(std::string(c.reason)));
    FakeTree tree{{{"bomb", bomb}}, {}};
    const ArtworkSet set = make_artwork_set({"bomb"}, Rgb{}, tree.inputs());
    EXPECT_TRUE(set.by_picture.empty());
    EXPECT_EQ(set.warnings,
              (std::vector<std::string>{"Warning: no podcast artwork from SB/webpL/bomb.webpL: " +
                                        std::string(c.reason)}));
  }
}

}  // namespace
}  // namespace site
