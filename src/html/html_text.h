// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <string_view>

namespace search {

/// The text a reader sees in the HTML snippet `html`: every tag and comment becomes a space, the
/// contents of script and style elements go, and character references are decoded (the named
/// ones of HTML 4 and &apos;, decimal and hex; one that names no character stays as written).
std::string html_text(std::string_view html);

}  // namespace search
