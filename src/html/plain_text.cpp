// SPDX-License-Identifier: GPL-3.0-or-later
#include "html/plain_text.h"

#include <algorithm>
#include <iterator>

#include "html/references.h"
#include "html/tokenizer.h"
#include "util/text.h"

namespace site {
namespace {

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

char lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Whether `name` is one of the elements that mark up part of a line of text, which a word runs
// through ("1<sup>er</sup>" is one word); every other tag, as a block or a line break does,
// ends a word.
bool is_inline(std::string_view name) {
  static constexpr std::string_view kInline[] = {
      "a",    "abbr", "b", "bdi",  "bdo",   "cite", "code",   "data", "dfn", "em",   "i", "kbd",
      "mark", "q",    "s", "samp", "small", "span", "strong", "sub",  "sup", "time", "u", "var"};
  constexpr std::size_t kLongest = 6;
  if (name.empty() || name.size() > kLongest) {
    return false;
  }
  char buffer[kLongest];
  for (std::size_t i = 0; i < name.size(); ++i) {
    buffer[i] = lower(name[i]);
  }
  const std::string_view lowered(buffer, name.size());
  return std::find(std::begin(kInline), std::end(kInline), lowered) != std::end(kInline);
}

// Appends `text` with its white space runs made single spaces (U+00A0 counts as text), whole
// runs of other bytes at a time.
void append_collapsed(std::string& out, std::string_view text) {
  const std::size_t start = out.size();
  out.resize(start + text.size());
  char* to = out.data() + start;
  // Whether the last byte written is a space, counting what `out` held before.
  bool spaced = start == 0 || out[start - 1] == ' ';
  for (const char c : text) {
    if (is_space(c)) {
      if (!spaced) {
        *to++ = ' ';
        spaced = true;
      }
    } else {
      *to++ = c;
      spaced = false;
    }
  }
  out.resize(static_cast<std::size_t>(to - out.data()));
}

// Appends the text `text` of the HTML, its references decoded and its white space made single
// spaces, until `out` holds `enough` bytes. `decoded` is room for a reference's text, kept
// between calls.
void read_text(std::string_view text, std::size_t enough, std::string& out, std::string& decoded) {
  std::size_t i = 0;
  while (i < text.size() && out.size() < enough) {
    if (text[i] == '&') {
      decoded.clear();
      const std::size_t taken =
          html::decode_reference(text.substr(i + 1), html::Where::Text, decoded);
      append_collapsed(out, taken == 0 ? std::string_view("&") : std::string_view(decoded));
      i += taken + 1;
      continue;
    }
    // No more of the run than could still be needed.
    const std::size_t room = enough - out.size();
    const std::size_t end =
        std::min(text.find('&', i), room < text.size() - i ? i + room : text.size());
    append_collapsed(out, text.substr(i, end - i));
    i = end;
  }
}

// Whether `bytes` bytes of `chars` characters fit both bounds (0: no bound).
bool within(std::size_t bytes, std::size_t chars, std::size_t max_bytes, std::size_t max_chars) {
  return (max_bytes == 0 || bytes <= max_bytes) && (max_chars == 0 || chars <= max_chars);
}

// How far a start of a text reaches, and where its last space is (npos: none).
struct Prefix {
  std::size_t end = 0;
  std::size_t last_space = std::string_view::npos;
};

// The longest start of `text` that ends on a character and holds at most `room_bytes` bytes
// (when `bound_bytes`) and `room_chars` characters (when `bound_chars`).
Prefix longest_prefix(std::string_view text, bool bound_bytes, std::size_t room_bytes,
                      bool bound_chars, std::size_t room_chars) {
  Prefix prefix;
  std::size_t count = 0;
  for (std::size_t i = 0; i < text.size();) {
    std::size_t next = i + 1;
    while (next < text.size() && (static_cast<unsigned char>(text[next]) & 0xC0) == 0x80) {
      ++next;
    }
    if (bound_bytes && next > room_bytes) {
      break;
    }
    if (bound_chars && count + 1 > room_chars) {
      break;
    }
    if (text[i] == ' ') {
      prefix.last_space = i;
    }
    ++count;
    prefix.end = next;
    i = next;
  }
  return prefix;
}

}  // namespace

std::string plain_text(std::string_view html, std::size_t enough) {
  std::string out;
  out.reserve(std::min(html.size(), enough));
  std::string decoded;
  html::Tokenizer tokens(html);
  while (out.size() < enough) {
    const html::Token token = tokens.next();
    using Kind = html::Token::Kind;
    if (token.kind == Kind::End) {
      break;
    }
    if (token.kind == Kind::Text || (token.kind == Kind::RawText && token.name == "textarea")) {
      read_text(token.text, enough, out, decoded);
    } else if (token.kind != Kind::RawText &&
               !((token.kind == Kind::StartTag || token.kind == Kind::EndTag) &&
                 is_inline(token.name))) {
      // The text of a script, a style or a title is none to a reader, and ends no word.
      append_collapsed(out, " ");
    }
  }
  if (!out.empty() && out.back() == ' ') {
    out.pop_back();
  }
  if (!out.empty() && out.front() == ' ') {
    out.erase(0, 1);
  }
  return out;
}

std::string cut_on_word(std::string_view text, std::size_t max_bytes, std::size_t max_chars) {
  constexpr std::string_view kEllipsis = "…";
  if (within(text.size(), util::code_points(text), max_bytes, max_chars)) {
    return std::string(text);
  }
  // Room for the text before the ellipsis.
  const std::size_t room_bytes =
      max_bytes == 0 ? 0 : max_bytes - std::min(max_bytes, kEllipsis.size());
  const std::size_t room_chars =
      max_chars == 0 ? 0 : max_chars - std::min<std::size_t>(max_chars, 1);
  const Prefix prefix =
      longest_prefix(text, max_bytes != 0, room_bytes, max_chars != 0, room_chars);
  std::size_t last_space = prefix.last_space;
  // A word that ends right at the bound is whole.
  if (prefix.end < text.size() && text[prefix.end] == ' ') {
    last_space = prefix.end;
  }
  std::size_t cut =
      last_space != std::string_view::npos && last_space > 0 ? last_space : prefix.end;
  std::string out(text.substr(0, cut));
  while (!out.empty() && out.back() == ' ') {
    out.pop_back();
  }
  out += kEllipsis;
  return out;
}

}  // namespace site
