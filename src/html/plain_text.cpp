// SPDX-License-Identifier: GPL-3.0-or-later
#include "html/plain_text.h"

#include <algorithm>
#include <array>
#include <optional>
#include <utility>

#include "util/text.h"

namespace site {
namespace {

// HTML 4's named character references: those a French station's snippets use, the Latin-1 set
// and the typographic ones. An unknown name stays as written, as a browser shows it.
constexpr std::pair<std::string_view, char32_t> kNamed[] = {
    {"amp", U'&'},      {"lt", U'<'},       {"gt", U'>'},       {"quot", U'"'},
    {"apos", U'\''},    {"nbsp", 0xA0},     {"iexcl", 0xA1},    {"cent", 0xA2},
    {"pound", 0xA3},    {"curren", 0xA4},   {"yen", 0xA5},      {"brvbar", 0xA6},
    {"sect", 0xA7},     {"uml", 0xA8},      {"copy", 0xA9},     {"ordf", 0xAA},
    {"laquo", 0xAB},    {"not", 0xAC},      {"shy", 0xAD},      {"reg", 0xAE},
    {"macr", 0xAF},     {"deg", 0xB0},      {"plusmn", 0xB1},   {"sup2", 0xB2},
    {"sup3", 0xB3},     {"acute", 0xB4},    {"micro", 0xB5},    {"para", 0xB6},
    {"middot", 0xB7},   {"cedil", 0xB8},    {"sup1", 0xB9},     {"ordm", 0xBA},
    {"raquo", 0xBB},    {"frac14", 0xBC},   {"frac12", 0xBD},   {"frac34", 0xBE},
    {"iquest", 0xBF},   {"Agrave", 0xC0},   {"Aacute", 0xC1},   {"Acirc", 0xC2},
    {"Atilde", 0xC3},   {"Auml", 0xC4},     {"Aring", 0xC5},    {"AElig", 0xC6},
    {"Ccedil", 0xC7},   {"Egrave", 0xC8},   {"Eacute", 0xC9},   {"Ecirc", 0xCA},
    {"Euml", 0xCB},     {"Igrave", 0xCC},   {"Iacute", 0xCD},   {"Icirc", 0xCE},
    {"Iuml", 0xCF},     {"ETH", 0xD0},      {"Ntilde", 0xD1},   {"Ograve", 0xD2},
    {"Oacute", 0xD3},   {"Ocirc", 0xD4},    {"Otilde", 0xD5},   {"Ouml", 0xD6},
    {"times", 0xD7},    {"Oslash", 0xD8},   {"Ugrave", 0xD9},   {"Uacute", 0xDA},
    {"Ucirc", 0xDB},    {"Uuml", 0xDC},     {"Yacute", 0xDD},   {"THORN", 0xDE},
    {"szlig", 0xDF},    {"agrave", 0xE0},   {"aacute", 0xE1},   {"acirc", 0xE2},
    {"atilde", 0xE3},   {"auml", 0xE4},     {"aring", 0xE5},    {"aelig", 0xE6},
    {"ccedil", 0xE7},   {"egrave", 0xE8},   {"eacute", 0xE9},   {"ecirc", 0xEA},
    {"euml", 0xEB},     {"igrave", 0xEC},   {"iacute", 0xED},   {"icirc", 0xEE},
    {"iuml", 0xEF},     {"eth", 0xF0},      {"ntilde", 0xF1},   {"ograve", 0xF2},
    {"oacute", 0xF3},   {"ocirc", 0xF4},    {"otilde", 0xF5},   {"ouml", 0xF6},
    {"divide", 0xF7},   {"oslash", 0xF8},   {"ugrave", 0xF9},   {"uacute", 0xFA},
    {"ucirc", 0xFB},    {"uuml", 0xFC},     {"yacute", 0xFD},   {"thorn", 0xFE},
    {"yuml", 0xFF},     {"OElig", 0x152},   {"oelig", 0x153},   {"Yuml", 0x178},
    {"ndash", 0x2013},  {"mdash", 0x2014},  {"lsquo", 0x2018},  {"rsquo", 0x2019},
    {"sbquo", 0x201A},  {"ldquo", 0x201C},  {"rdquo", 0x201D},  {"bdquo", 0x201E},
    {"hellip", 0x2026}, {"lsaquo", 0x2039}, {"rsaquo", 0x203A}, {"euro", 0x20AC},
    {"thinsp", 0x2009}, {"ensp", 0x2002},   {"emsp", 0x2003},   {"trade", 0x2122},
    {"bull", 0x2022},   {"dagger", 0x2020}, {"Dagger", 0x2021}, {"permil", 0x2030},
};

// What each byte is to the text: white space, the start of a tag or a reference, or text.
enum class ByteClass : unsigned char { Text, Space, Markup };
constexpr std::array<ByteClass, 256> kClasses = [] {
  std::array<ByteClass, 256> t{};
  for (const char c : std::string_view(" \t\n\r\f")) {
    t[static_cast<unsigned char>(c)] = ByteClass::Space;
  }
  t['<'] = ByteClass::Markup;
  t['&'] = ByteClass::Markup;
  return t;
}();

ByteClass class_of(char c) {
  return kClasses[static_cast<unsigned char>(c)];
}

bool is_space(char c) {
  return class_of(c) == ByteClass::Space;
}

char lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool starts_with_nocase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) {
    return false;
  }
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (lower(text[i]) != prefix[i]) {
      return false;
    }
  }
  return true;
}

