// SPDX-License-Identifier: GPL-3.0-or-later
#include "html/html_addresses.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "util/text.h"

namespace site {
namespace {

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

bool is_alpha(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

char lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equals_lower(std::string_view text, std::string_view lower_word) {
  if (text.size() != lower_word.size()) {
    return false;
  }
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (lower(text[i]) != lower_word[i]) {
      return false;
    }
  }
  return true;
}

// Decodes the character reference at the start of `text` (just after its "&"), appending it to
// `out`; returns how many bytes it took, or 0 when there is none there. The named references are
// those HTML escaping writes; an address holds no other.
std::size_t take_reference(std::string_view text, std::string& out) {
  if (!text.empty() && text[0] == '#') {
    const bool hex = text.size() > 1 && (text[1] == 'x' || text[1] == 'X');
    std::size_t i = hex ? 2 : 1;
    unsigned long cp = 0;
    const std::size_t first = i;
    for (; i < text.size(); ++i) {
      const char c = text[i];
      int digit = -1;
      if (c >= '0' && c <= '9') {
        digit = c - '0';
      } else if (hex && lower(c) >= 'a' && lower(c) <= 'f') {
        digit = lower(c) - 'a' + 10;
      } else {
        break;
      }
      cp = cp < 0x110000 ? cp * (hex ? 16 : 10) + static_cast<unsigned long>(digit) : cp;
    }
    if (i == first) {
      return 0;
    }
    // A reference to no character reads as U+FFFD, as a browser reads it.
    util::append_utf8(out, cp == 0 ? 0xFFFD : static_cast<char32_t>(std::min(cp, 0x110000UL)));
    return i < text.size() && text[i] == ';' ? i + 1 : i;
  }
  static constexpr struct {
    std::string_view name;
    char value;
  } kNamed[] = {{"amp;", '&'}, {"lt;", '<'}, {"gt;", '>'}, {"quot;", '"'}, {"apos;", '\''}};
  for (const auto& [name, value] : kNamed) {
    if (text.starts_with(name)) {
      out += value;
      return name.size();
    }
  }
  return 0;
}

// `value` with its character references decoded into `out`; `value` itself when it has none.
std::string_view decoded(std::string_view value, std::string& out) {
  if (value.find('&') == std::string_view::npos) {
    return value;
  }
  out.clear();
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] == '&') {
      if (const std::size_t taken = take_reference(value.substr(i + 1), out); taken != 0) {
        i += taken;
        continue;
      }
    }
    out += value[i];
  }
  return out;
}

// The position just past the first case-insensitive "</name" in `html` from `at` that ends the
// element's raw text, or the end.
std::size_t end_of_raw_text(std::string_view html, std::size_t at, std::string_view name) {
  for (;;) {
    const std::size_t lt = html.find("</", at);
    if (lt == std::string_view::npos) {
      return html.size();
    }
    const std::size_t after = lt + 2 + name.size();
    if (after <= html.size() && equals_lower(html.substr(lt + 2, name.size()), name) &&
        (after == html.size() || is_space(html[after]) || html[after] == '/' ||
         html[after] == '>')) {
      return lt;
    }
    at = lt + 2;
  }
}

// The name of the raw text element `tag` opens ("script", "style", "textarea", "title"), or "".
std::string_view raw_text_element(std::string_view tag) {
  using namespace std::string_view_literals;
  for (const std::string_view raw : {"script"sv, "style"sv, "textarea"sv, "title"sv}) {
    if (tag.size() == raw.size() && equals_lower(tag, raw)) {
      return raw;
    }
  }
  return {};
}

// Which bytes end a tag's name (white space, "/", ">") and, with "=", an attribute's name: one
// look-up a byte in the loops that walk names.
enum : unsigned char { kEndsTagName = 1, kEndsAttributeName = 2 };
constexpr std::array<unsigned char, 256> kNameEnds = [] {
  std::array<unsigned char, 256> t{};
  for (const char c : std::string_view(" \t\n\f\r/>")) {
    t[static_cast<unsigned char>(c)] = kEndsTagName | kEndsAttributeName;
  }
  t['='] = kEndsAttributeName;
  return t;
}();

bool ends(char c, unsigned char what) {
  return (kNameEnds[static_cast<unsigned char>(c)] & what) != 0;
}

std::size_t skip_spaces(std::string_view html, std::size_t i) {
  while (i < html.size() && is_space(html[i])) {
    ++i;
  }
  return i;
}

