// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>
#include <string_view>

namespace site {

/// Calls `found` with the value of every `href` and `src` attribute of the start tags of `html`,
/// in document order, as a browser reads them (html::Tokenizer, then html::decode_reference):
/// comments, doctypes, end tags and the text of script, style, textarea and title elements hold
/// none.
///
/// It reads only tags and their attributes, so it is a small part of an HTML parser: the written
/// pages are read at several hundred megabytes a second, where a whole parser (libxml2's reads
/// about 50 MB/s) would cost a large build more than its writes. The tests hold it to libxml2's
/// reading of every page the program writes. `found` gets a view valid only during the call.
void for_each_address(std::string_view html, const std::function<void(std::string_view)>& found);

}  // namespace site
