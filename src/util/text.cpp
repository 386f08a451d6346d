// SPDX-License-Identifier: GPL-3.0-or-later
#include "util/text.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace util {
namespace {

// Length of the well-formed UTF-8 sequence starting at `i`, 0 when the bytes there are ill-formed.
// Ranges follow the Unicode table of well-formed byte sequences.
std::size_t sequence_length(std::string_view s, std::size_t i) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char b0 = byte(i);
  if (b0 < 0x80) {
    return 1;
  }
  std::size_t len = 0;
  // Only the second byte can have a narrower range: E0 and F0 raise its lower bound to exclude
  // overlong forms, ED lowers the upper one to exclude surrogates, and F4 lowers it to stop at
  // U+10FFFF.
  unsigned char lo = 0x80;
  unsigned char hi = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3;
    if (b0 == 0xE0) {
      lo = 0xA0;
    } else if (b0 == 0xED) {
      hi = 0x9F;
    }
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4;
    if (b0 == 0xF0) {
      lo = 0x90;
    } else if (b0 == 0xF4) {
      hi = 0x8F;
    }
  } else {
    return 0;
  }
  // `i` must be below s.size(), so this cannot wrap; it keeps the reads below from running past a
  // sequence cut short.
  if (s.size() - i < len) {
    return 0;
  }
  if (byte(i + 1) < lo || byte(i + 1) > hi) {
    return 0;
  }
  for (std::size_t k = 2; k < len; ++k) {
    if (byte(i + k) < 0x80 || byte(i + k) > 0xBF) {
      return 0;
    }
  }
  return len;
}

// Checks nothing itself, so `len` must come from sequence_length. The mask keeps the payload of
// the lead byte: for E2 82 AC it is 0x7F >> 3 = 0x0F, and `cp` goes from 2 to 0x82 to 0x20AC.
std::uint32_t decode(std::string_view s, std::size_t i, std::size_t len) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  if (len == 1) {
    return b0;
  }
  std::uint32_t cp = b0 & (0x7Fu >> len);
  for (std::size_t k = 1; k < len; ++k) {
    cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3Fu);
  }
  return cp;
}

// Digits are produced lowest first, then copied backwards. `buf` fits any 32-bit value, provided
// `min_digits` is at most 8; the value 0xA with two digits gives "0a".
void append_hex(std::string& out, std::uint32_t value, int min_digits) {
  static constexpr char kDigits[] = "0123456789abcdef";
  char buf[8];
  int n = 0;
  do {
    buf[n++] = kDigits[value & 0xFu];
    value >>= 4;
  } while (value != 0 || n < min_digits);
  while (n > 0) {
    out += buf[--n];
  }
}

}  // namespace

// Counts the bytes that are not continuation bytes (binary 10xxxxxx), which is the number of
// characters only if the text is well-formed; nothing is validated here.
std::size_t code_points(std::string_view text) {
  std::size_t n = 0;
  for (const char c : text) {
    n += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
  }
  return n;
}

// Surrogates and values above U+10FFFF are replaced before the length is chosen, so what is
// appended is well-formed. U+00E9 takes the two-byte branch and becomes C3 A9.
void append_utf8(std::string& out, char32_t cp) {
  if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    cp = 0xFFFD;
  }
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

CodePoint code_point_at(std::string_view bytes, std::size_t i) {
  const std::size_t length = sequence_length(bytes, i);
  if (length == 0) {
    return {};
  }
  return {static_cast<char32_t>(decode(bytes, i, length)), length};
}

// Gives the offset of the first ill-formed sequence, or the size if there is none. A sequence cut
// off by the end counts as ill-formed: "a" followed by E2 82 gives 1.
std::size_t valid_utf8_prefix(std::string_view bytes) {
  const std::size_t n = bytes.size();
  std::size_t i = 0;
  while (i < n) {
    // Runs of ASCII are the common case in fics and snippets: skip them eight bytes at a time,
    // and straight to the first byte that is not ASCII.
    if (n - i >= 8) {
      std::uint64_t word;
      std::memcpy(&word, bytes.data() + i, sizeof word);
      const std::uint64_t high = word & 0x8080808080808080ULL;
      if (high == 0) {
        i += 8;
        continue;
      }
      // In little-endian order the lowest set bit belongs to the earliest byte: a first non-ASCII
      // byte at offset 3 sets bit 31, and 31 / 8 is 3. Otherwise `i` stays and the ASCII bytes are
      // stepped over singly below.
      if constexpr (std::endian::native == std::endian::little) {
        i += static_cast<std::size_t>(std::countr_zero(high)) / 8;
      }
    }
    const auto b0 = static_cast<unsigned char>(bytes[i]);
    if (b0 < 0x80) {
      ++i;
      continue;
    }
    // Two bytes (Latin letters with accents) are nearly all the rest.
    if (b0 >= 0xC2 && b0 <= 0xDF) {
      if (n - i < 2 || (static_cast<unsigned char>(bytes[i + 1]) & 0xC0) != 0x80) {
        return i;
      }
      i += 2;
      continue;
    }
    const std::size_t len = sequence_length(bytes, i);
    if (len == 0) {
      return i;
    }
    i += len;
  }
  return n;
}

bool is_valid_utf8(std::string_view bytes) {
  return valid_utf8_prefix(bytes) == bytes.size();
}

