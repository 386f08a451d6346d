// SPDX-License-Identifier: GPL-3.0-or-later
#include "site/json_ld.h"

#include <array>
#include <charconv>
#include <string_view>
#include <utility>

#include "util/dates.h"
#include "util/text.h"

namespace site {
namespace {

using Text = tl::expected<std::string, std::string>;

// The arguments written under a key of their own, as given.
struct TextKey {
  std::string_view argument;
  std::string_view key;
};
constexpr TextKey kTextKeys[] = {
    {"name", "name"},   {"url", "url"},   {"description", "description"},
    {"image", "image"}, {"logo", "logo"}, {"web_feed", "webFeed"}};

// An address is built of parts in the templates, which cannot join texts: a list is its parts
// one after the other. Absent and null read as "", which leaves the key out.
Text text_argument(const tmpl::CallArgs& call, std::string_view argument) {
  const tmpl::Value* value = call.find(argument);
  if (value == nullptr || value->is_null()) {
    return std::string();
  }
  if (const auto* text = value->get_ptr<const std::string*>()) {
    return *text;
  }
  const auto fault = [argument] {
    return tl::make_unexpected(std::string(argument) +
                               " must be a text or a list of texts in json_ld");
  };
  if (!value->is_array()) {
    return fault();
  }
  std::string joined;
  for (const tmpl::Value& part : *value) {
    const auto* text = part.get_ptr<const std::string*>();
    if (text == nullptr) {
      return fault();
    }
    joined += *text;
  }
  return joined;
}

// A `Creation` text as an ISO 8601 date and time, UTC written "Z"; "" when it reads as no time.
std::string date_published(const std::string& creation) {
  const auto seconds = util::creation_seconds(util::trim_blanks(creation));
  if (!seconds) {
    return std::string();
  }
  std::string date = util::w3c_date(*seconds);
  date.resize(date.size() - std::string_view("+00:00").size());
  return date + "Z";
}

// Whole seconds as the audio facts write them; "" for any other text.
std::string duration_of(const std::string& seconds) {
  std::int64_t value = 0;
  const char* end = seconds.data() + seconds.size();
  const auto [stop, error] = std::from_chars(seconds.data(), end, value);
  if (seconds.empty() || error != std::errc() || stop != end || value < 0) {
    return std::string();
  }
  return iso_duration(value);
}

// The texts of `names`, in order, or the first argument's fault.
template <std::size_t N>
tl::expected<std::array<std::string, N>, std::string> texts_of(
    const tmpl::CallArgs& call, const std::array<std::string_view, N>& names) {
  std::array<std::string, N> texts;
  for (std::size_t i = 0; i < N; ++i) {
    auto text = text_argument(call, names[i]);
    if (!text) {
      return tl::make_unexpected(std::move(text.error()));
    }
    texts[i] = std::move(*text);
  }
  return texts;
}

tl::expected<void, std::string> add_media(const tmpl::CallArgs& call, tmpl::Value& out) {
  const auto texts =
      texts_of<3>(call, {std::string_view("audio_url"), "audio_type", "audio_duration"});
  if (!texts) {
    return tl::make_unexpected(texts.error());
  }
  const auto& [url, type, seconds] = *texts;
  if (url.empty()) {
    return {};
  }
  tmpl::Value media = {{"@type", "MediaObject"}, {"contentUrl", url}};
  if (!type.empty()) {
    media["encodingFormat"] = type;
  }
  if (const std::string duration = duration_of(seconds); !duration.empty()) {
    media["duration"] = duration;
  }
  out["associatedMedia"] = std::move(media);
  return {};
}

tl::expected<void, std::string> add_serie(const tmpl::CallArgs& call, tmpl::Value& out) {
  const auto texts = texts_of<2>(call, {std::string_view("serie_name"), "serie_url"});
  if (!texts) {
    return tl::make_unexpected(texts.error());
  }
  const auto& [name, url] = *texts;
  if (name.empty() && url.empty()) {
    return {};
  }
  tmpl::Value serie = {{"@type", "PodcastSeries"}};
  if (!name.empty()) {
    serie["name"] = name;
  }
  if (!url.empty()) {
    serie["url"] = url;
  }
  out["partOfSeries"] = std::move(serie);
  return {};
}

// Inside a script element, "</" may end it and "<!--" changes how the rest is read; the two line
// separators end a line in older JavaScript readers. JSON has other spellings for each.
void protect_for_script(const std::string& json, std::string& out) {
  out.reserve(json.size() + 16);
  for (std::size_t i = 0; i < json.size(); ++i) {
    const char c = json[i];
    const char next = i + 1 < json.size() ? json[i + 1] : '\0';
    if (c == '<' && next == '/') {
      out += "<\\";
    } else if (c == '<' && next == '!') {
      out += "\\u003c";
    } else if (c == '\xE2' && next == '\x80' && i + 2 < json.size() &&
               (json[i + 2] == '\xA8' || json[i + 2] == '\xA9')) {
      out += json[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
      i += 2;
    } else {
      out += c;
    }
  }
}

}  // namespace

std::string script_json(const tmpl::Value& value) {
  const std::string json = value.dump(-1, ' ', false, tmpl::Value::error_handler_t::replace);
  std::string out;
  protect_for_script(json, out);
  return out;
}

std::string iso_duration(std::int64_t seconds) {
  const std::int64_t hours = seconds / 3600;
  const std::int64_t minutes = seconds / 60 % 60;
  const std::int64_t rest = seconds % 60;
  std::string out = "PT";
  if (hours != 0) {
    out += std::to_string(hours) + "H";
  }
  if (minutes != 0) {
    out += std::to_string(minutes) + "M";
  }
  if (rest != 0 || (hours == 0 && minutes == 0)) {
    out += std::to_string(rest) + "S";
  }
  return out;
}

tl::expected<tmpl::Value, std::string> json_ld(const tmpl::CallArgs& call) {
  const tmpl::Value* type = call.find("type");
  if (type == nullptr || !type->is_string() || type->get_ref<const std::string&>().empty()) {
    return tl::make_unexpected("type is required in json_ld");
  }
  tmpl::Value out = {{"@context", "https://schema.org"}, {"@type", *type}};
  for (const TextKey& field : kTextKeys) {
    auto text = text_argument(call, field.argument);
    if (!text) {
      return tl::make_unexpected(std::move(text.error()));
    }
    if (!text->empty()) {
      out[std::string(field.key)] = std::move(*text);
    }
  }
  auto published = text_argument(call, "published");
  if (!published) {
    return tl::make_unexpected(std::move(published.error()));
  }
  if (std::string date = date_published(*published); !date.empty()) {
    out["datePublished"] = std::move(date);
  }
  if (auto media = add_media(call, out); !media) {
    return tl::make_unexpected(std::move(media.error()));
  }
  if (auto serie = add_serie(call, out); !serie) {
    return tl::make_unexpected(std::move(serie.error()));
  }
  return tmpl::Value(script_json(out));
}

}  // namespace site
