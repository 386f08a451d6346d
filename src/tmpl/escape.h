// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <string_view>

namespace tmpl {

/// Appends `text` with & < > " ' / replaced by &amp; &lt; &gt; &quot; &#x27; &#x2F;.
void escape_html(std::string_view text, std::string& out);

/// Appends `text` with & < > " ' replaced by &amp; &lt; &gt; &quot; &apos;, the five characters
/// XML gives names; every other byte stays as it is.
void escape_xml(std::string_view text, std::string& out);

/// Appends `text` percent-encoded as UTF-8 for a name inside an address: every byte but the
/// unreserved characters of RFC 3986 (letters, digits, "-", ".", "_", "~") and "/", which keeps
/// separating path segments, becomes %XX with upper-case hex digits, "%" included.
void escape_uri_path(std::string_view text, std::string& out);

/// Appends the address `text` as a valid RFC 3986 URI, taken as already written as one: the bytes
/// no URI may hold (controls, space, non-ASCII, and " < > \ ^ ` { | }) become %XX, and so does a
/// "%" not followed by two hex digits; an existing %XX, the reserved characters and the
/// unreserved ones stay.
void escape_uri(std::string_view text, std::string& out);

/// Appends `text` encoded as the contents of a JavaScript string literal (either quote): backslash,
/// both quotes, < > &, line breaks, other control characters and U+2028/U+2029 become escapes.
void escape_js(std::string_view text, std::string& out);

/// Appends `text` encoded as the contents of a double-quoted CSS string: backslash and double quote
/// are backslashed, control characters become a hex escape followed by a space ("\A " for a line
/// feed).
void escape_css(std::string_view text, std::string& out);

/// Appends `text` with the bytes that would change what an address means when it is put into one
/// percent-encoded: "%", "#", "?", the space and the control characters (below 0x20, and 0x7F)
/// become %XX with upper-case hex digits. Every other byte, "/" and letters with accents included,
/// stays as it is, so ordinary names give the same address as before.
void escape_url(std::string_view text, std::string& out);

}  // namespace tmpl
