// SPDX-License-Identifier: GPL-3.0-or-later
#include "html/plain_text.h"

#include <gtest/gtest.h>

#include <string>

namespace site {
namespace {

TEST(PlainText, IsTheTextAReaderSees) {
  struct Case {
    const char* name;
    const char* html;
    const char* text;
  };
  const Case cases[] = {
      {"plain", "Du jazz", "Du jazz"},
      {"blocks end words", "<p>a</p><p>b</p><br>c<li>d</li>", "a b c d"},
      {"inline tags do not", "<em>Little Girl Blue</em>, <a href=\"x\">b</a>c",
       "Little Girl Blue, bc"},
      {"white space made one", "  a \n\t b  \r\n", "a b"},
      {"named references", "caf&eacute; &amp; th&eacute;&nbsp;: &laquo;&hellip;&raquo;",
       "café & thé\u00a0: «…»"},
      {"numeric references", "&#233;&#x2019;&#X41;&#0;", "é\u2019A\ufffd"},
      {"an unknown name stays", "&nope; &amp", "&nope; &amp"},
      {"a number past the last character", "&#x110000;&#1114111;", "\ufffd\U0010ffff"},
      {"a number of no digits, other bytes or too many digits stays",
       "&#; &#x; &#12a; &#0000000065; &#00000065;", "&#; &#x; &#12a; &#0000000065; A"},
      {"script and style are no text", "a<script>var x = '<p>';</script>b<style>p{}</style>c",
       "abc"},
      {"script ends at its end tag in any case; a longer name is no script",
       "a<SCRIPT type=\"x\">1</Script >b<scripts>c</scripts>", "abc"},
      {"a script left open hides the rest", "a<script>b</script", "a"},
      {"comments neither", "a<!-- <p>x</p> -->b", "ab"},
      {"a lone < stays", "1 < 2", "1 < 2"},
      {"a tag left open ends the text", "a <p class=", "a"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(plain_text(c.html), c.text);
  }
  // Reading stops once enough is read.
  EXPECT_EQ(plain_text("<p>abc def</p><p>ghi</p>", 3), "abc");
  EXPECT_EQ(plain_text("<p>abc def</p><p>ghi</p>", 8), "abc def");
  EXPECT_EQ(plain_text("<p>abc   def</p>", 5), "abc d");
}

TEST(PlainText, CutsOnAWordWithinBytesOrCharacters) {
  struct Case {
    const char* name;
    const char* text;
    std::size_t max_bytes;
    std::size_t max_chars;
    const char* cut;
  };
  const Case cases[] = {
      {"within the bounds", "un deux trois", 13, 0, "un deux trois"},
      {"no bound", "un deux trois", 0, 0, "un deux trois"},
      {"cut on the last space, the ellipsis counted", "un deux trois", 12, 0, "un deux…"},
      {"a word ending at the bound is whole", "un deux trois", 0, 9, "un deux…"},
      {"characters, not bytes", "été été été", 0, 8, "été été…"},
      {"bytes, not characters", "été été été", 12, 0, "été…"},
      {"one long word is cut on a character", "ééééé", 7, 0, "éé…"},
      {"both bounds, the tighter one cuts", "un deux trois", 12, 6, "un…"},
      {"a bound of one character leaves only the ellipsis", "abc", 0, 1, "…"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string cut = cut_on_word(c.text, c.max_bytes, c.max_chars);
    EXPECT_EQ(cut, c.cut);
    if (c.max_bytes != 0) {
      EXPECT_LE(cut.size(), c.max_bytes);
    }
  }
}

}  // namespace
}  // namespace site
