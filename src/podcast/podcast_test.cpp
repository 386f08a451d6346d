// SPDX-License-Identifier: GPL-3.0-or-later
#include "podcast/podcast.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "podcast/artwork_files.h"
#include "podcast/feed_plan.h"
#include "support/files.h"
#include "support/station.h"

namespace site {
namespace {

// Checks category lookup and feed guids on plain values, then episode artwork on a small station
// written to a temporary directory. EpisodePictures holds that station twice, as files and as the
// JSON the artwork code reads, and both artwork tests build their own copy. The first of them
// follows the pictures into JPEG files and warnings; the second follows the resulting set into the
// addresses of the site's data.
TEST(PodcastCategory, OnlyTheDirectoriesListWithItsSubcategories) {
  struct Case {
    const char* text;
    // No value means that the text must be refused.
    std::optional<PodcastCategory> category;
  };
  const Case cases[] = {
      {"Society & Culture", PodcastCategory{"Society & Culture", ""}},
      {" Society & Culture  >  Documentary ", PodcastCategory{"Society & Culture", "Documentary"}},
      {"Music > Music History", PodcastCategory{"Music", "Music History"}},
      {"True Crime", PodcastCategory{"True Crime", ""}},
      {"TV & Film > Film Reviews", PodcastCategory{"TV & Film", "Film Reviews"}},
      {"Radio locale", std::nullopt},
      {"Music & Arts", std::nullopt},
      {"music", std::nullopt},
      {"Music > Documentary", std::nullopt},
      {"Music >", std::nullopt},
      {"Technology > Podcasting", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(podcast_category(c.text), c.category);
  }
}

TEST(PodcastGuid, FollowsTheNamespacesRule) {
  // The namespace's own check values.
  EXPECT_EQ(feed_guid("https://mp3s.nashownotes.com/pc20rss.xml"),
            "917393e3-1b1e-5cef-ace4-edaa54e1f810");
  // The scheme and the trailing slash leave no trace: this address and the bare one below give one
  // guid.
  EXPECT_EQ(feed_guid("http://podnews.net/rss/"), "9b024349-ccf0-5f69-a609-6b82873eab3c");
  EXPECT_EQ(feed_guid("podnews.net/rss"), "9b024349-ccf0-5f69-a609-6b82873eab3c");
  // RFC 4122's own example: "www.example.com" in the DNS namespace.
  EXPECT_EQ(uuid_v5("6ba7b810-9dad-11d1-80b4-00c04fd430c8", "www.example.com"),
            "2ed6657d-e927-568b-95e1-2665a8aea6a2");
  // The namespace is parsed to bytes before hashing, so its letter case does not change the
  // result.
  EXPECT_EQ(uuid_v5("6BA7B810-9DAD-11D1-80B4-00C04FD430C8", "www.example.com"),
            "2ed6657d-e927-568b-95e1-2665a8aea6a2");
  EXPECT_EQ(uuid_v5("not a uuid", "x"), std::nullopt);
  EXPECT_EQ(uuid_v5("", "x"), std::nullopt);
}

// A soundbase whose episodes name pictures of every kind: shared, small, large, missing, garbage
// and one declaring more pixels than is decoded.
struct EpisodePictures {
  // Declared before `args`, whose paths point into it.
  test_support::TempDir dir;
  tavu::Args args;
  EpisodePictures() {
    args.soundbase_path = dir / "sb";
    args.output = dir / "out";
    std::map<std::string, std::string> files = {
        {"fic/_website-_config.fic", "Logo : logo\nBackgroundColor : #ffffff\n"},
        {"fic/_series-_index.fic", "PodcastsStatiques : s\n"},
        {"fic/s.fic", "Titre : S\nPhotoPod : logo\nEpisodes : e1 e2 e3 e4 e5 e6 e7 e8\n"},
        {"webpL/logo.webpL", test_support::webp_picture(1400, 1400)},
        {"webpL/shared.webpL", test_support::webp_picture(1500, 1400)},
        {"webpL/small.webpL", test_support::webp_picture(300, 200)},
        {"webpL/large.webpL", test_support::webp_picture(3000, 3000)},
        {"webpL/garbage.webpL", "not a picture"},
        {"webpL/bomb.webpL", test_support::webp_declaring(16384, 16384)},
    };
    // One map feeds both the .fic files and the JSON below, so the two cannot drift apart.
    // "shared" comes twice, once with blanks around it, to show that both spellings count as one
    // picture.
    const std::map<std::string, std::string> photo = {
        {"e1", "shared"},  {"e2", " shared "}, {"e3", "small"},  {"e4", "large"},
        {"e5", "garbage"}, {"e6", "bomb"},     {"e7", "missing"}};
    for (const auto& [key, picture] : photo) {
      files["fic/" + key + ".fic"] = "TextePod : " + key + "\nPhotoPod : " + picture + "\n";
    }
    // An episode without PhotoPod: it must add no name to the list of pictures.
    files["fic/e8.fic"] = "TextePod : e8\n";
    test_support::write_tree(args.soundbase_path, files);
    // The empty file is there for its folder, so that out/img/podcast exists before any artwork is
    // made.
    test_support::write_file(dir / "out/img/podcast/.keep", "");
    // `data` is declared after this constructor, but its initializer runs before the constructor's
    // body, so it is already an object here.
    data["config"] = {{"Logo", "logo"}, {"BackgroundColor", "#ffffff"}};
    data["series"]["s"]["fic"] = {{"PhotoPod", "logo"}};
    for (const auto& [key, picture] : photo) {
      // The value keeps its blanks, as in " shared ", so trimming is left to the code under test.
      data["series"]["s"]["episodes"][key]["PhotoPod"] = picture;
    }
    data["series"]["s"]["episodes"]["e8"] = nlohmann::json::object();
  }
  // The part of the site's data the artwork reads.
  nlohmann::json data = nlohmann::json::object();
};

TEST(EpisodeArtwork, EachDistinctEpisodePictureIsMadeOnceAsAChannelsIs) {
  EpisodePictures station;
  const nlohmann::json& fics = station.data;
  // Seven names from nine mentions: the logo is both the site's Logo and the series' PhotoPod, and
  // e1 and e2 share a picture. Names are listed even when their file is missing or unreadable.
  EXPECT_EQ(artwork_pictures(fics), (std::vector<std::string>{"logo", "shared", "small", "large",
                                                              "garbage", "bomb", "missing"}));
  const ArtworkSet set = podcast_artwork(station.args, fics, nullptr, 2, true);
  // Missing and garbage pictures are named by the data's and the media's warnings, the card's;
  // a small one has its line. The bomb only this reader finds.
  const std::string webp = station.args.soundbase_path + "/webpL/";
  EXPECT_EQ(set.warnings,
            (std::vector<std::string>{
                "Warning: the podcast artwork from " + webp +
                    "small.webpL is 300×200 px, scaled up to 1400×1400: the podcast directories "
                    "want at least 1400 px",
                "Warning: no podcast artwork from " + webp +
                    "bomb.webpL: it declares 16384×16384 pixels, more than 50 megapixels"}));
  struct Case {
    const char* picture;
    // The side of the square JPEG expected. "small" is scaled up from 300×200 to 1400, "shared"
    // goes from 1500×1400 to 1400, and "large" keeps its 3000.
    int size;  // 0: none
  };
  const Case cases[] = {{"logo", 1400}, {"shared", 1400}, {"small", 1400}, {"large", 3000},
                        {"garbage", 0}, {"bomb", 0},      {"missing", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.picture);
    const Artwork* found = set.find(c.picture);
    // Checks both directions, a picture found where one is due and none elsewhere. It must be an
    // ASSERT: it ends the test before a null `found` is dereferenced below.
    ASSERT_EQ(found != nullptr, c.size != 0);
    if (c.size != 0) {
      // The expected path is computed from the source's bytes, the background colour and the size,
      // so the white here must agree with the BackgroundColor "#ffffff" of the station.
      const std::string source =
          test_support::read_file(station.args.soundbase_path + "/webpL/" + c.picture + ".webpL");
      EXPECT_EQ(found->size, c.size);
      EXPECT_EQ(found->path, artwork_path(source, Rgb{0xff, 0xff, 0xff}, c.size));
      EXPECT_TRUE(whole_jpeg(test_support::read_file(station.args.output + "/" + found->path),
                             c.size, c.size));
    }
  }
}

TEST(EpisodeArtwork, EachFilesAddressIsWrittenOnce) {
  EpisodePictures station;
  const ArtworkSet set = podcast_artwork(station.args, station.data, nullptr, 1, false);
  // A copy, so that the website prefix is added for site_value alone, after the artwork was made
  // without it.
  nlohmann::json data = station.data;
  data["tavu"]["args"]["website_prefix"] = "/fm";
  std::vector<std::string> warnings;
  const nlohmann::json site = site_value(data, "https://radio.example", &set, warnings);
  // Each file's address once, where picture_artwork's index finds it.
  ASSERT_EQ(site["artworks"].size(), set.files.size());
  // by_picture gives a position in the "artworks" array. The sizes compared above have to agree
  // first, or the index could fall outside the array.
  for (const char* picture : {"shared", "small", "large"}) {
    SCOPED_TRACE(picture);
    const nlohmann::json& art = site["artworks"][set.by_picture.at(picture)];
    // The origin, the prefix "/fm", a slash and the file's path, in that order.
    EXPECT_EQ(art["url"], "https://radio.example/fm/" + set.at(picture).path);
    // The size is written as text, "1400" and not 1400.
    EXPECT_EQ(art["size"], std::to_string(set.at(picture).size));
  }
  // A picture that gave no file has no index at all, so a lookup cannot land on another picture's
  // artwork.
  EXPECT_EQ(set.by_picture.count("garbage"), 0u);
}

}  // namespace
}  // namespace site
