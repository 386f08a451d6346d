// SPDX-License-Identifier: GPL-3.0-or-later
#include "tmpl/lexer.h"

#include <charconv>
#include <cstdio>
#include <optional>

namespace tmpl {

// Turns template source into a flat list of tokens closed by an End token. run() takes the text
// between tags as whole tokens and hands each tag to lex_tag(), which reads tokens up to the
// closing delimiter and reports whether whitespace after it is to be dropped. Every step forward
// goes through advance(), which keeps the line and column in step with the index. The first error
// stops the work, and the caller then gets that error instead of tokens. describe() words the
// token kinds for messages.
std::string_view describe(Token::Kind kind) noexcept {
  using K = Token::Kind;
  switch (kind) {
    case K::Text:
      return "text";
    case K::ExprOpen:
      return "`{{`";
    case K::ExprClose:
      return "`}}`";
    case K::StmtOpen:
      return "`{%`";
    case K::StmtClose:
      return "`%}`";
    case K::StmtCloseTrim:
      return "`-%}`";
    case K::Name:
      return "a name";
    case K::String:
      return "a string";
    case K::Integer:
      return "an integer";
    case K::Float:
      return "a number";
    case K::Dot:
      return "`.`";
    case K::Comma:
      return "`,`";
    case K::Pipe:
      return "`|`";
    case K::Assign:
      return "`=`";
    case K::Equal:
      return "`==`";
    case K::NotEqual:
      return "`!=`";
    case K::Greater:
      return "`>`";
    case K::LParen:
      return "`(`";
    case K::RParen:
      return "`)`";
    case K::LBracket:
      return "`[`";
    case K::RBracket:
      return "`]`";
    case K::End:
      return "the end of the template";
  }
  return "a token";
}

namespace {

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}
// Plain ASCII ranges, independent of the locale: a byte of an accented letter is not part of a
// name.
bool is_name_start(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}
bool is_digit(char c) {
  return c >= '0' && c <= '9';
}
bool is_name_char(char c) {
  return is_name_start(c) || is_digit(c);
}

// Good for one run: the position only moves forward, and run() moves the tokens out at its end.
class Lexer {
 public:
  explicit Lexer(std::string_view src) : src_(src) {}

  // For `a{% x -%} b` the tokens are Text "a", StmtOpen, Name "x", StmtCloseTrim, Text "b", End.
  tl::expected<std::vector<Token>, LexError> run() {
    bool trim = false;
    while (i_ < src_.size()) {
      // Drops whitespace directly after `-%}` only. In `-%} {# c #} x` the space before the
      // comment goes, while the one after it stays as text.
      if (trim) {
        while (i_ < src_.size() && is_space(src_[i_])) {
          advance(1);
        }
        trim = false;
      }
      const std::size_t start = i_;
      const SourcePos start_pos = pos();
      std::size_t tag = find_tag(i_);
      // Adjacent tags have nothing between them, and no empty Text token is made.
      if (tag > start) {
        advance(tag - start);
        push(Token::Kind::Text, src_.substr(start, tag - start), start_pos);
      }
      if (tag >= src_.size()) {
        break;
      }
      // In range, because find_tag() returns either the end of the text or a `{` with a byte after
      // it.
      const char second = src_[tag + 1];
      if (second == '#') {
        // The search starts after the `{#`, so `{#}` does not close itself. The first `#}` ends
        // the comment; comments do not nest.
        const std::size_t close = src_.find("#}", tag + 2);
        if (close == std::string_view::npos) {
          return fail(pos(), "unclosed comment: no `#}` after this `{#`");
        }
        advance(close + 2 - tag);
        continue;
      }
      const bool statement = second == '%';
      const SourcePos open_pos = pos();
      push(statement ? Token::Kind::StmtOpen : Token::Kind::ExprOpen, src_.substr(tag, 2),
           open_pos);
      advance(2);
      auto closed = lex_tag(statement, open_pos);
      if (!closed) {
        return tl::make_unexpected(closed.error());
      }
      trim = *closed;
    }
    // Added even for an empty source, so a successful list is never empty.
    push(Token::Kind::End, {}, pos());
    return std::move(tokens_);
  }