// The position past the comment, doctype, processing instruction or end tag that starts at `i`
// (just past its "<"), or npos when none starts there: these hold no address.
std::size_t past_markup(std::string_view html, std::size_t i) {
  const std::size_t n = html.size();
  if (n - i >= 3 && html[i] == '!' && html[i + 1] == '-' && html[i + 2] == '-') {
    const std::size_t end = html.find("-->", i + 3);
    return end == std::string_view::npos ? n : end + 3;
  }
  if (html[i] == '!' || html[i] == '?' || html[i] == '/') {
    const std::size_t end = html.find('>', i);
    return end == std::string_view::npos ? n : end + 1;
  }
  return std::string_view::npos;
}

// The value that starts at `j` (just past the "=" and its spaces), double- or single-quoted or
// bare; `after` gets the position past it. An unclosed quote runs to the end.
std::string_view attribute_value(std::string_view html, std::size_t j, std::size_t& after) {
  const std::size_t n = html.size();
  if (j < n && (html[j] == '"' || html[j] == '\'')) {
    const std::size_t close = html.find(html[j], j + 1);
    const std::size_t end = close == std::string_view::npos ? n : close;
    after = close == std::string_view::npos ? n : close + 1;
    return html.substr(j + 1, end - j - 1);
  }
  std::size_t end = j;
  while (end < n && !is_space(html[end]) && html[end] != '>') {
    ++end;
  }
  after = end;
  return html.substr(j, end - j);
}

bool is_address_name(std::string_view name) {
  return (name.size() == 4 && equals_lower(name, "href")) ||
         (name.size() == 3 && equals_lower(name, "src"));
}

// Reads the attribute whose name starts at `i`, adding its value to `addresses` when it holds
// one; returns the position past it.
std::size_t read_attribute(std::string_view html, std::size_t i,
                           std::vector<std::string_view>& addresses) {
  const std::size_t n = html.size();
  const std::size_t name_start = i;
  // A name may begin with "="; it ends at a space, "/", ">" or the next "=".
  ++i;
  while (i < n && !ends(html[i], kEndsAttributeName)) {
    ++i;
  }
  const std::string_view name = html.substr(name_start, i - name_start);
  std::size_t j = skip_spaces(html, i);
  if (j >= n || html[j] != '=') {
    return i;  // no value
  }
  j = skip_spaces(html, j + 1);
  const std::string_view value = attribute_value(html, j, i);
  if (is_address_name(name)) {
    addresses.push_back(value);
  }
  return i;
}

// Reads the attributes from `i` to the end of the tag into `addresses`; returns the position of
// the tag's ">", or the end of `html` when the tag is cut.
std::size_t read_attributes(std::string_view html, std::size_t i,
                            std::vector<std::string_view>& addresses) {
  const std::size_t n = html.size();
  while (i < n && html[i] != '>') {
    if (is_space(html[i]) || html[i] == '/') {
      ++i;
    } else {
      i = read_attribute(html, i, addresses);
    }
  }
  return i;
}

}  // namespace

void for_each_address(std::string_view html, const std::function<void(std::string_view)>& found) {
  const std::size_t n = html.size();
  std::size_t i = 0;
  // The values of a tag wait for its end: a tag that the end of the text cuts is no tag.
  std::vector<std::string_view> tag_addresses;
  std::string decoding;
  while (i < n) {
    const void* lt = std::memchr(html.data() + i, '<', n - i);
    if (lt == nullptr) {
      return;
    }
    i = static_cast<std::size_t>(static_cast<const char*>(lt) - html.data()) + 1;
    if (i >= n) {
      return;
    }
    if (const std::size_t past = past_markup(html, i); past != std::string_view::npos) {
      i = past;
      continue;
    }
    if (!is_alpha(html[i])) {
      continue;  // a "<" that opens no tag is text
    }
    const std::size_t name_start = i;
    while (i < n && !ends(html[i], kEndsTagName)) {
      ++i;
    }
    const std::string_view tag = html.substr(name_start, i - name_start);
    tag_addresses.clear();
    i = read_attributes(html, i, tag_addresses);
    if (i >= n) {
      return;
    }
    for (const std::string_view value : tag_addresses) {
      found(decoded(value, decoding));
    }
    ++i;
    if (const std::string_view raw = raw_text_element(tag); !raw.empty()) {
      i = end_of_raw_text(html, i, raw);
    }
  }
}

}  // namespace site
