// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The 64-bit FNV-1a hash: the same value for the same bytes on every machine, for checks and
// digests that are written down and read back (not for anything an attacker may aim at).

#include <cstdint>
#include <string_view>

namespace util {

inline constexpr std::uint64_t kFnv64Start = 14695981039346656037ull;

/// The 64-bit FNV-1a hash of `bytes`, continued from `hash` (a hash of the bytes before them).
inline std::uint64_t fnv1a_64(std::string_view bytes, std::uint64_t hash = kFnv64Start) {
  for (const char c : bytes) {
    hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
  }
  return hash;
}

}  // namespace util
