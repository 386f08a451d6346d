// SPDX-License-Identifier: GPL-3.0-or-later
// The hashes of the index: the 32-bit hash that spreads words and the 64-bit digest of its
// inputs, both FNV-1a so that the same bytes give the same values on every machine and in every
// build, and the token that names a file by its bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "util/fnv.h"

namespace search {

/// The 32-bit FNV-1a hash of `bytes`.
inline std::uint32_t fnv1a(std::string_view bytes) {
  std::uint32_t h = 2166136261u;
  for (const char c : bytes) {
    h ^= static_cast<unsigned char>(c);
    h *= 16777619u;
  }
  return h;
}

/// The last `digits` hexadecimal digits of `value`, most significant first, in lower case.
std::string hex_digits(std::uint64_t value, std::size_t digits);

/// The token of a file of the index, which its name holds: the first 16 hexadecimal digits of
/// the SHA-256 of its bytes, so that two files of one site never share a name by chance.
std::string token(std::string_view bytes);

/// A 64-bit FNV-1a digest of texts and numbers, each text framed by its length so that no two
/// lists of texts give the same bytes.
class Digest {
 public:
  void add_text(std::string_view text) {
    add_number(text.size());
    mix(text);
  }
  /// Least significant byte first on every machine, so that the value is the same everywhere.
  void add_number(std::uint64_t number) {
    char bytes[8];
    for (char& byte : bytes) {
      byte = static_cast<char>(number & 0xFF);
      number >>= 8;
    }
    mix(std::string_view(bytes, sizeof bytes));
  }
  std::uint64_t value() const { return h_; }
  /// The value as 16 hexadecimal digits.
  std::string hex() const { return hex_digits(h_, 16); }

 private:
  void mix(std::string_view bytes) { h_ = util::fnv1a_64(bytes, h_); }
  std::uint64_t h_ = util::kFnv64Start;
};

}  // namespace search
