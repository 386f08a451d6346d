// SPDX-License-Identifier: GPL-3.0-or-later
#include "html/references.h"

#include <algorithm>
#include <array>

#include "html/named_references.h"
#include "util/text.h"

namespace html {
namespace {

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

bool is_alnum(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// The characters windows-1252 gives the bytes 0x80 to 0x9F, which a numeric reference to those C1
// controls stands for; 0 where the byte has none and the control stays.
constexpr std::array<char16_t, 32> kWindows1252 = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

char32_t numeric_character(char32_t value) {
  if (value == 0 || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
    return 0xFFFD;
  }
  if (value >= 0x80 && value <= 0x9F && kWindows1252[value - 0x80] != 0) {
    return kWindows1252[value - 0x80];
  }
  return value;
}

// The numeric reference after "&#" at the start of `text` ("#233;", "#xE9"); 0 when no digit
// follows.
std::size_t decode_numeric(std::string_view text, std::string& out) {
  const bool hex = text.size() > 1 && (text[1] == 'x' || text[1] == 'X');
  std::size_t i = hex ? 2 : 1;
  const std::size_t first = i;
  char32_t value = 0;
  for (; i < text.size(); ++i) {
    const int digit = hex ? util::hex_digit(text[i]) : (is_digit(text[i]) ? text[i] - '0' : -1);
    if (digit < 0) {
      break;
    }
    // Past the last character the value only needs to stay past it.
    if (value <= 0x10FFFF) {
      value = value * (hex ? 16 : 10) + static_cast<char32_t>(digit);
    }
  }
  if (i == first) {
    return 0;
  }
  util::append_utf8(out, numeric_character(value));
  return i < text.size() && text[i] == ';' ? i + 1 : i;
}

const NamedReference* find_named(std::string_view name) {
  const auto table = named_references();
  const auto found =
      std::lower_bound(table.begin(), table.end(), name,
                       [](const NamedReference& r, std::string_view n) { return r.name < n; });
  return found != table.end() && found->name == name ? &*found : nullptr;
}

// The longest name of the table that starts `text`: the letters and digits there with their ";",
// or else the longest of their starts that is a legacy name (these have no ";").
const NamedReference* longest_named(std::string_view text) {
  // No name is longer than this ("CounterClockwiseContourIntegral;").
  constexpr std::size_t kLongest = 32;
  std::size_t run = 0;
  while (run < text.size() && run < kLongest && is_alnum(text[run])) {
    ++run;
  }
  if (run == 0) {
    return nullptr;
  }
  if (run < text.size() && text[run] == ';') {
    if (const NamedReference* whole = find_named(text.substr(0, run + 1))) {
      return whole;
    }
  }
  for (std::size_t length = run; length > 0; --length) {
    if (const NamedReference* legacy = find_named(text.substr(0, length))) {
      return legacy;
    }
  }
  return nullptr;
}

}  // namespace

std::size_t decode_reference(std::string_view text, Where where, std::string& out) {
  if (text.empty()) {
    return 0;
  }
  if (text[0] == '#') {
    return decode_numeric(text, out);
  }
  const NamedReference* named = longest_named(text);
  if (named == nullptr) {
    return 0;
  }
  const std::size_t length = named->name.size();
  if (where == Where::Attribute && named->name.back() != ';' && length < text.size() &&
      (is_alnum(text[length]) || text[length] == '=')) {
    return 0;
  }
  out += named->text;
  return length;
}

void append_decoded(std::string_view text, Where where, std::string& out) {
  std::size_t run = 0;
  for (std::size_t amp = text.find('&'); amp != std::string_view::npos;
       amp = text.find('&', amp + 1)) {
    out.append(text, run, amp - run);
    const std::size_t taken = decode_reference(text.substr(amp + 1), where, out);
    run = amp + 1 + taken;
    if (taken == 0) {
      run = amp;
    } else {
      amp = run - 1;
    }
  }
  out.append(text, run, std::string_view::npos);
}

}  // namespace html
