// SPDX-License-Identifier: GPL-3.0-or-later
#include "site/json_ld.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace site {
namespace {

// A call's named arguments, owned for the length of a test.
class Call {
 public:
  // The vector of values is complete before the loop takes addresses in it, and nothing adds to it
  // afterwards, so the pointers in `args_` hold for as long as the Call lives.
  Call(std::initializer_list<std::pair<std::string, tmpl::Value>> args) : values_(args) {
    for (const auto& [name, value] : values_) {
      args_.emplace_back(name, &value);
    }
  }
  // The arguments point into the values.
  Call(const Call&) = delete;
  Call& operator=(const Call&) = delete;
  // Gives the result untouched, so that the fault cases can read the error; `object` is for calls
  // expected to succeed.
  tl::expected<tmpl::Value, std::string> run() const {
    return json_ld(tmpl::CallArgs(std::span<const tmpl::CallArgs::Arg>(args_)));
  }
  // The object the call writes, read back.
  tmpl::Value object() const {
    // A failed call records its error and gives a null value, so the caller's comparison goes on
    // without reading a result that is not there.
    const auto out = run();
    EXPECT_TRUE(out) << out.error();
    return out ? tmpl::Value::parse(out->get<std::string>()) : tmpl::Value();
  }

 private:
  std::vector<std::pair<std::string, tmpl::Value>> values_;
  std::vector<tmpl::CallArgs::Arg> args_;
};

// The UTF-8 bytes of U+2028 and U+2029, which differ only in the last one.
const char* const kLineSeparator = "\xE2\x80\xA8";
const char* const kParagraphSeparator = "\xE2\x80\xA9";

// Each text is checked both ways: the written JSON must not hold any of the four sequences as they
// are, and parsing it must give the text back, so an escape that lost or changed a character would
// fail too.
TEST(ScriptJson, HostileTextsStayInsideTheScriptAndReadBackTheSame) {
  struct Case {
    const char* name;
    std::string text;
  };
  // The backslash case shows that two escapes side by side do not mix: the backslash is doubled,
  // then `</` gets a backslash of its own. Among the lone brackets, only the `<` directly before a
  // slash changes. The NUL is added as a char because a literal would end at it.
  const Case cases[] = {
      {"end of script", "</script><script>alert(1)</script>"},
      {"end of script, upper case", "</SCRIPT>"},
      {"comment opening", "<!-- <script>"},
      {"comment closing", "-->"},
      {"quotes and backslashes", "\"quoted\" \\ \\\" \\u003c '"},
      {"line separators", std::string("a") + kLineSeparator + "b" + kParagraphSeparator + "c"},
      {"backslash before the end", "\\</script>"},
      {"lone angle brackets", "<<//>> < / !"},
      {"controls", std::string("tab\tnew\nnul") + '\0' + "\x01"},
      {"accents", "Émission « été » — 🎙"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The braces make an object with one key, so the text passes through the object branch of the
    // writer on its way to the string one.
    const std::string json = script_json(tmpl::Value{{"name", c.text}});
    EXPECT_EQ(json.find("</"), std::string::npos) << json;
    EXPECT_EQ(json.find("<!"), std::string::npos) << json;
    EXPECT_EQ(json.find(kLineSeparator), std::string::npos) << json;
    EXPECT_EQ(json.find(kParagraphSeparator), std::string::npos) << json;
    EXPECT_EQ(tmpl::Value::parse(json)["name"], c.text) << json;
  }
}

TEST(ScriptJson, WritesTheEscapesScriptsExpect) {
  EXPECT_EQ(script_json(tmpl::Value("</p>")), R"("<\/p>")");
  EXPECT_EQ(script_json(tmpl::Value("<!--")), R"("\u003c!--")");
  EXPECT_EQ(script_json(tmpl::Value(kLineSeparator)), R"("\u2028")");
  EXPECT_EQ(script_json(tmpl::Value(kParagraphSeparator)), R"("\u2029")");
  // Other characters of the same first bytes stay as they are.
  EXPECT_EQ(script_json(tmpl::Value("\xE2\x80\x94")), "\"\xE2\x80\x94\"");
}

// 0xFF can begin no character, and 0xC3 begins one of two bytes whose second is missing at the end
// of the text. Each is replaced on its own, and the letters around them stay.
TEST(ScriptJson, BytesThatAreNoUtf8BecomeReplacementCharacters) {
  // The literal is split after \xFF because the b would otherwise be read as one more hex digit of
  // the escape.
  const std::string json =
      script_json(tmpl::Value("a\xFF"
                              "b\xC3"));
  EXPECT_EQ(tmpl::Value::parse(json).get<std::string>(),
            "a\xEF\xBF\xBD"
            "b\xEF\xBF\xBD");
}

TEST(IsoDuration, LeavesOutTheZeroParts) {
  struct Case {
    std::int64_t seconds;
    const char* duration;
  };
  // 3723 is 1 × 3600 + 2 × 60 + 3. 3603 has no minutes and skips them between the two other parts.
  // 90000 is 25 × 3600 and stays in hours, as days are not written.
  const Case cases[] = {{0, "PT0S"},        {59, "PT59S"},    {60, "PT1M"},     {3600, "PT1H"},
                        {3723, "PT1H2M3S"}, {3603, "PT1H3S"}, {7260, "PT2H1M"}, {90000, "PT25H"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.seconds);
    EXPECT_EQ(iso_duration(c.seconds), c.duration);
  }
}

// Covers the joining of address parts, the blanks trimmed around `published`, and the two nested
// objects in one call.
TEST(JsonLd, AnEpisodeWithEveryPart) {
  const Call call{
      {"type", "PodcastEpisode"},
      {"name", "Premier"},
      {"url", tmpl::Value::array({"https://r.example", "/episode/", "ep1", ".html"})},
      {"published", " 1709283600 "},
      {"description", "Du jazz"},
      {"image", "https://r.example/webpL/photo.webpL"},
      {"audio_url", "https://r.example/mp3/ep1.mp3"},
      {"audio_type", "audio/mpeg"},
      {"audio_duration", "3723"},
      {"serie_name", "Émission"},
      {"serie_url", tmpl::Value::array({"https://r.example/serie/", "emission", ".html"})},
  };
  // Both sides are parsed values, so the line breaks and blanks of the expected text do not count.
  EXPECT_EQ(call.object(), tmpl::Value::parse(R"({
    "@context": "https://schema.org", "@type": "PodcastEpisode", "name": "Premier",
    "url": "https://r.example/episode/ep1.html", "datePublished": "2024-03-01T09:00:00Z",
    "description": "Du jazz", "image": "https://r.example/webpL/photo.webpL",
    "associatedMedia": {"@type": "MediaObject", "contentUrl": "https://r.example/mp3/ep1.mp3",
                        "encodingFormat": "audio/mpeg", "duration": "PT1H2M3S"},
    "partOfSeries": {"@type": "PodcastSeries", "name": "Émission",
                     "url": "https://r.example/serie/emission.html"}})"));
}

// An empty text, a null and an empty list all read as "" in `text_argument`, so `description`,
// `image` and `logo` leave no key. `web_feed` is the one argument here whose key is spelled
// otherwise.
TEST(JsonLd, TheKeysOfTheTextKeysThatAreGiven) {
  const Call call{{"type", "PodcastSeries"},
                  {"name", "Émission"},
                  {"url", "https://r.example/serie/emission.html"},
                  {"description", ""},
                  {"image", nullptr},
                  {"web_feed", tmpl::Value::array({"https://r.example", "/feed/emission.xml"})},
                  {"logo", tmpl::Value::array()}};
  EXPECT_EQ(call.object(), tmpl::Value::parse(R"({
    "@context": "https://schema.org", "@type": "PodcastSeries", "name": "Émission",
    "url": "https://r.example/serie/emission.html",
    "webFeed": "https://r.example/feed/emission.xml"})"));
}

// The audio address alone decides whether there is a media object: type and duration without it
// are dropped. A series needs only one of its two texts.
TEST(JsonLd, MediaAndSeriesOnlyWhenGiven) {
  struct Case {
    const char* name;
    // A Call can be neither copied nor moved, so each case must build its own in place, from a
    // temporary written directly in the list.
    Call call;
    tmpl::Value expected;
  };
  // Three durations are left out for different reasons: "" is empty, "1h" has a character left
  // after the number, and "-5" is read whole but is below 0. The rest of the media object is still
  // written.
  const Case cases[] = {
      {"no audio address",
       Call{{"type", "T"}, {"audio_type", "audio/ogg"}, {"audio_duration", "3"}},
       tmpl::Value::parse(R"({"@context": "https://schema.org", "@type": "T"})")},
      {"unknown duration",
       Call{{"type", "T"}, {"audio_url", "u"}, {"audio_type", "audio/ogg"}, {"audio_duration", ""}},
       tmpl::Value::parse(R"({"@context": "https://schema.org", "@type": "T", "associatedMedia":
         {"@type": "MediaObject", "contentUrl": "u", "encodingFormat": "audio/ogg"}})")},
      {"duration that is no count",
       Call{{"type", "T"}, {"audio_url", "u"}, {"audio_duration", "1h"}},
       tmpl::Value::parse(R"({"@context": "https://schema.org", "@type": "T", "associatedMedia":
         {"@type": "MediaObject", "contentUrl": "u"}})")},
      {"negative duration", Call{{"type", "T"}, {"audio_url", "u"}, {"audio_duration", "-5"}},
       tmpl::Value::parse(R"({"@context": "https://schema.org", "@type": "T", "associatedMedia":
         {"@type": "MediaObject", "contentUrl": "u"}})")},
      {"series without address", Call{{"type", "T"}, {"serie_name", "S"}, {"serie_url", ""}},
       tmpl::Value::parse(R"({"@context": "https://schema.org", "@type": "T", "partOfSeries":
         {"@type": "PodcastSeries", "name": "S"}})")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.call.object(), c.expected);
  }
}

// A text that reads as no time is not a fault: the call succeeds and the key is missing, rather
// than present and empty.
TEST(JsonLd, DatePublishedOnlyForATime) {
  struct Case {
    const char* creation;
    const char* date;  // "" when the key is left out
  };
  // Times before 1970 count too: -1 is the last second of 1969. A fraction or a number too large
  // for a date gives no key.
  const Case cases[] = {
      {"1709283600", "2024-03-01T09:00:00Z"},
      {"0", "1970-01-01T00:00:00Z"},
      {"-1", "1969-12-31T23:59:59Z"},
      {"\t1709283600\n", "2024-03-01T09:00:00Z"},
      {"", ""},
      {"hier", ""},
      {"1709283600.5", ""},
      {"99999999999999", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.creation);
    const tmpl::Value out = Call{{"type", "T"}, {"published", c.creation}}.object();
    if (*c.date == '\0') {
      EXPECT_FALSE(out.contains("datePublished")) << out.dump();
    } else {
      // `value` falls back to "" when the key is missing, so that case fails the comparison
      // instead of throwing.
      EXPECT_EQ(out.value("datePublished", ""), c.date);
    }
  }
}

// The message names the argument as the template writes it, `web_feed` and not the key `webFeed`,
// so that the author of the template can find it.
TEST(JsonLd, FaultsNameTheArgument) {
  struct Case {
    const char* name;
    Call call;
    const char* error;
  };
  // The cases reach each place that reads texts: the plain keys, `published`, the audio and the
  // series. In the list for `url` the first part is a text, and the number after it still makes
  // the whole call fail.
  const Case cases[] = {
      {"no type", Call{{"name", "x"}}, "type is required in json_ld"},
      {"empty type", Call{{"type", ""}}, "type is required in json_ld"},
      {"type not a text", Call{{"type", 3}}, "type is required in json_ld"},
      {"name a number", Call{{"type", "T"}, {"name", 3}},
       "name must be a text or a list of texts in json_ld"},
      {"url with a number in its parts", Call{{"type", "T"}, {"url", tmpl::Value::array({"a", 1})}},
       "url must be a text or a list of texts in json_ld"},
      {"web feed an object", Call{{"type", "T"}, {"web_feed", tmpl::Value::object()}},
       "web_feed must be a text or a list of texts in json_ld"},
      {"published a number", Call{{"type", "T"}, {"published", 1709283600}},
       "published must be a text or a list of texts in json_ld"},
      {"audio url a boolean", Call{{"type", "T"}, {"audio_url", true}},
       "audio_url must be a text or a list of texts in json_ld"},
      {"series name a number", Call{{"type", "T"}, {"serie_name", 1}},
       "serie_name must be a text or a list of texts in json_ld"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto out = c.call.run();
    // Must stop the test here, since there is no error to read in a call that succeeded.
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error(), c.error);
  }
}

// `json_ld` puts its objects together from members already written, not through `script_json`, so
// the escapes are checked again on its own output, at the top level and in the nested series.
TEST(JsonLd, HostileTextsStayOneScript) {
  const std::string title = "</script><script>alert(1)</script> <!-- \"x\" \\";
  const Call call{{"type", "PodcastEpisode"}, {"name", title}, {"serie_name", title}};
  const auto out = call.run();
  ASSERT_TRUE(out) << out.error();
  // The result is a string value that holds the finished JSON, so its characters can be searched
  // before it is parsed.
  const std::string& json = out->get_ref<const std::string&>();
  EXPECT_EQ(json.find("</"), std::string::npos) << json;
  EXPECT_EQ(json.find("<!"), std::string::npos) << json;
  const tmpl::Value back = tmpl::Value::parse(json);
  EXPECT_EQ(back["name"], title);
  EXPECT_EQ(back["partOfSeries"]["name"], title);
}

}  // namespace
}  // namespace site
