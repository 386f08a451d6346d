// SPDX-License-Identifier: GPL-3.0-or-later
// SHA-256 (FIPS 180-4): a digest no one can make another text match, for checking that bytes read
// back are the bytes that were written.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace util {

/// SHA-256 of bytes given in any number of pieces.
class Sha256 {
 public:
  Sha256();
  void add(std::string_view bytes);
  /// The digest of every byte added; the object is spent.
  std::array<std::uint8_t, 32> finish();
  /// finish() as 64 lower-case hexadecimal digits.
  std::string hex();

 private:
  void block(const std::uint8_t* bytes);
  std::array<std::uint32_t, 8> state_;
  std::array<std::uint8_t, 64> pending_{};
  std::size_t pending_size_ = 0;
  std::uint64_t total_ = 0;
};

/// The SHA-256 of `bytes` as 64 lower-case hexadecimal digits.
std::string sha256_hex(std::string_view bytes);

}  // namespace util
