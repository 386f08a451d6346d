// SPDX-License-Identifier: GPL-3.0-or-later
#include "tmpl/escape.h"

#include <gtest/gtest.h>

#include <string>

namespace tmpl {
namespace {

// Feeds each escaper a table of inputs and compares the result with the exact expected text. Each
// test passes its escaper and table to check(), which calls the escaper on a string that already
// holds some text, so a row passes only when the escaper appends. Inputs are C strings and end at
// their first NUL, so that byte cannot be covered here. Every table opens with the empty input,
// which must add nothing.
struct Case {
  const char* in;
  const char* out;
};

template <typename F>
void check(F escape, std::initializer_list<Case> cases) {
  for (const Case& c : cases) {
    // All rows share the one EXPECT_EQ below, so the trace is what tells which input failed.
    SCOPED_TRACE(c.in);
    // An escaper that assigned to or cleared its output would lose this prefix and fail even on
    // the empty row.
    std::string out = "kept:";
    escape(c.in, out);
    EXPECT_EQ(out, std::string("kept:") + c.out);
  }
}

// The `&` of an entity must not be escaped again: replacing `&` after `<` would turn `&lt;` into
// `&amp;lt;`.
TEST(Escape, Html) {
  check(escape_html, {
                         {"", ""},
                         {"plain é text", "plain é text"},
                         {"&<>\"'/", "&amp;&lt;&gt;&quot;&#x27;&#x2F;"},
                         {"a&&b", "a&amp;&amp;b"},
                         {"<p>x</p>", "&lt;p&gt;x&lt;&#x2F;p&gt;"},
                         {"\n\t`=", "\n\t`="},
                     });
}

TEST(Escape, XmlNamesOnlyItsFiveCharacters) {
  check(escape_xml, {
                        {"", ""},
                        {"plain é text", "plain é text"},
                        {"&<>\"'", "&amp;&lt;&gt;&quot;&apos;"},
                        {"https://a.example/b/c.ogg", "https://a.example/b/c.ogg"},
                        {"a&&b", "a&amp;&amp;b"},
                        {"\n\t`=#%", "\n\t`=#%"},
                    });
}

// Works on bytes: é is C3 A9 and gives two escapes, and a lone FF, which is not valid UTF-8, still
// becomes %FF.
TEST(Escape, UriPathEncodesAllButUnreservedAndSlash) {
  check(escape_uri_path, {
                             {"", ""},
                             {"plain-name_1.2~", "plain-name_1.2~"},
                             {"a/b", "a/b"},
                             {"été", "%C3%A9t%C3%A9"},
                             {"ep\"<b>'&x", "ep%22%3Cb%3E%27%26x"},
                             {"a b#c?d%25", "a%20b%23c%3Fd%2525"},
                             {"+=:@!$,;()*[]", "%2B%3D%3A%40%21%24%2C%3B%28%29%2A%5B%5D"},
                             {"\x01\x7f\xff", "%01%7F%FF"},
                         });
}

// In "/100%/%4" the first "%" is followed by "/" and the second by a single digit before the end,
// so both become %25.
TEST(Escape, UriKeepsAnAddressAsWrittenAndMakesItValid) {
  check(escape_uri, {
                        {"", ""},
                        {"https://radio.example:8443/fm", "https://radio.example:8443/fm"},
                        {"https://h.example/a?b=c&d=[e]#f", "https://h.example/a?b=c&d=[e]#f"},
                        {"/m%C3%A9dia/%41", "/m%C3%A9dia/%41"},
                        {"/100%/%4", "/100%25/%254"},
                        {"/média une", "/m%C3%A9dia%20une"},
                        {"\"<>\\^`{|}", "%22%3C%3E%5C%5E%60%7B%7C%7D"},
                        {"!$&'()*+,;=:@", "!$&'()*+,;=:@"},
                    });
}

TEST(Escape, JavaScriptStringContents) {
  // U+2027 and U+2028 share the bytes E2 80, so the third byte has to decide. The literal with
  // U+2028 is split because `b` and `c` are hex digits and would be read as part of the \x escape
  // before them.
  check(escape_js, {
                       {"", ""},
                       {"plain é", "plain é"},
                       {"\\", "\\\\"},
                       {"'\"", "\\'\\\""},
                       {"</script>", "\\u003C/script\\u003E"},
                       {"a&b", "a\\u0026b"},
                       {"l1\nl2\rl3", "l1\\nl2\\rl3"},
                       {"\t\x01\x7F", "\\u0009\\u0001\\u007F"},
                       {"a\xE2\x80\xA8"
                        "b\xE2\x80\xA9"
                        "c",
                        "a\\u2028b\\u2029c"},
                       {"\xE2\x80\xA7\xE2\x82\xAC", "\xE2\x80\xA7\xE2\x82\xAC"},  // U+2027, €
                       {"\xE2\x80", "\xE2\x80"},  // truncated sequence kept as is
                   });
}

// The space ends the hex escape: without it, "a\nb" would give `\Ab`, which CSS reads as the
// single character U+00AB.
TEST(Escape, CssStringContents) {
  check(escape_css, {
                        {"", ""},
                        {"#fff é", "#fff é"},
                        {"\\", "\\\\"},
                        {"\"", "\\\""},
                        {"'", "'"},
                        {"a\nb", "a\\A b"},
                        {"a\rb", "a\\D b"},
                        {"\t\x1F\x7F", "\\9 \\1F \\7F "},
                    });
}

TEST(Escape, UrlKeepsAllButWhatChangesAnAddress) {
  check(escape_url, {
                        {"", ""},
                        {"plain-name_1.2", "plain-name_1.2"},
                        {"été/à l'île", "été/à%20l'île"},
                        {"a#b?c%d e", "a%23b%3Fc%25d%20e"},
                        {"%25", "%2525"},
                        {"\x01\t\n\x1f\x7f", "%01%09%0A%1F%7F"},
                        {"&<>\"+=", "&<>\"+="},
                    });
}

}  // namespace
}  // namespace tmpl
