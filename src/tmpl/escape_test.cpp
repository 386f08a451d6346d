#include "tmpl/escape.h"

#include <gtest/gtest.h>

#include <string>

namespace tmpl {
namespace {

struct Case {
  const char* in;
  const char* out;
};

template <typename F>
void check(F escape, std::initializer_list<Case> cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    std::string out = "kept:";
    escape(c.in, out);
    EXPECT_EQ(out, std::string("kept:") + c.out);
  }
}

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

TEST(Escape, JavaScriptStringContents) {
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
