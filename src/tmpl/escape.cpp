// SPDX-License-Identifier: GPL-3.0-or-later
#include "tmpl/escape.h"

#include <array>
#include <cstdint>
#include <string_view>

namespace tmpl {

namespace {

// Appends text to a caller's string in the form needed by HTML, XML, URIs, scripts or style
// sheets. Every escaper scans the bytes once and remembers where the pending run of unchanged
// bytes starts; it flushes that run before each replacement and once more at the end. What the
// output already holds is kept. The input must not view the output string itself, because
// appending may move its storage.
constexpr char kHex[] = "0123456789ABCDEF";

// What each byte is written as, empty for a byte written as it is, and which bytes those are: the
// scan loads one byte of `special` per byte of text.
struct References {
  std::array<bool, 256> special{};
  std::array<std::string_view, 256> text{};

  constexpr void set(char c, std::string_view reference) {
    special[static_cast<unsigned char>(c)] = true;
    text[static_cast<unsigned char>(c)] = reference;
  }
};

constexpr References kHtmlReferences = [] {
  References t;
  t.set('&', "&amp;");
  t.set('<', "&lt;");
  t.set('>', "&gt;");
  t.set('"', "&quot;");
  t.set('\'', "&#x27;");
  // The slash is replaced for HTML only; the XML table below leaves it alone and writes the
  // apostrophe by name.
  t.set('/', "&#x2F;");
  return t;
}();

constexpr References kXmlReferences = [] {
  References t;
  t.set('&', "&amp;");
  t.set('<', "&lt;");
  t.set('>', "&gt;");
  t.set('"', "&quot;");
  t.set('\'', "&apos;");
  return t;
}();

// Appends `text` with each byte that `references` names replaced, runs of the others at once.
void escape_with(const References& references, std::string_view text, std::string& out) {
  const char* run = text.data();
  const char* end = text.data() + text.size();
  for (const char* p = run; p != end; ++p) {
    if (!references.special[static_cast<unsigned char>(*p)]) {
      continue;
    }
    // For "a<b" this appends "a", then the reference, and the run restarts at "b", which the
    // append after the loop writes.
    out.append(run, p);
    out += references.text[static_cast<unsigned char>(*p)];
    run = p + 1;
  }
  out.append(run, end);
}

void append_u4(std::uint32_t code, std::string& out) {
  out += "\\u";
  for (int shift = 12; shift >= 0; shift -= 4) {
    out += kHex[(code >> shift) & 0xF];
  }
}

}  // namespace

void escape_html(std::string_view text, std::string& out) {
  escape_with(kHtmlReferences, text, out);
}

void escape_xml(std::string_view text, std::string& out) {
  escape_with(kXmlReferences, text, out);
}

namespace {

bool is_unreserved(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~';
}

bool is_hex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// The characters a URI may hold besides the unreserved ones and "%": RFC 3986's gen-delims and
// sub-delims.
constexpr std::string_view kReserved = ":/?#[]@!$&'()*+,;=";

// `keep` receives the whole text and an index rather than one byte, so that it can look ahead.
// Bytes are encoded singly: a two-byte UTF-8 character becomes two %XX groups.
template <typename Keep>
void percent_encode(std::string_view text, std::string& out, Keep keep) {
  std::size_t run = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (keep(text, i)) {
      continue;
    }
    out.append(text, run, i - run);
    out += '%';
    out += kHex[c >> 4];
    out += kHex[c & 0xF];
    run = i + 1;
  }
  out.append(text, run, std::string_view::npos);
}

}  // namespace

void escape_uri_path(std::string_view text, std::string& out) {
  percent_encode(text, out, [](std::string_view t, std::size_t i) {
    const auto c = static_cast<unsigned char>(t[i]);
    // "%" is not kept, so the input is taken as raw text: "a%20b" becomes "a%2520b".
    return is_unreserved(c) || c == '/';
  });
}

void escape_uri(std::string_view text, std::string& out) {
  percent_encode(text, out, [](std::string_view t, std::size_t i) {
    const auto c = static_cast<unsigned char>(t[i]);
    if (c == '%') {
      // A "%" that starts a complete escape stays, so "%2F" is unchanged and a second pass alters
      // nothing, while "100%" becomes "100%25". The bound ensures both digits exist before they
      // are read.
      return i + 2 < t.size() && is_hex(t[i + 1]) && is_hex(t[i + 2]);
    }
    return is_unreserved(c) || kReserved.find(static_cast<char>(c)) != std::string_view::npos;
  });
}

void escape_js(std::string_view text, std::string& out) {
  const std::size_t n = text.size();
  std::size_t run = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    const char* rep = nullptr;
    std::uint32_t code = 0;
    std::size_t width = 1;
    switch (c) {
      case '\\':
        rep = "\\\\";
        break;
      case '\'':
        rep = "\\'";
        break;
      case '"':
        rep = "\\\"";
        break;
      case '\n':
        rep = "\\n";
        break;
      case '\r':
        rep = "\\r";
        break;
      case '<':
      case '>':
      case '&':
        code = c;
        break;
      case 0xE2:
        // U+2028 and U+2029 end a line inside a script, so they cannot stay raw in a literal.
        if (i + 2 < n && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
            (static_cast<unsigned char>(text[i + 2]) & 0xFE) == 0xA8) {
          // The mask lets through the last bytes 0xA8 and 0xA9 only, which give 0x2028 and 0x2029.
          code = 0x2028u + (static_cast<unsigned char>(text[i + 2]) - 0xA8u);
          width = 3;
        } else {
          // This continues the loop, not the switch: the byte stays in the pending run and is
          // written later as it is.
          continue;
        }
        break;
      default:
        if (c < 0x20 || c == 0x7F) {
          code = c;
          break;
        }
        continue;
    }
    out.append(text.substr(run, i - run));
    if (rep != nullptr) {
      out += rep;
    } else {
      append_u4(code, out);
    }
    // Skips the two remaining bytes of a three-byte sequence; the loop's own increment accounts
    // for the first.
    i += width - 1;
    run = i + 1;
  }
  out.append(text.substr(run));
}

void escape_css(std::string_view text, std::string& out) {
  std::size_t run = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    // The single quote passes unchanged, so the result is meant for a double-quoted CSS string.
    if (c != '\\' && c != '"' && c >= 0x20 && c != 0x7F) {
      continue;
    }
    out.append(text.substr(run, i - run));
    if (c == '\\' || c == '"') {
      out += '\\';
      out += static_cast<char>(c);
    } else {
      // A hex escape swallows one following space, so the space is always written: "\A " then text.
      out += '\\';
      // Values below 0x10 take one digit: a newline gives "\A ", while 0x1F gives "\1F ".
      if (c >= 0x10) {
        out += kHex[c >> 4];
      }
      out += kHex[c & 0xF];
      out += ' ';
    }
    run = i + 1;
  }
  out.append(text.substr(run));
}

void escape_url(std::string_view text, std::string& out) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::size_t run = 0;  // start of the bytes not yet appended
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    // Encodes controls, the space, DEL and the three characters that would change how a URL is
    // split or decoded. The rest stays, bytes of 0x80 and up included: "a b?" becomes "a%20b%3F".
    if (c > 0x20 && c != 0x7F && c != '%' && c != '#' && c != '?') {
      continue;
    }
    out.append(text, run, i - run);
    out += '%';
    out += kHex[c >> 4];
    out += kHex[c & 0xF];
    run = i + 1;
  }
  out.append(text, run, std::string_view::npos);
}

}  // namespace tmpl
