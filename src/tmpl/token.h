// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tmpl {

/// A place in a template's text, both counted from 1 (the column in bytes).
struct SourcePos {
  std::size_t line = 1;
  std::size_t column = 1;
};

/// One token of a template. Text runs lie outside tags; the rest lie inside `{{ }}` or `{% %}`.
struct Token {
  enum class Kind {
    Text,           // literal template text (already trimmed after a `-%}`)
    ExprOpen,       // {{
    ExprClose,      // }}
    StmtOpen,       // {%
    StmtClose,      // %}
    StmtCloseTrim,  // -%}
    Name,
    String,   // "…": `text` holds the contents without the quotes
    Integer,  // `integer` holds the value
    Float,    // `number` holds the value
    Dot,
    Comma,
    Pipe,
    Assign,    // =
    Equal,     // ==
    NotEqual,  // !=
    Greater,   // >
    LParen,
    RParen,
    LBracket,
    RBracket,
    End,
  };

  Kind kind = Kind::End;
  std::string_view text;  // the token's meaning: name, string contents or text run
  std::string_view raw;   // the token's exact bytes in the source
  SourcePos pos;
  std::int64_t integer = 0;
  double number = 0;
};

/// How a token kind reads in messages, e.g. "`%}`" or "a name".
std::string_view describe(Token::Kind kind) noexcept;

}  // namespace tmpl
