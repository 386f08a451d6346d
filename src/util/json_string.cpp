// SPDX-License-Identifier: GPL-3.0-or-later
#include "util/json_string.h"

#include <cstdint>

#include "util/text.h"

namespace util {

// Goes through the text once, appending to `out`: bytes below 0x80 are settled in the switch, the
// rest go through code_point_at, whose result decides between a copy, an escape and a repair.
void append_json_string(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  // Holds 16 bits only: 0x2028 shifted by 12, 8, 4 and 0 gives the digits 2028. Well-formed
  // characters above U+FFFF are copied as UTF-8 and never come here.
  const auto u4 = [&out](std::uint32_t code) {
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4) {
      out += kHex[(code >> shift) & 0xF];
    }
  };
  out += '"';
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      switch (c) {
        case '"':
          out += "\\\"";
          break;
        case '\\':
          out += "\\\\";
          break;
        case '\n':
          out += "\\n";
          break;
        case '<':
        case '>':
        case '&':
          u4(c);
          break;
        default:
          if (c < 0x20 || c == 0x7F) {
            u4(c);
          } else {
            out += static_cast<char>(c);
          }
      }
      ++i;
      continue;
    }
    const CodePoint cp = code_point_at(text, i);
    if (cp.length == 0) {
      u4(0xFFFD);
      ++i;
    } else if (cp.value == 0x2028 || cp.value == 0x2029) {
      u4(cp.value);
      i += cp.length;
    } else {
      out.append(text, i, cp.length);
      i += cp.length;
    }
  }
  out += '"';
}

}  // namespace util
