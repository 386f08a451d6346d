// SPDX-License-Identifier: GPL-3.0-or-later
#include "html/html_text.h"

#include <gtest/gtest.h>

namespace search {
namespace {

// Runs html_text over short snippets and compares the whole result, spaces included. Markup
// vanishes, though paragraph ends, comments and script or style elements leave a space between the
// words around them. References become characters, and input cut off inside a tag or comment keeps
// the text before it.
TEST(HtmlText, MarkupGoesAndReferencesAreDecoded) {
  struct Case {
    const char* name;
    const char* html;
    const char* text;
  };
  // `&amp` decodes without its semicolon, while `&#xZZ;` has no hex digit and stays. A `<`
  // followed by a space or a digit opens no tag.
  const Case cases[] = {
      {"plain text", "Bonjour", "Bonjour"},
      {"paragraphs", "<p>Un</p><p>Deux</p>", "Un Deux"},
      {"attributes with quotes and >", "<a href=\"x?a>b\" title='c>d'>lien</a>", "lien"},
      {"named references", "l&rsquo;&eacute;t&eacute; &amp; &laquo;&nbsp;jazz&nbsp;&raquo;",
       "l\u2019\u00e9t\u00e9 & \u00ab\u00a0jazz\u00a0\u00bb"},
      {"apos", "l&apos;Estaque", "l'Estaque"},
      {"numeric references", "&#233;t&#xE9; &#X153;", "\u00e9t\u00e9 \u0153"},
      {"a reference to no character", "&#0;&#xD800;&#x110000;", "\ufffd\ufffd\ufffd"},
      {"what names nothing stays; a legacy name needs no ;", "AT&T &unknown; &amp &#xZZ;",
       "AT&T &unknown; & &#xZZ;"},
      {"comments", "a<!-- <p>b</p> -->c", "a c"},
      {"an unclosed comment", "a<!-- b", "a"},
      {"script and style contents", "a<script>var x = '<p>';</script>b<STYLE>p{}</style>c",
       "a b c"},
      {"a lone less-than sign", "1 < 2 et 3 <4", "1 < 2 et 3 <4"},
      {"a tag cut by the end", "a<p class=", "a"},
      {"a doctype and a processing instruction", "<!DOCTYPE html><?xml x?>t", "t"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(html_text(c.html), c.text);
  }
}

}  // namespace
}  // namespace search
