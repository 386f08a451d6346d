// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace util {

/// True when `bytes` is well-formed UTF-8 (no overlong forms, no surrogates, nothing above
/// U+10FFFF).
bool is_valid_utf8(std::string_view bytes);

/// The length of the longest well-formed UTF-8 prefix of `bytes`: the offset of the first byte that
/// begins no well-formed sequence, or the size of `bytes` when all of it is UTF-8.
std::size_t valid_utf8_prefix(std::string_view bytes);
/// A character decoded from UTF-8: its code point and the bytes its sequence takes.
struct CodePoint {
  char32_t value = 0;
  /// 0 when the bytes are ill-formed: no character starts there.
  std::size_t length = 0;
};

/// The character whose UTF-8 sequence starts at byte `i` of `bytes` (`i` below its size).
CodePoint code_point_at(std::string_view bytes, std::size_t i);

/// The number of characters (code points) of well-formed UTF-8 `text`: its bytes that begin one.
std::size_t code_points(std::string_view text);

/// Appends the UTF-8 form of the code point `cp` to `out`; a surrogate, or a value past U+10FFFF,
/// appends U+FFFD instead.
void append_utf8(std::string& out, char32_t cp);

/// `bytes` as UTF-8 text: each ill-formed sequence becomes one U+FFFD replacement character.
std::string lossy_utf8(std::string_view bytes);

/// `bytes` as text an XML 1.0 document may hold: each ill-formed UTF-8 sequence becomes U+FFFD and
/// the characters XML forbids (controls other than tab, line feed and carriage return, NUL among
/// them, and U+FFFE, U+FFFF) are dropped. Markup characters stay: escaping is the writer's job.
std::string xml_text(std::string_view bytes);

/// Whether well-formed UTF-8 `text` holds a character XML 1.0 forbids: a control other than tab,
/// line feed and carriage return, or U+FFFE, U+FFFF. When it does not, xml_text(text) == text.
bool has_xml_forbidden(std::string_view text);

/// `count` with a comma between each group of three digits: "4,980".
std::string grouped(std::size_t count);

/// `text` without ASCII blanks (space, tab, line feed, carriage return, form feed, vertical tab)
/// at either end.
std::string_view trim_blanks(std::string_view text);

/// `bytes` in double quotes for diagnostics: quote, backslash and control characters escaped
/// (\", \\, \n, \r, \t, \0, else \u{hex}); bytes that are not UTF-8 are written as \xNN.
std::string debug_quoted(std::string_view bytes);

/// `bytes` as one line a terminal shows as it is: control characters and bytes that are not UTF-8
/// escaped as debug_quoted escapes them, nothing else changed and no quotes added.
std::string printable(std::string_view bytes);

/// The value of the hexadecimal digit `c` (either case), -1 for any other byte.
constexpr int hex_digit(char c) {
  if (c >= '0' && c <= '9') {
    return c - '0';
  }
  if (c >= 'a' && c <= 'f') {
    return c - 'a' + 10;
  }
  if (c >= 'A' && c <= 'F') {
    return c - 'A' + 10;
  }
  return -1;
}

}  // namespace util
