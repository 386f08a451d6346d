// SPDX-License-Identifier: GPL-3.0-or-later
#include "podcast/site_origin.h"

#include <gtest/gtest.h>

#include <string>

namespace site {
namespace {

using nlohmann::json;

// Runs tables of addresses through the two origin parsers, then checks the choice between option
// and WebsiteUrl and the base address of the media. A row of this type holds an input with either
// the origin it must give or a piece of the reason it must be refused with, and check compares it
// with a parser's result. The later tests use row types of their own, because they compare whole
// warning lines or joined prefixes.
struct Case {
  const char* text;
  const char* origin;  // nullptr: refused
  const char* reason = "";
};

// The parser has already run, so one function serves both tables. A failed ASSERT leaves only this
// function, and the caller's loop goes on to the next row.
void check(const Case& c, const tl::expected<std::string, std::string>& got) {
  SCOPED_TRACE(c.text);
  if (c.origin != nullptr) {
    ASSERT_TRUE(got) << got.error();
    EXPECT_EQ(*got, c.origin);
  } else {
    ASSERT_FALSE(got) << *got;
    // Looks for a part of the message. An empty reason would be found in any message, so a refused
    // row has to name one.
    EXPECT_NE(got.error().find(c.reason), std::string::npos) << got.error();
  }
}

// The strict reading: rows with a path, a query, user information or no scheme are refused here,
// though the WebsiteUrl test below accepts the like. The port rows sit on both sides of the
// limits, 65535 against 0 and 65536.
TEST(SiteOrigin, TheOptionIsSchemeHostAndPortOnly) {
  const Case cases[] = {
      {"https://radio.example", "https://radio.example"},
      {"http://radio.example:8080", "http://radio.example:8080"},
      {"https://radio.example/", "https://radio.example"},
      {"HTTPS://Radio.Example", "https://Radio.Example"},
      {"https://[2001:db8::1]:8443", "https://[2001:db8::1]:8443"},
      {"https://radio-canopée.example", "https://radio-canopée.example"},
      {"https://127.0.0.1:65535", "https://127.0.0.1:65535"},
      {"radio.example", nullptr, "does not begin with http:// or https://"},
      {"", nullptr, "does not begin with http:// or https://"},
      {"ftp://radio.example", nullptr, "its scheme \"ftp\" is not http or https"},
      {"https://", nullptr, "names no host"},
      {"https://:8080", nullptr, "names no host"},
      {"https://radio.example/radio", nullptr, "holds \"/radio\" after its host"},
      {"https://radio.example//", nullptr, "holds \"/\" after its host"},
      {"https://radio.example?x", nullptr, "holds \"?x\" after its host"},
      {"https://user:pw@radio.example", nullptr, "user information"},
      {"https://radio example", nullptr, "its host \"radio example\" holds a character"},
      {"https://radio.example\">", nullptr, "holds a character"},
      {"https://radio.example:", nullptr, "its port \"\" is not a number"},
      {"https://radio.example:0", nullptr, "its port \"0\""},
      {"https://radio.example:65536", nullptr, "its port \"65536\""},
      {"https://radio.example:80a", nullptr, "its port \"80a\""},
      {"https://[2001:db8::1", nullptr, "no closing"},
      {"https://[zz]", nullptr, "is not one"},
      {"https://[::1]x", nullptr, "holds \"x\" after its host"},
  };
  for (const Case& c : cases) {
    check(c, origin_from_option(c.text));
  }
}

// The lenient reading: what follows the host is dropped and a missing scheme becomes https.
// "radio.example:2001" shows that a colon alone makes no scheme, and "/radio/" that a path without
// a host is still refused.
TEST(SiteOrigin, WebsiteUrlGivesItsSchemeHostAndPortOrHttpsAndItsHost) {
  const Case cases[] = {
      {"https://radio-canopee.example/", "https://radio-canopee.example"},
      {"https://escale.example/l'antenne/", "https://escale.example"},
      {"http://radio.example:8000/direct.ogg", "http://radio.example:8000"},
      {"HTTP://radio.example", "http://radio.example"},
      {"https://user:pw@radio.example/x", "https://radio.example"},
      {"radio.example", "https://radio.example"},
      {"radio.example:2001", "https://radio.example:2001"},
      {"radio.example/antenne", "https://radio.example"},
      {"//radio.example/", "https://radio.example"},
      {" radio.example ", "https://radio.example"},
      {"/", nullptr, "names no host"},
      {"/radio/", nullptr, "names no host"},
      {"", nullptr, "names no host"},
      {"https:///path", nullptr, "names no host"},
      {"wss://radio.example", nullptr, "its scheme \"wss\" is not http or https"},
      {"radio example", nullptr, "holds a character"},
      {"radio.example:port", nullptr, "its port \"port\""},
  };
  for (const Case& c : cases) {
    check(c, origin_from_website_url(c.text));
  }
}

TEST(SiteOrigin, TheOptionWinsOverWebsiteUrlAndEachFailureIsOneWarningLine) {
  // The inner pair makes this an object with the one key "config", the shape site_origin looks
  // into.
  const auto with_config = [](json config) { return json{{"config", std::move(config)}}; };
  EXPECT_EQ(site_origin("https://a.example", with_config({{"WebsiteUrl", "https://b.example/"}})),
            "https://a.example");
  // With the option given, data without any configuration is no failure.
  EXPECT_EQ(site_origin("https://a.example", json::object()), "https://a.example");
  EXPECT_EQ(site_origin(std::nullopt, with_config({{"WebsiteUrl", "b.example"}})),
            "https://b.example");
  struct Failure {
    json data;
    std::string line;
  };
  // The failures are of two kinds. A WebsiteUrl that is text but gives no origin is quoted with
  // its reason and the advice to use the option; a missing or non-text one, or data that is null,
  // gets the line without that advice.
  const Failure failures[] = {
      {with_config({{"WebsiteUrl", "/"}}),
       "Warning: no feed or sitemap written: WebsiteUrl \"/\" gives no origin: it names no host; "
       "give the site's address with --site-origin"},
      {json::object(),
       "Warning: no feed or sitemap written: the site configuration has no WebsiteUrl, which "
       "every page needs too"},
      {with_config(json::object()),
       "Warning: no feed or sitemap written: the site configuration has no WebsiteUrl, which "
       "every page needs too"},
      {with_config({{"WebsiteUrl", json::array()}}),
       "Warning: no feed or sitemap written: the site configuration has no WebsiteUrl, which "
       "every page needs too"},
      {json(),
       "Warning: no feed or sitemap written: the site configuration has no WebsiteUrl, which "
       "every page needs too"},
      {with_config({{"WebsiteUrl", "a\nb"}}),
       "Warning: no feed or sitemap written: WebsiteUrl \"a\\nb\" gives no origin: its host "
       "\"a\\nb\" holds a character no host name has; give the site's address with --site-origin"},
  };
  for (const Failure& f : failures) {
    SCOPED_TRACE(f.data.dump());
    const auto got = site_origin(std::nullopt, f.data);
    // Stops the test here, since error() may be read only when there is no value.
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), f.line);
    // The row "a\nb" is the one that matters here: its line break has to come out escaped, so that
    // the warning stays on one line.
    EXPECT_EQ(got.error().find('\n'), std::string::npos);
  }
}

// Prefixes with a scheme of their own come back unchanged, even in capitals. The others lean on
// the origin, for its scheme alone when they begin with "//" and for all of it otherwise.
TEST(SiteOrigin, MediaAreUnderTheOriginUnlessTheirPrefixIsAbsolute) {
  struct MediaCase {
    const char* prefix;
    const char* base;
  };
  const MediaCase cases[] = {
      {"", "https://radio.example"},
      {"/media", "https://radio.example/media"},
      {"https://cdn.example/sb", "https://cdn.example/sb"},
      {"http://cdn.example", "http://cdn.example"},
      {"HTTPS://cdn.example", "HTTPS://cdn.example"},
      {"//cdn.example/sb", "https://cdn.example/sb"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.prefix);
    EXPECT_EQ(media_base("https://radio.example", c.prefix), c.base);
  }
  // An http origin this time, which shows that the scheme before "//" is taken from the origin and
  // not fixed to https.
  EXPECT_EQ(media_base("http://radio.example", "//cdn.example"), "http://cdn.example");
}

}  // namespace
}  // namespace site
