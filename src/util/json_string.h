// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <string_view>

namespace util {

/// Appends `text` as a JSON string, quotes included: ill-formed UTF-8 repaired (U+FFFD for each
/// byte that begins no character), and < > & U+2028 U+2029 written as \u escapes besides what
/// JSON requires, so that the text is safe in any page too.
void append_json_string(std::string& out, std::string_view text);

}  // namespace util
