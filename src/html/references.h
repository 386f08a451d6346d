// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace html {

/// Where a reference is read. In an attribute's value a legacy name without ";" that a letter, a
/// digit or "=" follows stays as written, as a browser keeps "&copy=1" in a query string.
enum class Where : unsigned char { Text, Attribute };

/// Decodes the character reference that starts `text` (just after its "&") into `out`, as a
/// browser does: the longest named reference there (without ";" only for the legacy names),
/// or a decimal or hex one (";" optional), where 0, a surrogate or a number past U+10FFFF reads
/// as U+FFFD and 0x80 to 0x9F as the windows-1252 character of that byte. Returns how many bytes
/// of `text` it took, or 0 when no reference starts there: the "&" is then text.
std::size_t decode_reference(std::string_view text, Where where, std::string& out);

/// Appends `text` to `out` with its character references decoded.
void append_decoded(std::string_view text, Where where, std::string& out);

}  // namespace html
