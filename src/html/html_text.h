// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <string_view>

namespace search {

/// The text a reader sees in the HTML snippet `html`, whose words the index holds: the text that
/// cards and feeds show (site::plain_text), so that what a search finds is what they say.
std::string html_text(std::string_view html);

}  // namespace search
