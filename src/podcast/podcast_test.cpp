// SPDX-License-Identifier: GPL-3.0-or-later
#include "podcast/podcast.h"

#include <gtest/gtest.h>

namespace site {
namespace {

TEST(PodcastCategory, OnlyTheDirectoriesListWithItsSubcategories) {
  struct Case {
    const char* text;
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
  EXPECT_EQ(feed_guid("http://podnews.net/rss/"), "9b024349-ccf0-5f69-a609-6b82873eab3c");
  EXPECT_EQ(feed_guid("podnews.net/rss"), "9b024349-ccf0-5f69-a609-6b82873eab3c");
  // RFC 4122's own example: "www.example.com" in the DNS namespace.
  EXPECT_EQ(uuid_v5("6ba7b810-9dad-11d1-80b4-00c04fd430c8", "www.example.com"),
            "2ed6657d-e927-568b-95e1-2665a8aea6a2");
  EXPECT_EQ(uuid_v5("6BA7B810-9DAD-11D1-80B4-00C04FD430C8", "www.example.com"),
            "2ed6657d-e927-568b-95e1-2665a8aea6a2");
  EXPECT_EQ(uuid_v5("not a uuid", "x"), std::nullopt);
  EXPECT_EQ(uuid_v5("", "x"), std::nullopt);
}

}  // namespace
}  // namespace site