 private:
  // The next "{{", "{%" or "{#" at or after `from`, or the end of the text.
  std::size_t find_tag(std::size_t from) const {
    while (true) {
      const std::size_t b = src_.find('{', from);
      if (b == std::string_view::npos || b + 1 >= src_.size()) {
        return src_.size();
      }
      const char c = src_[b + 1];
      if (c == '{' || c == '%' || c == '#') {
        return b;
      }
      // A lone `{` is ordinary text. In `a{b{{` the one at index 1 is passed over and index 3 is
      // returned.
      from = b + 1;
    }
  }

  // Lexes the inside of a tag up to and including its closing delimiter; yields whether it was
  // `-%}`.
  tl::expected<bool, LexError> lex_tag(bool statement, SourcePos open_pos) {
    while (true) {
      while (i_ < src_.size() && is_space(src_[i_])) {
        advance(1);
      }
      if (i_ >= src_.size()) {
        // Reports where the tag opened, since the end of the source would not help to find it.
        return fail(open_pos, statement ? "unclosed `{%`: no `%}` after it"
                                        : "unclosed `{{`: no `}}` after it");
      }
      const SourcePos p = pos();
      const std::string_view rest = src_.substr(i_);
      const char c = rest[0];
      if (rest.starts_with("}}")) {
        if (statement) {
          return fail(p, "`}}` closes a `{%`; expected `%}`");
        }
        push(Token::Kind::ExprClose, rest.substr(0, 2), p);
        advance(2);
        return false;
      }
      // Has to come before the number and symbol cases, where the `-` of `-%}` would be an
      // unexpected character.
      if (rest.starts_with("%}") || rest.starts_with("-%}")) {
        if (!statement) {
          return fail(p, "`%}` closes a `{{`; expected `}}`");
        }
        const bool trim = c == '-';
        const std::size_t n = trim ? 3 : 2;
        push(trim ? Token::Kind::StmtCloseTrim : Token::Kind::StmtClose, rest.substr(0, n), p);
        advance(n);
        return trim;
      }
      if (is_name_start(c)) {
        std::size_t n = 1;
        while (n < rest.size() && is_name_char(rest[n])) {
          ++n;
        }
        push(Token::Kind::Name, rest.substr(0, n), p);
        advance(n);
        continue;
      }
      // A minus belongs to the number after it, so `a-1` gives the Name "a" and the Integer -1. A
      // minus without a digit is an error.
      if (is_digit(c) || (c == '-' && rest.size() > 1 && is_digit(rest[1]))) {
        if (!lex_number(rest, p)) {
          // lex_number() sets `error_` whenever it returns false, so there is a value to take.
          return tl::make_unexpected(std::move(*error_));
        }
        continue;
      }
      if (c == '"') {
        // Strings are raw: no escapes, they end at the next double quote.
        const std::size_t close = rest.find('"', 1);
        if (close == std::string_view::npos) {
          return fail(p, "unclosed string: no `\"` after this one");
        }
        Token& t = push(Token::Kind::String, rest.substr(1, close - 1), p);
        t.raw = rest.substr(0, close + 1);
        advance(close + 1);
        continue;
      }
      // End doubles as the mark for no match: a character that leaves it unchanged, a lone `!`
      // included, is reported after the switch.
      Token::Kind kind = Token::Kind::End;
      std::size_t n = 1;
      switch (c) {
        case '.':
          kind = Token::Kind::Dot;
          break;
        case ',':
          kind = Token::Kind::Comma;
          break;
        case '|':
          kind = Token::Kind::Pipe;
          break;
        case '(':
          kind = Token::Kind::LParen;
          break;
        case ')':
          kind = Token::Kind::RParen;
          break;
        case '[':
          kind = Token::Kind::LBracket;
          break;
        case ']':
          kind = Token::Kind::RBracket;
          break;
        case '>':
          kind = Token::Kind::Greater;
          break;
        case '=':
          kind = rest.starts_with("==") ? Token::Kind::Equal : Token::Kind::Assign;
          n = kind == Token::Kind::Equal ? 2 : 1;
          break;
        case '!':
          if (rest.starts_with("!=")) {
            kind = Token::Kind::NotEqual;
            n = 2;
          }
          break;
        default:
          break;
      }
      if (kind == Token::Kind::End) {
        return fail(p, unexpected_character(c));
      }
      push(kind, rest.substr(0, n), p);
      advance(n);
    }
  }

