// SPDX-License-Identifier: GPL-3.0-or-later
#include "html/tokenizer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace html {
namespace {

// The tokens of `html`, one string each: "text:…", "<name a=v>", "</name>", "comment", "other",
// "raw:name:…".
std::vector<std::string> tokens(std::string_view html) {
  std::vector<std::string> out;
  // The tokenizer keeps a span over these names, not a copy, so the array has to outlive it;
  // static storage sees to that. The cases below use attributes missing from this list, such as x
  // and skip, to show that they are dropped.
  static constexpr std::string_view kKept[] = {"href", "title", "alt", "class"};
  Tokenizer tokenizer(html, kKept);
  for (Token t = tokenizer.next(); t.kind != Token::Kind::End; t = tokenizer.next()) {
    switch (t.kind) {
      case Token::Kind::Text:
        out.push_back("text:" + std::string(t.text));
        break;
      case Token::Kind::StartTag: {
        std::string tag = "<" + std::string(t.name);
        // attributes() belongs to the start tag returned last, so it is read here, before the loop
        // asks for another token.
        for (const Attribute& a : tokenizer.attributes()) {
          tag += " " + std::string(a.name) + "=" + std::string(a.value);
        }
        out.push_back(tag + ">");
        break;
      }
      case Token::Kind::EndTag:
        out.push_back("</" + std::string(t.name) + ">");
        break;
      case Token::Kind::Comment:
        out.emplace_back("comment");
        break;
      case Token::Kind::Other:
        out.emplace_back("other");
        break;
      case Token::Kind::RawText:
        out.push_back("raw:" + std::string(t.name) + ":" + std::string(t.text));
        break;
      // The loop condition already stops at End, so this case is there only to let the switch
      // cover each Kind.
      case Token::Kind::End:
        break;
    }
  }
  return out;
}

// The start tags of `html` as next_start_tag gives them, written as tokens() writes them.
std::vector<std::string> start_tags(std::string_view html) {
  std::vector<std::string> out;
  // The same names as in tokens(), in the same spelling: with another list the two functions would
  // write the same tag differently and the comparison in the test would fail.
  static constexpr std::string_view kKept[] = {"href", "title", "alt", "class"};
  Tokenizer tokenizer(html, kKept);
  for (Token t = tokenizer.next_start_tag(); t.kind != Token::Kind::End;
       t = tokenizer.next_start_tag()) {
    std::string tag = "<" + std::string(t.name);
    for (const Attribute& a : tokenizer.attributes()) {
      tag += " " + std::string(a.name) + "=" + std::string(a.value);
    }
    out.push_back(tag + ">");
  }
  return out;
}

// Runs each input through both readers. The expected tokens are written out once, and the list
// expected of next_start_tag is derived from them, so a new case needs only one list.
TEST(Tokenizer, CutsAsABrowserDoes) {
  struct Case {
    const char* name;
    const char* html;
    std::vector<std::string> tokens;
  };
  // In the "<Style>" case the raw text runs past "</styles>", whose name only begins like the
  // element's, and ends at "</STYLE >". The RawText token carries the lower case "style", while
  // the tags around it keep their spelling.
  const Case cases[] = {
      {"text and tags",
       "a<EM class=x>b</em >c",
       {"text:a", "<EM class=x>", "text:b", "</em>", "text:c"}},
      {"a < that opens nothing is text", "1 < 2 <3 <", {"text:1 < 2 <3 <"}},
      {"values quoted, with > inside",
       "<a title=\"a>b\" alt='c>d' x>t",
       {"<a title=a>b alt=c>d>", "text:t"}},
      {"only the attributes kept, in any case", "<a skip=1 HREF=2 skip='>'>", {"<a HREF=2>"}},
      {"references stay as written", "&amp;<a href=\"&amp;\">", {"text:&amp;", "<a href=&amp;>"}},
      {"comments, doctypes and processing instructions",
       "<!DOCTYPE html><!-- <p> -->x<?php ?>",
       {"other", "comment", "text:x", "other"}},
      {"an unclosed comment runs to the end", "a<!-- <p>b", {"text:a", "comment"}},
      {"raw text holds no tag",
       "<script>if (a<b) x='</p>'</script>c",
       {"<script>", "raw:script:if (a<b) x='</p>'", "</script>", "text:c"}},
      {"raw text ends at its own end tag in any case",
       "<Style>a</styles></STYLE >b",
       {"<Style>", "raw:style:a</styles>", "</STYLE>", "text:b"}},
      {"textarea and title are raw text",
       "<title>a<b>c</title><textarea><i></textarea>",
       {"<title>", "raw:title:a<b>c", "</title>", "<textarea>", "raw:textarea:<i>", "</textarea>"}},
      {"a raw text left open runs to the end", "<script>a", {"<script>", "raw:script:a"}},
      {"a start tag cut by the end is none", "a<p class=\"x", {"text:a"}},
      {"an end tag cut by the end", "a</p", {"text:a", "</p>"}},
      {"an end tag without a name", "a</ x>b", {"text:a", "</>", "text:b"}},
      {"empty", "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(tokens(c.html), c.tokens);
    std::vector<std::string> starts;
    for (const std::string& t : c.tokens) {
      // Text entries begin with "text:" and raw text with "raw:", so a leading "<" marks a tag
      // even where the text itself holds one. From "<script>", "raw:script:a" only "<script>" is
      // left.
      if (t.starts_with('<') && !t.starts_with("</")) {
        starts.push_back(t);
      }
    }
    EXPECT_EQ(start_tags(c.html), starts);
  }
}

}  // namespace
}  // namespace html
