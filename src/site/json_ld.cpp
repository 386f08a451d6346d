// SPDX-License-Identifier: GPL-3.0-or-later
#include "site/json_ld.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <string_view>
#include <utility>
#include <vector>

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

// A text as a JSON string that a script element holds whole: inside one, "</" may end it and
// "<!--" changes how the rest is read; the two line separators end a line in older JavaScript
// readers. JSON has other spellings for each. Bytes that begin no character become U+FFFD.
void append_script_string(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    const char next = i + 1 < text.size() ? text[i + 1] : '\0';
    if (c >= 0x80) {
      const util::CodePoint cp = util::code_point_at(text, i);
      if (cp.length == 0) {
        out += "\xEF\xBF\xBD";
        ++i;
      } else {
        if (cp.value == 0x2028 || cp.value == 0x2029) {
          out += cp.value == 0x2028 ? "\\u2028" : "\\u2029";
        } else {
          out.append(text, i, cp.length);
        }
        i += cp.length;
      }
      continue;
    }
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '<':
        out += next == '/' ? "<\\" : next == '!' ? "\\u003c" : "<";
        break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out += kHex[c >> 4];
          out += kHex[c & 0xF];
        } else {
          out += static_cast<char>(c);
        }
    }
    ++i;
  }
  out += '"';
}

void append_script_json(std::string& out, const tmpl::Value& value) {
  if (value.is_string()) {
    append_script_string(out, value.get_ref<const std::string&>());
  } else if (value.is_object()) {
    out += '{';
    bool first = true;
    for (const auto& [key, member] : value.items()) {
      out += first ? "" : ",";
      first = false;
      append_script_string(out, key);
      out += ':';
      append_script_json(out, member);
    }
    out += '}';
  } else if (value.is_array()) {
    out += '[';
    for (std::size_t i = 0; i < value.size(); ++i) {
      out += i == 0 ? "" : ",";
      append_script_json(out, value[i]);
    }
    out += ']';
  } else {
    out += value.dump();  // a number, true, false or null: no text to protect
  }
}

// The members of an object as the writer takes them: each key with its value already written.
using Members = std::vector<std::pair<std::string_view, std::string>>;

std::string text_value(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  append_script_string(out, text);
  return out;
}

// The object of `members`, its keys in byte order as every JSON writer of this site gives them.
std::string object_value(Members members) {
  std::sort(members.begin(), members.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  std::size_t size = 2;
  for (const auto& [key, value] : members) {
    size += key.size() + value.size() + 4;
  }
  std::string out;
  out.reserve(size);
  out += '{';
  for (std::size_t i = 0; i < members.size(); ++i) {
    out += i == 0 ? "" : ",";
    append_script_string(out, members[i].first);
    out += ':';
    out += members[i].second;
  }
  out += '}';
  return out;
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

tl::expected<void, std::string> add_media(const tmpl::CallArgs& call, Members& out) {
  const auto texts =
      texts_of<3>(call, {std::string_view("audio_url"), "audio_type", "audio_duration"});
  if (!texts) {
    return tl::make_unexpected(texts.error());
  }
  const auto& [url, type, seconds] = *texts;
  if (url.empty()) {
    return {};
  }
  Members media = {{"@type", text_value("MediaObject")}, {"contentUrl", text_value(url)}};
  if (!type.empty()) {
    media.emplace_back("encodingFormat", text_value(type));
  }
  if (const std::string duration = duration_of(seconds); !duration.empty()) {
    media.emplace_back("duration", text_value(duration));
  }
  out.emplace_back("associatedMedia", object_value(std::move(media)));
  return {};
}

tl::expected<void, std::string> add_serie(const tmpl::CallArgs& call, Members& out) {
  const auto texts = texts_of<2>(call, {std::string_view("serie_name"), "serie_url"});
  if (!texts) {
    return tl::make_unexpected(texts.error());
  }
  const auto& [name, url] = *texts;
  if (name.empty() && url.empty()) {
    return {};
  }
  Members serie = {{"@type", text_value("PodcastSeries")}};
  if (!name.empty()) {
    serie.emplace_back("name", text_value(name));
  }
  if (!url.empty()) {
    serie.emplace_back("url", text_value(url));
  }
  out.emplace_back("partOfSeries", object_value(std::move(serie)));
  return {};
}

}  // namespace

std::string script_json(const tmpl::Value& value) {
  std::string out;
  append_script_json(out, value);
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
  // Written as it is built, not through a value of its own: a site writes one on each of its
  // tens of thousands of pages.
  Members out = {{"@context", text_value("https://schema.org")},
                 {"@type", text_value(type->get_ref<const std::string&>())}};
  for (const TextKey& field : kTextKeys) {
    auto text = text_argument(call, field.argument);
    if (!text) {
      return tl::make_unexpected(std::move(text.error()));
    }
    if (!text->empty()) {
      out.emplace_back(field.key, text_value(*text));
    }
  }
  auto published = text_argument(call, "published");
  if (!published) {
    return tl::make_unexpected(std::move(published.error()));
  }
  if (std::string date = date_published(*published); !date.empty()) {
    out.emplace_back("datePublished", text_value(date));
  }
  if (auto media = add_media(call, out); !media) {
    return tl::make_unexpected(std::move(media.error()));
  }
  if (auto serie = add_serie(call, out); !serie) {
    return tl::make_unexpected(std::move(serie.error()));
  }
  return tmpl::Value(object_value(std::move(out)));
}

}  // namespace site