// The character of the numeric reference `name` ("#233", "#xE9"); no value when it is not one.
// A reference to no character, or past the last, reads as U+FFFD, as a browser reads it.
std::optional<char32_t> numeric_reference(std::string_view name) {
  const bool hex = name.size() > 1 && (name[1] == 'x' || name[1] == 'X');
  const std::string_view digits = name.substr(hex ? 2 : 1);
  if (digits.empty() || digits.size() > 8) {
    return std::nullopt;
  }
  char32_t code = 0;
  for (const char c : digits) {
    int d = -1;
    if (c >= '0' && c <= '9') {
      d = c - '0';
    } else if (hex && lower(c) >= 'a' && lower(c) <= 'f') {
      d = lower(c) - 'a' + 10;
    }
    if (d < 0) {
      return std::nullopt;
    }
    code = code * (hex ? 16 : 10) + static_cast<char32_t>(d);
  }
  return code == 0 || code > 0x10FFFF ? 0xFFFD : code;
}

// Decodes the reference after an "&" at the start of `text` into `out`; how many bytes it took,
// or 0 when there is none.
std::size_t take_reference(std::string_view text, std::string& out) {
  const std::size_t semicolon = text.find(';');
  if (semicolon == std::string_view::npos || semicolon == 0 || semicolon > 32) {
    return 0;
  }
  const std::string_view name = text.substr(0, semicolon);
  if (name[0] == '#') {
    const auto code = numeric_reference(name);
    if (!code) {
      return 0;
    }
    util::append_utf8(out, *code);
    return semicolon + 1;
  }
  for (const auto& [entity, code] : kNamed) {
    if (entity == name) {
      util::append_utf8(out, code);
      return semicolon + 1;
    }
  }
  return 0;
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

// Whether the tag after "<" (or "</") is one of the elements that stand on a line of their own.
bool is_block_tag(std::string_view rest) {
  if (rest.starts_with('/')) {
    rest.remove_prefix(1);
  }
  std::size_t n = 0;
  while (n < rest.size() &&
         ((rest[n] >= 'a' && rest[n] <= 'z') || (rest[n] >= 'A' && rest[n] <= 'Z') ||
          (rest[n] >= '0' && rest[n] <= '9'))) {
    ++n;
  }
  std::string name;
  for (std::size_t i = 0; i < n; ++i) {
    name += lower(rest[i]);
  }
  static constexpr std::string_view kBlocks[] = {
      "address", "article",    "aside",   "blockquote", "br", "dd",   "div", "dl",
      "dt",      "figcaption", "figure",  "footer",     "h1", "h2",   "h3",  "h4",
      "h5",      "h6",         "header",  "hr",         "li", "main", "nav", "ol",
      "p",       "pre",        "section", "table",      "td", "th",   "tr",  "ul"};
  for (const std::string_view block : kBlocks) {
    if (name == block) {
      return true;
    }
  }
  return false;
}

// Whether `rest` (just after "<") opens a tag, an end tag, a comment or a declaration: any other
// "<" is text.
bool opens_tag(std::string_view rest) {
  return !rest.empty() &&
         ((rest[0] >= 'a' && rest[0] <= 'z') || (rest[0] >= 'A' && rest[0] <= 'Z') ||
          rest[0] == '/' || rest[0] == '!' || rest[0] == '?');
}

// The position of the last byte of the element whose start tag is `rest` (just after "<") and
// ends at `end`: the ">" of its end tag for a script or style element, whose text is no text to
// a reader, `end` itself for any other.
std::size_t end_of_element(std::string_view html, std::string_view rest, std::size_t end) {
  const std::size_t n = html.size();
  for (const std::string_view raw : {"script", "style"}) {
    if (starts_with_nocase(rest, raw) &&
        (rest.size() == raw.size() || is_space(rest[raw.size()]) || rest[raw.size()] == '>')) {
      const std::string closing = "</" + std::string(raw);
      std::size_t close = end;
      while (close < n && !starts_with_nocase(html.substr(close), closing)) {
        ++close;
      }
      const std::size_t close_end = html.find('>', close);
      return close_end == std::string_view::npos ? n : close_end;
    }
  }
  return end;
}

// Reads the markup at the "<" at `i` into `out`; returns the position past it, or the end of
// `html` when the text stops in a tag.
std::size_t read_markup(std::string_view html, std::size_t i, std::string& out) {
  const std::size_t n = html.size();
  const std::string_view rest = html.substr(i + 1);
  if (rest.starts_with("!--")) {
    const std::size_t end = html.find("-->", i + 4);
    return end == std::string_view::npos ? n : end + 3;
  }
  if (!opens_tag(rest)) {
    append_collapsed(out, "<");
    return i + 1;
  }
  const std::size_t end = html.find('>', i);
  if (end == std::string_view::npos) {
    return n;
  }
  // A block's tag ends a word ("<p>a</p><p>b</p>" reads "a b"); an inline one does not
  // ("<em>a</em>, b" reads "a, b").
  if (is_block_tag(rest)) {
    append_collapsed(out, " ");
  }
  return end_of_element(html, rest, end) + 1;
}

// Reads the reference at the "&" at `i` into `out` (an "&" that starts none is text); returns
// the position past it. `decoded` is room for its character, kept between calls.
std::size_t read_reference(std::string_view html, std::size_t i, std::string& out,
                           std::string& decoded) {
  decoded.clear();
  if (const std::size_t taken = take_reference(html.substr(i + 1), decoded); taken != 0) {
    append_collapsed(out, decoded);
    return i + taken + 1;
  }
  out += '&';
  return i + 1;
}

// Appends the run of plain text at `i`, up to the next tag or reference or to `last`, its white
// space made single spaces; returns where it ends.
std::size_t read_run(std::string_view html, std::size_t i, std::size_t last, std::string& out) {
  std::size_t end = i;
  while (end < last && class_of(html[end]) != ByteClass::Markup) {
    ++end;
  }
  append_collapsed(out, html.substr(i, end - i));
  return end;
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
  std::size_t i = 0;
  const std::size_t n = html.size();
  while (i < n && out.size() < enough) {
    const char c = html[i];
    if (c != '<' && c != '&') {
      // No more of the run than could still be needed.
      const std::size_t last = enough - out.size() < n - i ? i + (enough - out.size()) : n;
      i = read_run(html, i, last, out);
    } else if (c == '<') {
      i = read_markup(html, i, out);
    } else {
      i = read_reference(html, i, out, decoded);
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