  // An integer or a decimal number, with an optional minus sign. After a `.`, digits are an index
  // (`list.0`), so no fraction is read there.
  bool lex_number(std::string_view rest, SourcePos p) {
    std::size_t n = rest[0] == '-' ? 1 : 0;
    while (n < rest.size() && is_digit(rest[n])) {
      ++n;
    }
    // Makes `list.0.1` two indexes, 0 and 1, where `0.1` on its own would be one Float.
    const bool after_dot = !tokens_.empty() && tokens_.back().kind == Token::Kind::Dot;
    bool fraction = false;
    // A point without a digit after it stays outside the number: `1.` gives an Integer and then a
    // Dot.
    if (!after_dot && n + 1 < rest.size() && rest[n] == '.' && is_digit(rest[n + 1])) {
      fraction = true;
      n += 1;
      while (n < rest.size() && is_digit(rest[n])) {
        ++n;
      }
    }
    if (n < rest.size() && is_name_start(rest[n])) {
      error_ = LexError{p, "a name cannot start with a digit"};
      return false;
    }
    const std::string_view text = rest.substr(0, n);
    // Pushed before parsing because from_chars() writes straight into the token. If the number is
    // out of range, the token is dropped with the rest of the list.
    Token& t = push(fraction ? Token::Kind::Float : Token::Kind::Integer, text, p);
    const auto r = fraction ? std::from_chars(text.data(), text.data() + n, t.number)
                            : std::from_chars(text.data(), text.data() + n, t.integer);
    if (r.ec != std::errc()) {
      error_ = LexError{p, "number out of range: " + std::string(text)};
      return false;
    }
    advance(n);
    return true;
  }

  static std::string unexpected_character(char c) {
    // Without the cast, a byte above 0x7F could be negative where char is signed, and would fail
    // to print as two digits. The first byte of é is reported as 0xC3.
    const auto u = static_cast<unsigned char>(c);
    if (u >= 0x21 && u < 0x7F) {
      return std::string("unexpected character `") + c + "`";
    }
    char buf[8];
    std::snprintf(buf, sizeof buf, "0x%02X", u);
    return std::string("unexpected byte ") + buf;
  }

  // The reference holds only until the next push, which may move the tokens in memory.
  Token& push(Token::Kind kind, std::string_view text, SourcePos p) {
    Token& t = tokens_.emplace_back();
    t.kind = kind;
    t.text = text;
    t.raw = text;
    t.pos = p;
    return t;
  }

  // `n` must not reach past the end of the source. Only line feeds start a new line; a carriage
  // return counts as a column.
  void advance(std::size_t n) {
    const std::size_t end = i_ + n;
    for (std::size_t k = i_; k < end; ++k) {
      if (src_[k] == '\n') {
        ++line_;
        line_start_ = k + 1;
      }
    }
    i_ = end;
  }

  SourcePos pos() const { return {line_, i_ - line_start_ + 1}; }

  static tl::unexpected<LexError> fail(SourcePos p, std::string message) {
    return tl::make_unexpected(LexError{p, std::move(message)});
  }

  std::string_view src_;
  std::size_t i_ = 0;
  std::size_t line_ = 1;
  std::size_t line_start_ = 0;
  std::vector<Token> tokens_;
  // Carries the error out of lex_number(), whose bool result has no room for it.
  std::optional<LexError> error_;
};

}  // namespace

tl::expected<std::vector<Token>, LexError> lex(std::string_view source) {
  return Lexer(source).run();
}

}  // namespace tmpl
