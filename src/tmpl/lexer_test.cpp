// SPDX-License-Identifier: GPL-3.0-or-later
#include "tmpl/lexer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tmpl {
namespace {

// Tokens written compactly: each kind's description, with the text for texts, names and strings.
std::string show(const std::vector<Token>& tokens) {
  // The result is a flat, space-separated line, so a whole token stream can be checked with one
  // string comparison and a mismatch prints readably.
  std::string s;
  for (const Token& t : tokens) {
    if (!s.empty()) {
      s += ' ';
    }
    switch (t.kind) {
      case Token::Kind::Text:
        s += "T(" + std::string(t.text) + ")";
        break;
      case Token::Kind::Name:
        s += "N(" + std::string(t.text) + ")";
        break;
      case Token::Kind::String:
        s += "S(" + std::string(t.text) + ")";
        break;
      case Token::Kind::Integer:
        // Printed from the parsed value, not the source text, so `I(-2)` shows that the sign
        // became part of the number.
        s += "I(" + std::to_string(t.integer) + ")";
        break;
      case Token::Kind::Float:
        // The source text is used because `std::to_string(2.5)` would give `2.500000`.
        s += "F(" + std::string(t.raw) + ")";
        break;
      case Token::Kind::End:
        s += "$";
        break;
      // Punctuation appears as written, which keeps `%}` and `-%}` apart in the expected strings.
      default:
        s += std::string(t.raw);
        break;
    }
  }
  return s;
}

TEST(Lexer, SplitsTextTagsAndTokens) {
  struct Case {
    const char* name;
    const char* input;
    const char* tokens;
  };
  // Outside a tag only an opener matters, so stray `%}` and `#}` stay text. A backslash does not
  // escape a quote: in `"}} %} \" x` the string ends right after the backslash and `x` is a name.
  const Case cases[] = {
      {"plain text", "a { b } %} #}", "T(a { b } %} #}) $"},
      {"lone brace at end", "x{", "T(x{) $"},
      {"expression", "<{{ a.b[\"k\"] | get(key=1) }}>",
       "T(<) {{ N(a) . N(b) [ S(k) ] | N(get) ( N(key) = I(1) ) }} T(>) $"},
      {"operators", "{{ a==b != c > -2 and not (x) }}",
       "{{ N(a) == N(b) != N(c) > I(-2) N(and) N(not) ( N(x) ) }} $"},
      {"numbers", "{{ 2.5 -0.5 l.0.1 }}", "{{ F(2.5) F(-0.5) N(l) . I(0) . I(1) }} $"},
      {"strings are raw", R"({{ "}} %} \" x }})", R"({{ S(}} %} \) N(x) }} $)"},
      {"comment dropped", "a{# {{ x }} {% if %} #}b", "T(a) T(b) $"},
      {"comment ends at first close", "{# a #} b #}", "T( b #}) $"},
      {"trim after statement", "{% if x -%}\n \t\r\n y {% endif %} z",
       "{% N(if) N(x) -%} T(y ) {% N(endif) %} T( z) $"},
      {"trim reaches the end", "{% x -%}  \n", "{% N(x) -%} $"},
      {"no trim on expressions", "{{ x }}  \n", "{{ N(x) }} T(  \n) $"},
      {"trim then comment", "{% x -%} {# c #} y", "{% N(x) -%} T( y) $"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto tokens = lex(c.input);
    // Stops the test here, since `*tokens` below needs a value; the lexer's message explains the
    // failure.
    ASSERT_TRUE(tokens) << tokens.error().message;
    EXPECT_EQ(show(*tokens), c.tokens);
  }
}

TEST(Lexer, TracksLinesAndColumns) {
  const auto tokens = lex("ab\ncd{{ x\n  y }}");
  ASSERT_TRUE(tokens);
  // The six are the text `ab\ncd`, `{{`, `x`, `y`, `}}` and the End token. The count must hold
  // before the indexing below.
  ASSERT_EQ(tokens->size(), 6u);
  EXPECT_EQ((*tokens)[1].pos.line, 2u);  // {{
  // Columns count from 1 and restart after a line break: `cd` takes columns 1 and 2, so `{{` is at
  // 3.
  EXPECT_EQ((*tokens)[1].pos.column, 3u);
  EXPECT_EQ((*tokens)[3].pos.line, 3u);  // y
  EXPECT_EQ((*tokens)[3].pos.column, 3u);
}

TEST(Lexer, ReportsErrorsWithPlace) {
  struct Case {
    const char* input;
    const char* message;
    std::size_t line;
    std::size_t column;
  };
  const Case cases[] = {
      {"a\n {# open", "unclosed comment: no `#}` after this `{#`", 2, 2},
      {"{{ x ", "unclosed `{{`: no `}}` after it", 1, 1},
      {"{% if x", "unclosed `{%`: no `%}` after it", 1, 1},
      {"{{ x %}", "`%}` closes a `{{`; expected `}}`", 1, 6},
      {"{% x }}", "`}}` closes a `{%`; expected `%}`", 1, 6},
      {"{{ \"abc }}", "unclosed string: no `\"` after this one", 1, 4},
      {"{{ a - b }}", "unexpected character `-`", 1, 6},
      {"{%- if %}", "unexpected character `-`", 1, 3},
      {"{{ 'a' }}", "unexpected character `'`", 1, 4},
      {"{{ \x01 }}", "unexpected byte 0x01", 1, 4},
      {"{{ 12ab }}", "a name cannot start with a digit", 1, 4},
      {"{{ 99999999999999999999 }}", "number out of range: 99999999999999999999", 1, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    const auto tokens = lex(c.input);
    ASSERT_FALSE(tokens);
    EXPECT_EQ(tokens.error().message, c.message);
    EXPECT_EQ(tokens.error().pos.line, c.line);
    EXPECT_EQ(tokens.error().pos.column, c.column);
  }
}

}  // namespace
}  // namespace tmpl
