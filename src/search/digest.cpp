// SPDX-License-Identifier: GPL-3.0-or-later
#include "search/digest.h"

#include "util/sha256.h"

namespace search {

// Writes numbers and file contents as short lower-case hexadecimal text: hex_digits fills from the
// right, four bits a digit, and token shortens a SHA-256.
std::string hex_digits(std::uint64_t value, std::size_t digits) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex(digits, '0');
  for (std::size_t i = digits; i > 0; --i, value >>= 4) {
    hex[i - 1] = kHex[value & 0xF];
  }
  return hex;
}

std::string token(std::string_view bytes) {
  return util::sha256_hex(bytes).substr(0, 16);
}

}  // namespace search