// Each byte that starts no well-formed sequence is replaced alone, so E2 82 gives two U+FFFD. The
// result can therefore outgrow the reserved size.
std::string lossy_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    const std::size_t len = sequence_length(bytes, i);
    if (len == 0) {
      out += "\xEF\xBF\xBD";
      ++i;
    } else {
      out.append(bytes.substr(i, len));
      i += len;
    }
  }
  return out;
}

// Looks for the characters that xml_text drops; ill-formed UTF-8, which xml_text repairs, does not
// by itself make this true.
bool has_xml_forbidden(std::string_view bytes) {
  const std::size_t n = bytes.size();
  std::size_t i = 0;
  while (i < n) {
    // Eight bytes at a time: `word - 0x20…` sets the top bit of a byte below 0x20 whose own top
    // bit is clear, and a borrow only follows such a byte, so no word is passed over wrongly.
    if (n - i >= 8) {
      std::uint64_t word;
      std::memcpy(&word, bytes.data() + i, sizeof word);
      if (((word - 0x2020202020202020ULL) & ~word & 0x8080808080808080ULL) == 0) {
        i += 8;
        continue;
      }
    }
    // Reached for the last few bytes and for words holding some control byte. That may be just an
    // allowed line feed, so after at most eight single checks the fast test is tried again.
    for (const std::size_t end = std::min(n, i + 8); i < end; ++i) {
      const auto b = static_cast<unsigned char>(bytes[i]);
      if (b < 0x20 && b != '\t' && b != '\n' && b != '\r') {
        return true;
      }
    }
  }
  // In well-formed text EF occurs only as a lead byte, so a plain byte search finds these
  // characters. Near the end substr returns fewer than three bytes, which match neither.
  for (std::size_t at = bytes.find('\xEF'); at != std::string_view::npos;
       at = bytes.find('\xEF', at + 1)) {
    if (bytes.substr(at, 3) == "\xEF\xBF\xBE" || bytes.substr(at, 3) == "\xEF\xBF\xBF") {
      return true;
    }
  }
  return false;
}

std::string xml_text(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t run = 0;  // start of the bytes not yet copied, all of them allowed
  std::size_t i = 0;
  // Must run before `i` passes the byte to be dropped or replaced, since it copies up to `i`;
  // `run` must then be set behind that byte, or it would be copied later.
  const auto flush = [&] { out.append(bytes.substr(run, i - run)); };
  while (i < bytes.size()) {
    const auto b0 = static_cast<unsigned char>(bytes[i]);
    if (b0 >= 0x20 && b0 < 0x80) {
      ++i;
      continue;
    }
    if (b0 == '\t' || b0 == '\n' || b0 == '\r') {
      ++i;
      continue;
    }
    if (b0 < 0x20) {
      flush();
      run = ++i;
      continue;
    }
    const std::size_t len = sequence_length(bytes, i);
    if (len == 0) {
      flush();
      out += "\xEF\xBF\xBD";
      run = ++i;
      continue;
    }
    // U+FFFE and U+FFFF, EF BF BE and EF BF BF: the only non-characters XML 1.0 excludes.
    if (len == 3 && b0 == 0xEF && static_cast<unsigned char>(bytes[i + 1]) == 0xBF &&
        static_cast<unsigned char>(bytes[i + 2]) >= 0xBE) {
      flush();
      i += 3;
      run = i;
      continue;
    }
    i += len;
  }
  flush();
  return out;
}

namespace {

// Appends `bytes` with every control character and every byte that is not UTF-8 escaped; with
// `quoting`, double quotes and backslashes too.
void append_escaped(std::string& out, std::string_view bytes, bool quoting) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    const std::size_t len = sequence_length(bytes, i);
    if (len == 0) {
      out += "\\x";
      append_hex(out, static_cast<unsigned char>(bytes[i]), 2);
      ++i;
      continue;
    }
    const std::uint32_t cp = decode(bytes, i, len);
    switch (cp) {
      case '"':
        out += quoting ? "\\\"" : "\"";
        break;
      case '\\':
        out += quoting ? "\\\\" : "\\";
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
      case '\0':
        out += "\\0";
        break;
      default:
        if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F)) {
          out += "\\u{";
          append_hex(out, cp, 1);
          out += '}';
        } else {
          out.append(bytes.substr(i, len));
        }
    }
    i += len;
  }
}

}  // namespace

// A comma precedes a digit when the count of digits from it to the end is a multiple of three:
// 1234567 gets them at `i` = 1 and 4, giving 1,234,567. Excluding `i` = 0 keeps 123 from starting
// with one.
std::string grouped(std::size_t count) {
  const std::string digits = std::to_string(count);
  std::string text;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i != 0 && (digits.size() - i) % 3 == 0) {
      text += ',';
    }
    text += digits[i];
  }
  return text;
}

// The result points into `text` and must not outlive its bytes. Once a non-blank is found the
// search from the end succeeds too: " ab " has first 1 and last 2, so the length is 2.
std::string_view trim_blanks(std::string_view text) {
  constexpr std::string_view kBlanks = " \t\n\r\f\v";
  const std::size_t first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) {
    return {};
  }
  return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

std::string debug_quoted(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() + 2);
  out += '"';
  append_escaped(out, bytes, /*quoting=*/true);
  out += '"';
  return out;
}

// Unlike debug_quoted, adds no quotes and leaves those inside, and backslashes, as they are; a
// line feed still becomes \n.
std::string printable(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  append_escaped(out, bytes, /*quoting=*/false);
  return out;
}

}  // namespace util
