#pragma once

#include <string>
#include <string_view>

namespace tmpl {

/// Appends `text` with & < > " ' / replaced by &amp; &lt; &gt; &quot; &#x27; &#x2F;.
void escape_html(std::string_view text, std::string& out);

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
