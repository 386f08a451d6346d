// SPDX-License-Identifier: GPL-3.0-or-later
#include "html/tokenizer.h"

#include <array>
#include <cstring>

namespace html {
namespace {

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

constexpr bool is_alpha(char c) {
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

// The bytes that make a "<" before them open markup: a tag, an end tag, a comment, a doctype or
// a processing instruction. Any other "<" is text.
constexpr std::array<bool, 256> kOpensMarkup = [] {
  std::array<bool, 256> t{};
  for (int c = 0; c < 256; ++c) {
    t[static_cast<std::size_t>(c)] =
        is_alpha(static_cast<char>(c)) || c == '/' || c == '!' || c == '?';
  }
  return t;
}();

// Whether the "<" at `i` opens markup.
inline bool opens_markup(std::string_view html, std::size_t i) {
  return i + 1 < html.size() && kOpensMarkup[static_cast<unsigned char>(html[i + 1])];
}

// The position of the first case-insensitive "</name" in `html` from `at` that ends the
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

// The name of the raw text element `tag` opens, in lower case, or "".
std::string_view raw_text_element(std::string_view tag) {
  using namespace std::string_view_literals;
  // Most tags are none: their first letter tells.
  if (tag.size() < 5 || (lower(tag[0]) != 's' && lower(tag[0]) != 't')) {
    return {};
  }
  for (const std::string_view raw : {"script"sv, "style"sv, "textarea"sv, "title"sv}) {
    if (equals_lower(tag, raw)) {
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

// Reads the attribute whose name starts at `i`, adding it to `attributes` when it has a value
// and `keep` names it; returns the position past it.
std::size_t read_attribute(std::string_view html, std::size_t i,
                           std::span<const std::string_view> keep,
                           std::vector<Attribute>& attributes) {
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
  for (const std::string_view kept : keep) {
    if (equals_lower(name, kept)) {
      attributes.push_back({name, value});
      break;
    }
  }
  return i;
}

// Reads the attributes from `i` to the end of the tag, those `keep` names into `attributes`;
// returns the position of the tag's ">", or the end of `html` when the tag is cut.
std::size_t read_attributes(std::string_view html, std::size_t i,
                            std::span<const std::string_view> keep,
                            std::vector<Attribute>& attributes) {
  const std::size_t n = html.size();
  while (i < n && html[i] != '>') {
    if (is_space(html[i]) || html[i] == '/') {
      ++i;
    } else {
      i = read_attribute(html, i, keep, attributes);
    }
  }
  return i;
}

}  // namespace

Token Tokenizer::next() {
  const std::size_t n = html_.size();
  if (!raw_.empty()) {
    const std::size_t end = end_of_raw_text(html_, pos_, raw_);
    const Token raw{Token::Kind::RawText, raw_, html_.substr(pos_, end - pos_)};
    raw_ = {};
    pos_ = end;
    return raw;
  }
  if (pos_ >= n) {
    return {};
  }
  if (html_[pos_] == '<' && opens_markup(html_, pos_)) {
    return markup(true);
  }
  const std::size_t end = text_end();
  const Token text{Token::Kind::Text, {}, html_.substr(pos_, end - pos_)};
  pos_ = end;
  return text;
}

// Flattened: this loop reads every page for the link check, and the calls it would make per tag
// (markup, start_tag and their helpers) cost a sixth of its time.
[[gnu::flatten]] Token Tokenizer::next_start_tag() {
  const std::size_t n = html_.size();
  for (;;) {
    if (!raw_.empty()) {
      pos_ = end_of_raw_text(html_, pos_, raw_);
      raw_ = {};
    }
    // The text is skipped here rather than by text_end: this loop is the link check's, over
    // every page.
    const void* lt = std::memchr(html_.data() + pos_, '<', n - pos_);
    if (lt == nullptr) {
      pos_ = n;
      return {};
    }
    pos_ = static_cast<std::size_t>(static_cast<const char*>(lt) - html_.data());
    if (!opens_markup(html_, pos_)) {
      ++pos_;
      continue;
    }
    const Token token = markup(false);
    if (token.kind == Token::Kind::StartTag || token.kind == Token::Kind::End) {
      return token;
    }
  }
}

// Where the text from pos_ ends: at the next "<" that opens markup, or the end.
std::size_t Tokenizer::text_end() const {
  const std::size_t n = html_.size();
  std::size_t end = pos_;
  for (;;) {
    const void* lt = std::memchr(html_.data() + end, '<', n - end);
    if (lt == nullptr) {
      return n;
    }
    end = static_cast<std::size_t>(static_cast<const char*>(lt) - html_.data());
    if (opens_markup(html_, end)) {
      return end;
    }
    ++end;
  }
}

// The markup at the "<" at pos_, which opens some; an end tag without its name unless
// `end_tag_names`.
Token Tokenizer::markup(bool end_tag_names) {
  const std::size_t n = html_.size();
  const std::size_t i = pos_ + 1;
  if (n - i >= 3 && html_[i] == '!' && html_[i + 1] == '-' && html_[i + 2] == '-') {
    const std::size_t end = html_.find("-->", i + 3);
    pos_ = end == std::string_view::npos ? n : end + 3;
    return {Token::Kind::Comment, {}, {}};
  }
  if (is_alpha(html_[i])) {
    return start_tag();
  }
  // An end tag's name, then its end; a doctype or processing instruction has no name here.
  std::size_t name_end = i + 1;
  if (html_[i] == '/' && end_tag_names) {
    while (name_end < n && !ends(html_[name_end], kEndsTagName)) {
      ++name_end;
    }
  }
  const std::size_t end = html_.find('>', name_end - 1);
  pos_ = end == std::string_view::npos ? n : end + 1;
  if (html_[i] != '/') {
    return {Token::Kind::Other, {}, {}};
  }
  if (!end_tag_names) {
    return {Token::Kind::EndTag, {}, {}};
  }
  return {Token::Kind::EndTag, html_.substr(i + 1, name_end - i - 1), {}};
}

// The start tag at the "<" at pos_, whose name starts with a letter.
Token Tokenizer::start_tag() {
  const std::size_t n = html_.size();
  std::size_t i = pos_ + 1;
  const std::size_t name_start = i;
  while (i < n && !ends(html_[i], kEndsTagName)) {
    ++i;
  }
  const std::string_view name = html_.substr(name_start, i - name_start);
  attributes_.clear();
  i = read_attributes(html_, i, keep_, attributes_);
  if (i >= n) {
    pos_ = n;
    attributes_.clear();
    return {};
  }
  pos_ = i + 1;
  raw_ = raw_text_element(name);
  return {Token::Kind::StartTag, name, {}};
}

}  // namespace html
