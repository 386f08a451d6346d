// SPDX-License-Identifier: GPL-3.0-or-later
#include "podcast/artwork_files.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include "support/files.h"
#include "support/station.h"

namespace site {
namespace {

// Makes `path` a file of `size` bytes that holds no data blocks: huge, and costing no disk.
void write_sparse(const std::string& path, std::uint64_t size) {
  // The file must exist first, since truncate() resizes a file but does not create one.
  test_support::write_file(path, "");
  // Growing the file leaves a hole that reads as zeros. A failed ASSERT returns from this helper
  // only, so the calling test still runs on.
  ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(size)), 0);
}

struct Station {
  test_support::TempDir dir;
  tavu::Args args;
  // With no series, the Logo is the only picture asked for; "logo" is read from webpL/logo.webpL,
  // the file logo_path() names.
  nlohmann::json data = {{"config", {{"Logo", "logo"}, {"BackgroundColor", "#ffffff"}}},
                         {"series", nlohmann::json::object()}};
  Station() {
    args.soundbase_path = dir / "sb";
    args.output = dir / "out";
    test_support::write_file(dir / "out/img/podcast/.keep", "");
  }
  std::string logo_path() const { return args.soundbase_path + "/webpL/logo.webpL"; }
};

TEST(PodcastArtwork, AHugeArtworkInTheOutputIsMadeAgainUnread) {
  Station station;
  const std::string logo = test_support::webp_picture(1400, 1400);
  test_support::write_file(station.logo_path(), logo);
  // The name comes from the picture's bytes, the colour and the size, so the huge file sits just
  // where the run looks for an artwork already made. Rgb{} has to match the station's #ffffff.
  const std::string path = artwork_path(logo, Rgb{}, kArtworkSize);
  // 64 << 30 is 64 GiB, which would overflow a 32-bit int, hence the 64-bit operand.
  write_sparse(station.args.output + "/" + path, std::uint64_t{64} << 30);
  const ArtworkSet set = podcast_artwork(station.args, station.data, nullptr, 1, true);
  EXPECT_EQ(set.warnings, std::vector<std::string>{});
  ASSERT_EQ(set.by_picture.count("logo"), 1u);
  const Artwork& art = set.at("logo");
  EXPECT_EQ(art.path, path);
  // Tells an artwork made in this run from one taken as it was.
  EXPECT_TRUE(art.encoded);
  EXPECT_EQ(test_support::read_file(station.args.output + "/" + path),
            *make_artwork(logo, Rgb{}, kArtworkSize));
}

TEST(PodcastArtwork, ASourceBeyondTheBoundIsRefusedUnread) {
  Station station;
  // Zeros, which libwebp would refuse all the same once read: the reason tells them apart.
  write_sparse(station.logo_path(), kMaxSourceBytes + 1);
  const ArtworkSet set = podcast_artwork(station.args, station.data, nullptr, 1, true);
  EXPECT_TRUE(set.by_picture.empty());
  // 64 MiB is 67108864 bytes, so this is the smallest size refused.
  EXPECT_EQ(set.warnings, std::vector<std::string>{"Warning: no podcast artwork from " +
                                                   station.args.soundbase_path +
                                                   "/webpL/logo.webpL: it is 67108865 bytes, "
                                                   "more than 64 MiB"});
}

}  // namespace
}  // namespace site
