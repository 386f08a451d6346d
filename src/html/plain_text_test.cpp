// SPDX-License-Identifier: GPL-3.0-or-later
#include "html/plain_text.h"

#include <gtest/gtest.h>

#include <string>

#include "util/text.h"

namespace site {
namespace {

// Runs HTML snippets through plain_text and texts through cut_on_word, and compares the results
// with the exact strings expected. plain_text reads a snippet as tokens: text is decoded and
// collapsed, while other tokens add a space or nothing, so the rows vary the markup around short
// words to show which happened. One test chains the two functions, reading slightly past a byte
// bound before cutting to it. The tests share no state, and a scoped trace names the row or tag
// that fails.
TEST(PlainText, IsTheTextAReaderSees) {
  struct Case {
    const char* name;
    const char* html;
    const char* text;
  };
  // In "&#65a;" the digits end at "a", so "A" is decoded and "a;" is read on as text. U+00A0
  // survives because is_space does not list it. A tag left open makes the tokenizer return End,
  // which stops the reading.
  const Case cases[] = {
      {"plain", "Du jazz", "Du jazz"},
      {"blocks end words", "<p>a</p><p>b</p><br>c<li>d</li>", "a b c d"},
      {"inline tags do not", "<em>Little Girl Blue</em>, <a href=\"x\">b</a>c",
       "Little Girl Blue, bc"},
      {"white space made one", "  a \n\t b  \r\n", "a b"},
      {"named references", "caf&eacute; &amp; th&eacute;&nbsp;: &laquo;&hellip;&raquo;",
       "café & thé\u00a0: «…»"},
      {"numeric references", "&#233;&#x2019;&#X41;&#0;", "é\u2019A\ufffd"},
      {"an unknown name stays; a legacy one needs no ;", "&nope; &amp", "&nope; &"},
      {"a number past the last character", "&#x110000;&#1114111;", "\ufffd\U0010ffff"},
      {"a number of no digits stays; its digits end one without ;",
       "&#; &#x; &#65a; &#0000000065; &#00000065;", "&#; &#x; Aa; A A"},
      {"script and style are no text", "a<script>var x = '<p>';</script>b<style>p{}</style>c",
       "a b c"},
      {"script ends at its end tag in any case; a longer name is no script",
       "a<SCRIPT type=\"x\">1</Script >b<scripts>c</scripts>", "a b c"},
      {"a script left open hides the rest", "a<script>b</script", "a"},
      {"comments are no text, and end a word", "a<!-- <p>x</p> -->b", "a b"},
      {"a lone < stays", "1 < 2", "1 < 2"},
      {"a tag left open ends the text", "a <p class=", "a"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(plain_text(c.html), c.text);
  }
  // Reading stops once enough is read.
  EXPECT_EQ(plain_text("<p>abc def</p><p>ghi</p>", 3), "abc");
  // The 7 bytes of "abc def" are below 8, so "</p>" is still read; its space makes 8, and is then
  // dropped from the end.
  EXPECT_EQ(plain_text("<p>abc def</p><p>ghi</p>", 8), "abc def");
  // The first 5 bytes collapse to 4, so read_text goes round again: the third space adds nothing,
  // then "d" fills the room.
  EXPECT_EQ(plain_text("<p>abc   def</p>", 5), "abc d");
}

// Which markup a word runs through: what the search index finds is these words.
TEST(PlainText, InlineElementsKeepAWordOtherMarkupEndsIt) {
  struct Case {
    const char* name;
    const char* html;
    const char* text;
  };
  const Case cases[] = {
      {"an ordinal", "le 1<sup>er</sup> mai", "le 1er mai"},
      {"a century", "le XIX<sup>e</sup> si\u00e8cle", "le XIXe si\u00e8cle"},
      {"an abbreviation", "M<sup>me</sup> Dupont", "Mme Dupont"},
      {"part of a word", "<abbr title=\"chapitre\">Ch</abbr>apitre 2", "Chapitre 2"},
      {"in capitals", "<STRONG>Jazz</STRONG><EM>man</EM>", "Jazzman"},
      {"a paragraph", "a<p>b</p>c", "a b c"},
      {"a line break", "a<br>b<br/>c<BR />d", "a b c d"},
      {"a division and a list", "a<div>b</div><ul><li>c</li></ul>d", "a b c d"},
      {"a picture", "a<img src=\"x.webp\" alt=\"\">b", "a b"},
      {"a comment", "a<!-- x -->b<!---->c", "a b c"},
      {"a name that starts as an inline one", "a<subtitle>b</subtitle>c<spans>d", "a b c d"},
      {"references of every name", "Amour &hearts; et &alpha;lpha", "Amour \u2665 et \u03b1lpha"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(plain_text(c.html), c.text);
  }
  // A name missing from is_inline's list would give "x y z" here.
  for (const char* name : {"a",     "abbr", "b",      "bdi", "bdo",  "cite", "code", "data",
                           "dfn",   "em",   "i",      "kbd", "mark", "q",    "s",    "samp",
                           "small", "span", "strong", "sub", "sup",  "time", "u",    "var"}) {
    SCOPED_TRACE(name);
    const std::string tag(name);
    EXPECT_EQ(plain_text("x<" + tag + " class=\"k\">y</" + tag + ">z"), "xyz");
  }
}

// A feed's description is cut to its bound in bytes: a text of two-byte letters has fewer
// characters than bytes, and still must not pass the bound.
TEST(PlainText, ManyBytesFewerCharactersCutWithinTheBytes) {
  std::string html = "<p>";
  for (int i = 0; i < 700; ++i) {
    html += "\u00e9t\u00e9s ";  // 7 bytes, 5 characters
  }
  html += "</p>";
  const std::string whole = plain_text(html);
  // plain_text drops the last space, leaving 700 * 7 - 1 = 4899 bytes but 3499 characters.
  ASSERT_GT(whole.size(), 4000u);
  ASSERT_LT(util::code_points(whole), 4000u);
  // As a feed reads it: the start of the snippet, then the cut.
  const std::string cut = cut_on_word(plain_text(html, 4002), 4000, 0);
  // The 4002 bytes read exceed the bound, so cut_on_word sees that it must cut; 4000 would come
  // back unchanged, ending inside a word. The ellipsis leaves room for 3997 bytes, which is 571
  // words with their spaces; without the last space the cut has 3996 + 3 = 3999.
  EXPECT_LE(cut.size(), 4000u);
  EXPECT_GT(cut.size(), 4000u - 3 - 7);
  ASSERT_TRUE(cut.ends_with("\u2026"));
  const std::string kept = cut.substr(0, cut.size() - 3);
  EXPECT_TRUE(whole.starts_with(kept + " ")) << "cut inside a word";
  EXPECT_EQ(cut, cut_on_word(whole, 4000, 0));
}

TEST(PlainText, CutsOnAWordWithinBytesOrCharacters) {
  struct Case {
    const char* name;
    const char* text;
    std::size_t max_bytes;
    std::size_t max_chars;
    const char* cut;
  };
  // A bound of 12 bytes leaves 9 before the 3-byte ellipsis: "un deux t", cut back to the space at
  // 7. A bound of 8 characters leaves 7, "été été", and the space right after them shows that the
  // last word is whole.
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
    // A bound of 0 is none, so there is no size to hold the result to.
    if (c.max_bytes != 0) {
      EXPECT_LE(cut.size(), c.max_bytes);
    }
  }
}

}  // namespace
}  // namespace site
