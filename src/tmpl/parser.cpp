// SPDX-License-Identifier: GPL-3.0-or-later
#include "tmpl/parser.h"

#include <algorithm>
#include <initializer_list>
#include <optional>
#include <utility>

#include "tmpl/filters.h"
#include "tmpl/lexer.h"

namespace tmpl {

namespace {

using K = Token::Kind;

// Keywords that close or divide a statement and never start one. parse_body looks here after its
// own `ends`, so a stray `endif` is reported as misplaced and not as an unknown statement.
constexpr std::string_view kEndKeywords[] = {"else", "endif", "endfor", "endblock", "endmacro"};

// Words that cannot be a variable. parse_primary handles `true` and `false` before asking this, so
// there it only catches `and`, `not` and `in`.
bool is_reserved(std::string_view name) {
  return name == "true" || name == "false" || name == "and" || name == "not" || name == "in";
}

// Recursive descent over the token list, writing into a Template. parse_body collects nodes and
// hands statements to parse_statement; the expression methods each take one level of binding, from
// `and` (loosest) through `not`, comparisons, filters and postfix down to parse_primary. A method
// signals failure by returning false or null once `error_` is set, and its caller must return
// without going on. Flags such as `in_macro_` are not restored on each early return, so a Parser
// serves for one run.
class Parser {
 public:
  // The template and the names are borrowed and must outlive the parser. The tokens are owned,
  // because `last_` and local references point into them.
  Parser(Template& t, std::vector<Token> tokens, Names& names)
      : t_(t), tokens_(std::move(tokens)), names_(names) {}

  std::optional<Error> run() {
    std::string_view end_keyword;
    // Empty `ends` makes the end of the text the only way to finish, and the empty opener leaves
    // the "inside the ..." part out of messages.
    if (!parse_body(t_.body, {}, end_keyword, "", {})) {
      return std::move(error_);
    }
    // Owners are set once the whole tree has parsed. They point to the Template itself, so it must
    // stay at this address afterwards.
    for (auto& b : t_.blocks) {
      b.owner = &t_;
    }
    for (auto& m : t_.macros) {
      m.owner = &t_;
    }
    return std::nullopt;
  }

 private:
  // Counts one level of nesting for as long as it lives; the parse fails past `limit`.
  class Depth {
   public:
    // The counter rises even when the limit is passed, which keeps it in balance with the
    // destructor. A constructor cannot return failure, so the code after it must notice through
    // failed(), as parse_expression and the loop in parse_body do.
    Depth(Parser& p, int& counter, int limit, const char* what, SourcePos pos) : counter_(counter) {
      if (++counter_ > limit) {
        p.fail(pos,
               std::string(what) + " nest more than " + std::to_string(limit) + " levels deep");
      }
    }
    ~Depth() { --counter_; }
    Depth(const Depth&) = delete;
    Depth& operator=(const Depth&) = delete;

   private:
    int& counter_;
  };

  const Token& peek(std::size_t ahead = 0) const {
    // Looking past the end yields the last token, which is End, so callers need no bounds check.
    return tokens_[std::min(i_ + ahead, tokens_.size() - 1)];
  }
  const Token& next() {
    const Token& t = tokens_[i_];
    // The cursor stays on End instead of leaving the list, so peek() remains valid after any
    // number of calls.
    if (i_ + 1 < tokens_.size()) {
      ++i_;
    }
    // Kept for span_from, and for errors about a name that was just consumed.
    last_ = &t;
    return t;
  }
  bool at(K kind) const { return peek().kind == kind; }
  bool at_keyword(std::string_view word) const { return at(K::Name) && peek().text == word; }
  bool accept(K kind) {
    if (!at(kind)) {
      return false;
    }
    next();
    return true;
  }

  bool fail(SourcePos pos, std::string what) {
    // Only the first error is kept; later ones are often consequences of it. The result is always
    // false, so a caller can write `return fail(...)`.
    if (!error_) {
      error_ = Error{t_.name, pos.line, pos.column,
                     "Syntax error in template '" + t_.name + "': " + what};
    }
    return false;
  }
  // A well-formed text that asks for what does not exist, such as an unknown filter.
  bool reject(SourcePos pos, const std::string& what) {
    // Keeps the first error like fail(), but the message does not call it a syntax error.
    if (!error_) {
      error_ = Error{t_.name, pos.line, pos.column, what + " in template '" + t_.name + "'"};
    }
    return false;
  }
  bool failed() const { return error_.has_value(); }

  static std::string found(const Token& t) {
    // Names and numbers are quoted as written, since the kind alone would not tell the reader
    // which one is meant. Text may be long, so it is only called "text".
    if (t.kind == K::Name || t.kind == K::Integer || t.kind == K::Float) {
      return "`" + std::string(t.raw) + "`";
    }
    if (t.kind == K::Text) {
      return "text";
    }
    return std::string(describe(t.kind));
  }

  bool expect(K kind, std::string_view context) {
    if (accept(kind)) {
      return true;
    }
    return fail(peek().pos, "expected " + std::string(describe(kind)) + " " + std::string(context) +
                                ", found " + found(peek()));
  }

  bool expect_close(std::string_view statement) {
    // Both closers mean the same here, because the lexer has already removed the white space after
    // `-%}`.
    if (accept(K::StmtClose) || accept(K::StmtCloseTrim)) {
      return true;
    }
    return fail(peek().pos,
                "expected `%}` to end `" + std::string(statement) + "`, found " + found(peek()));
  }

  bool expect_name(std::string_view& out, std::string_view context) {
    if (!at(K::Name)) {
      return fail(peek().pos,
                  "expected a name " + std::string(context) + ", found " + found(peek()));
    }
    // The name stored in the tree is the one returned by the shared Names, not the token's own
    // view.
    out = names_.intern(next().text);
    return true;
  }

  // The source text from token `first` to the last token consumed.
  std::string_view span_from(std::size_t first) const {
    // Works because the tokens' `raw` views lie in one source text. At least one token from
    // `first` on must have been consumed, or `last_` would lie before it.
    const char* b = tokens_[first].raw.data();
    const char* e = last_->raw.data() + last_->raw.size();
    return {b, static_cast<std::size_t>(e - b)};
  }

  // Parses nodes up to a statement whose keyword is one of `ends` (consumed through the keyword,
  // which is stored in `end_keyword`) or, when `ends` is empty, up to the end of the text.
  bool parse_body(Body& body, std::initializer_list<std::string_view> ends,
                  std::string_view& end_keyword, std::string_view opener, SourcePos opener_pos) {
    // The check also stops a body whose opener went past the nesting limit, since Depth can only
    // record its error.
    while (!failed()) {
      const Token& t = peek();
      switch (t.kind) {
        case K::Text:
          body.push_back(Node{t.pos, TextNode{t.text}});
          next();
          break;
        case K::ExprOpen: {
          const SourcePos pos = next().pos;
          ExprPtr e = parse_expression();
          if (!e || !expect(K::ExprClose, "to end the expression")) {
            return false;
          }
          body.push_back(Node{pos, OutputNode{std::move(e)}});
          break;
        }
        case K::StmtOpen: {
          // The keyword is looked at without consuming `{%`, so parse_statement can still take the
          // position of the opener.
          const Token& kw = peek(1);
          if (kw.kind != K::Name) {
            return fail(kw.pos, "expected a statement name after `{%`, found " + found(kw));
          }
          // Must come before the general list of end keywords, which holds the expected ones too.
          // The closing `%}` is left to the caller, as `endblock` and `endmacro` may have a name
          // before it.
          if (std::find(ends.begin(), ends.end(), kw.text) != ends.end()) {
            next();
            next();
            end_keyword = kw.text;
            return true;
          }
          // Reached by an end keyword that does not fit the open statement, such as `endfor`
          // inside an `if`, or a second `else`.
          if (std::find(std::begin(kEndKeywords), std::end(kEndKeywords), kw.text) !=
              std::end(kEndKeywords)) {
            std::string what = "unexpected `" + std::string(kw.text) + "`";
            if (!opener.empty()) {
              what += " inside the `" + std::string(opener) + "` of line " +
                      std::to_string(opener_pos.line);
            }
            return fail(kw.pos, what);
          }
          if (!parse_statement(body)) {
            return false;
          }
          break;
        }
        case K::End:
          if (ends.size() == 0) {
            return true;
          }
          // The last entry of `ends` is named as the missing one, so callers must put the real
          // closer last: `{"else", "endif"}` reports `endif`.
          return fail(t.pos, "missing `" + std::string(*(ends.end() - 1)) + "` for the `" +
                                 std::string(opener) + "` of line " +
                                 std::to_string(opener_pos.line));
        default:
          return fail(t.pos, "unexpected " + found(t));
      }
    }
    return false;
  }

  bool parse_statement(Body& body) {
    // parse_body has already seen `{%` and a name, so both tokens can be taken unchecked. The
    // position of `{%` becomes that of the node and of most errors about the statement.
    const Token& open = next();
    const SourcePos pos = open.pos;
    const std::string_view kw = next().text;
    if (kw == "if") {
      return parse_if(body, pos);
    }
    if (kw == "for") {
      return parse_for(body, pos);
    }
    if (kw == "break") {
      // parse_block and parse_macro reset the count, so a `break` in a block inside a loop is
      // refused too: the block's body is stored apart from that loop.
      if (loop_depth_ == 0) {
        return fail(pos, "`break` outside a loop");
      }
      if (!expect_close("break")) {
        return false;
      }
      body.push_back(Node{pos, BreakNode{}});
      return true;
    }
    if (kw == "set") {
      SetNode node;
      if (!expect_name(node.name, "after `set`")) {
        return false;
      }
      // The lexer gives reserved words the kind Name, so expect_name accepts them and they must be
      // refused here.
      if (is_reserved(node.name)) {
        return fail(pos, "`" + std::string(node.name) + "` cannot be assigned");
      }
      if (!expect(K::Assign, "after the name in `set`")) {
        return false;
      }
      node.value = parse_expression();
      if (!node.value || !expect_close("set")) {
        return false;
      }
      body.push_back(Node{pos, std::move(node)});
      return true;
    }
    if (kw == "include") {
      IncludeNode node;
      if (!at(K::String)) {
        return fail(peek().pos, "expected a template name in double quotes after `include`");
      }
      node.target_name = next().text;
      if (!expect_close("include")) {
        return false;
      }
      body.push_back(Node{pos, node});
      return true;
    }
    if (kw == "import") {
      return parse_import(pos);
    }
    if (kw == "extends") {
      return parse_extends(pos);
    }
    if (kw == "block") {
      return parse_block(body, pos);
    }
    if (kw == "macro") {
      return parse_macro(pos);
    }
    return fail(pos, "unknown statement `" + std::string(kw) + "`");
  }

  bool parse_if(Body& body, SourcePos pos) {
    // Stays alive until the function returns, so statements in both branches count as one level
    // deeper.
    Depth depth(*this, statement_depth_, kMaxStatementNesting, "Statements", pos);
    IfNode node;
    node.condition = parse_expression();
    if (!node.condition || !expect_close("if")) {
      return false;
    }
    std::string_view end;
    if (!parse_body(node.then_body, {"else", "endif"}, end, "if", pos)) {
      return false;
    }
    // parse_body stopped at either `else` or `endif`. After `else` only `endif` may end the second
    // body, so both paths reach the check below with `endif` consumed and its `%}` still to come.
    if (end == "else") {
      if (!expect_close("else") || !parse_body(node.else_body, {"endif"}, end, "if", pos)) {
        return false;
      }
    }
    if (!expect_close("endif")) {
      return false;
    }
    body.push_back(Node{pos, std::move(node)});
    return true;
  }

  bool parse_for(Body& body, SourcePos pos) {
    Depth depth(*this, statement_depth_, kMaxStatementNesting, "Statements", pos);
    ForNode node;
    std::string_view first;
    if (!expect_name(first, "after `for`")) {
      return false;
    }
    // With one name it is the value: `for v in m` leaves the key variable empty, while `for k, v
    // in m` sets both.
    if (accept(K::Comma)) {
      node.key_var = first;
      if (!expect_name(node.value_var, "after `,` in `for`")) {
        return false;
      }
    } else {
      node.value_var = first;
    }
    // An empty key variable passes, as the empty string is not a reserved word.
    for (std::string_view v : {node.key_var, node.value_var}) {
      if (is_reserved(v)) {
        return fail(pos, "`" + std::string(v) + "` cannot be a loop variable");
      }
    }
    if (!at_keyword("in")) {
      return fail(peek().pos, "expected `in` in `for`, found " + found(peek()));
    }
    next();
    node.container = parse_expression();
    if (!node.container || !expect_close("for")) {
      return false;
    }
    // Raised only around the body and lowered before the result is looked at, so the count is
    // right on failure too.
    ++loop_depth_;
    std::string_view end;
    const bool ok = parse_body(node.body, {"endfor"}, end, "for", pos);
    --loop_depth_;
    if (!ok || !expect_close("endfor")) {
      return false;
    }
    body.push_back(Node{pos, std::move(node)});
    return true;
  }

  bool parse_import(SourcePos pos) {
    ImportDecl decl;
    decl.pos = pos;
    if (!at(K::String)) {
      return fail(peek().pos, "expected a template name in double quotes after `import`");
    }
    decl.target_name = next().text;
    if (!at_keyword("as")) {
      return fail(peek().pos, "expected `as` in `import`, found " + found(peek()));
    }
    next();
    if (!expect_name(decl.alias, "after `as`") || !expect_close("import")) {
      return false;
    }
    // Aliases must be unique within a template; importing one target under two aliases is
    // accepted. The import goes into the template's list and leaves no node in the body.
    for (const auto& other : t_.imports) {
      if (other.alias == decl.alias) {
        return fail(pos, "`" + std::string(decl.alias) + "` is imported twice");
      }
    }
    t_.imports.push_back(decl);
    return true;
  }

  bool parse_extends(SourcePos pos) {
    // `statement_depth_` is above zero inside any `if`, `for`, `block` or `macro`. Text or
    // statements before `extends` are not refused.
    if (statement_depth_ > 0 || in_block_ || in_macro_) {
      return fail(pos, "`extends` must be at the top level of the template");
    }
    if (!t_.parent_name.empty()) {
      return fail(pos, "the template already extends '" + std::string(t_.parent_name) + "'");
    }
    if (!at(K::String)) {
      return fail(peek().pos, "expected a template name in double quotes after `extends`");
    }
    t_.parent_name = next().text;
    t_.extends_pos = pos;
    // An empty parent name stands for "extends nothing" in the check above, so it cannot be
    // accepted as a target.
    if (t_.parent_name.empty()) {
      return fail(pos, "`extends` needs a template name");
    }
    return expect_close("extends");
  }

  // Accepts the optional name after `endblock`/`endmacro`, which must repeat the opener's name.
  bool parse_end_name(std::string_view keyword, std::string_view name) {
    // `{% endblock %}` and `{% endblock title %}` both close the block `title`; any other name is
    // an error, which catches crossed closers.
    if (at(K::Name)) {
      const Token& t = next();
      if (t.text != name) {
        return fail(t.pos, "`" + std::string(keyword) + " " + std::string(t.text) + "` closes `" +
                               std::string(name) + "`");
      }
    }
    return expect_close(keyword);
  }

  bool parse_block(Body& body, SourcePos pos) {
    if (in_macro_) {
      return fail(pos, "a block cannot be defined inside a macro");
    }
    Depth depth(*this, statement_depth_, kMaxStatementNesting, "Statements", pos);
    BlockDef def;
    def.pos = pos;
    if (!expect_name(def.name, "after `block`") || !expect_close("block")) {
      return false;
    }
    for (const auto& other : t_.blocks) {
      if (other.name == def.name) {
        return duplicate(pos, "Block", def.name, other.pos);
      }
    }
    // The body may hold blocks of its own, which are appended to t_.blocks meanwhile; the name is
    // reserved now so a nested block of the same name is caught as a duplicate.
    const std::size_t slot = t_.blocks.size();
    // Kept as an index and not a reference, because nested blocks grow the vector and may move its
    // elements.
    t_.blocks.push_back(BlockDef{def.name, pos, {}, nullptr});
    // A block's body starts outside any loop, whatever surrounds it. The old values are put back
    // afterwards, since blocks can nest and a loop may go on after this one.
    const int saved_loops = std::exchange(loop_depth_, 0);
    const bool saved_in_block = std::exchange(in_block_, true);
    std::string_view end;
    const bool ok = parse_body(def.body, {"endblock"}, end, "block", pos);
    loop_depth_ = saved_loops;
    in_block_ = saved_in_block;
    if (!ok || !parse_end_name("endblock", def.name)) {
      return false;
    }
    // The finished body fills the reserved entry, so an outer block comes before its inner ones in
    // `t_.blocks`. The place where it was written receives only a BlockNode with the name.
    t_.blocks[slot].body = std::move(def.body);
    body.push_back(Node{pos, BlockNode{def.name}});
    return true;
  }

  bool parse_macro(SourcePos pos) {
    // Macros raise `statement_depth_` themselves, so this check refuses a macro inside a macro as
    // well.
    if (statement_depth_ > 0 || in_block_) {
      return fail(pos, "a macro must be defined at the top level of the template");
    }
    Depth depth(*this, statement_depth_, kMaxStatementNesting, "Statements", pos);
    MacroDef def;
    def.pos = pos;
    if (!expect_name(def.name, "after `macro`") || !expect(K::LParen, "after the macro's name")) {
      return false;
    }
    if (!at(K::RParen)) {
      do {
        MacroParam param;
        if (!expect_name(param.name, "for a macro parameter")) {
          return false;
        }
        // The name was just consumed, so `last_` puts the error on the second use: in `m(a, a)` it
        // is the second `a`.
        for (const auto& other : def.params) {
          if (other.name == param.name) {
            return fail(last_->pos, "parameter `" + std::string(param.name) + "` is named twice");
          }
        }
        if (accept(K::Assign)) {
          param.default_value = parse_expression();
          if (!param.default_value) {
            return false;
          }
        }
        // The loop expects another name after each comma, so a trailing comma in the parameter
        // list is an error, unlike in an array.
        def.params.push_back(std::move(param));
      } while (accept(K::Comma));
    }
    if (!expect(K::RParen, "to end the macro's parameters") || !expect_close("macro")) {
      return false;
    }
    for (const auto& other : t_.macros) {
      if (other.name == def.name) {
        return duplicate(pos, "Macro", def.name, other.pos);
      }
    }
    // `in_macro_` can be set and cleared directly because macros do not nest; it makes parse_block
    // refuse blocks in the body.
    const int saved_loops = std::exchange(loop_depth_, 0);
    in_macro_ = true;
    std::string_view end;
    const bool ok = parse_body(def.body, {"endmacro"}, end, "macro", pos);
    in_macro_ = false;
    loop_depth_ = saved_loops;
    if (!ok || !parse_end_name("endmacro", def.name)) {
      return false;
    }
    // Appending only now is enough for the duplicate check, since no other macro can be added
    // while this body is parsed.
    t_.macros.push_back(std::move(def));
    return true;
  }

  bool duplicate(SourcePos pos, std::string_view what, std::string_view name, SourcePos first) {
    // Follows the first-error rule of fail(), and adds the line of the earlier definition.
    if (!error_) {
      error_ =
          Error{t_.name, pos.line, pos.column,
                std::string(what) + " `" + std::string(name) + "` is defined twice in template '" +
                    t_.name + "' (first at line " + std::to_string(first.line) + ")"};
    }
    return false;
  }

  // Expressions ---------------------------------------------------------------------------------

  static ExprPtr make(SourcePos pos, auto node) {
    auto e = std::make_unique<Expr>();
    e->pos = pos;
    e->node = std::move(node);
    return e;
  }

  // Entry point for every nested expression: parentheses, array items, indexes, arguments and
  // defaults all come back here, so each adds a level to `expr_depth_` and the recursion stays
  // bounded.
  ExprPtr parse_expression() {
    Depth depth(*this, expr_depth_, kMaxExpressionNesting, "Expressions", peek().pos);
    if (failed()) {
      return nullptr;
    }
    const SourcePos pos = peek().pos;
    ExprPtr first = parse_not();
    // Without an `and` the operand is returned as it is, so plain expressions get no wrapper node.
    if (!first || !at_keyword("and")) {
      return first;
    }
    AndExpr node;
    // A chain becomes one flat node: `a and b and c` has three operands, in source order, rather
    // than two nested pairs.
    node.operands.push_back(std::move(first));
    while (at_keyword("and")) {
      next();
      ExprPtr operand = parse_not();
      if (!operand) {
        return nullptr;
      }
      node.operands.push_back(std::move(operand));
    }
    return make(pos, std::move(node));
  }

  ExprPtr parse_not() {
    // `not` binds more loosely than a comparison, so `not a == b` negates the whole comparison.
    if (!at_keyword("not")) {
      return parse_comparison();
    }
    // parse_not calls itself without passing through parse_expression, so each `not` counts its
    // own level; otherwise a long run of them would escape the limit.
    Depth depth(*this, expr_depth_, kMaxExpressionNesting, "Expressions", peek().pos);
    const SourcePos pos = next().pos;
    if (failed()) {
      return nullptr;
    }
    ExprPtr operand = parse_not();
    if (!operand) {
      return nullptr;
    }
    return make(pos, NotExpr{std::move(operand)});
  }

  ExprPtr parse_comparison() {
    ExprPtr left = parse_filtered();
    if (!left) {
      return nullptr;
    }
    CompareOp op;
    switch (peek().kind) {
      case K::Equal:
        op = CompareOp::Equal;
        break;
      case K::NotEqual:
        op = CompareOp::NotEqual;
        break;
      case K::Greater:
        op = CompareOp::Greater;
        break;
      default:
        // No operator follows, so the left side alone is the result.
        return left;
    }
    // The node takes the operator's position, not that of the left operand.
    const SourcePos pos = next().pos;
    ExprPtr right = parse_filtered();
    if (!right) {
      return nullptr;
    }
    // At most one operator is allowed, so `a == b == c` is an error instead of comparing a truth
    // value with `c`.
    if (at(K::Equal) || at(K::NotEqual) || at(K::Greater)) {
      fail(peek().pos, "comparisons cannot be chained; use `and`");
      return nullptr;
    }
    return make(pos, CompareExpr{op, std::move(left), std::move(right)});
  }

  ExprPtr parse_filtered() {
    // Filters bind tighter than comparisons: `a == b | f` filters only `b`.
    ExprPtr input = parse_postfix();
    if (!input || !at(K::Pipe)) {
      return input;
    }
    // Read before `input` is moved into the node, after which the pointer is null.
    const SourcePos pos = input->pos;
    FilterExpr node;
    node.input = std::move(input);
    // Chained filters share one node and are listed from left to right: `x | f | g` holds `f`,
    // then `g`.
    while (accept(K::Pipe)) {
      FilterCall call;
      call.pos = peek().pos;
      if (!expect_name(call.name, "after `|`")) {
        return nullptr;
      }
      // Filters are looked up while parsing, so an unknown one fails the template even in a branch
      // that would never run.
      call.filter = find_filter(call.name);
      if (call.filter == nullptr) {
        reject(call.pos, "Filter `" + std::string(call.name) + "` not found");
        return nullptr;
      }
      std::vector<NamedArg> args;
      // The arguments are placed even when there are no parentheses, so that a missing required
      // one is still found.
      if ((at(K::LParen) && !parse_args(args)) || !place_filter_args(call, args)) {
        return nullptr;
      }
      node.filters.push_back(std::move(call));
    }
    return make(pos, std::move(node));
  }

  // Moves each argument to the slot of its parameter; every argument must name a parameter, and
  // every required parameter must be given.
  bool place_filter_args(FilterCall& call, std::vector<NamedArg>& args) {
    const Filter& f = *call.filter;
    // One slot for each parameter, in the filter's own order. A slot left null means that an
    // optional argument was not given.
    call.args.resize(f.params.size());
    for (NamedArg& a : args) {
      std::size_t i = 0;
      while (i < f.params.size() && f.params[i].name != a.name) {
        ++i;
      }
      if (i == f.params.size()) {
        return reject(a.value->pos, "Filter `" + std::string(f.name) + "` has no argument `" +
                                        std::string(a.name) + "`");
      }
      // parse_args has refused repeated names, so this does not overwrite an argument given
      // earlier.
      call.args[i] = std::move(a.value);
    }
    for (std::size_t i = 0; i < f.params.size(); ++i) {
      if (f.params[i].required && call.args[i] == nullptr) {
        return reject(call.pos, "Filter `" + std::string(f.name) + "` needs the argument `" +
                                    std::string(f.params[i].name) + "`");
      }
    }
    return true;
  }

  // `(name=value, …)`, the opening parenthesis next.
  bool parse_args(std::vector<NamedArg>& args) {
    next();
    if (accept(K::RParen)) {
      return true;
    }
    do {
      // Two tokens are checked before any is consumed, so a positional argument such as `f(1)` or
      // `f(x)` gets the message about names.
      if (!at(K::Name) || peek(1).kind != K::Assign) {
        return fail(peek().pos,
                    "arguments are named: expected `name=value`, found " + found(peek()));
      }
      NamedArg arg;
      arg.name = next().text;
      // Checked before the value is parsed, while `last_` is still the argument's name.
      for (const auto& other : args) {
        if (other.name == arg.name) {
          return fail(last_->pos, "argument `" + std::string(arg.name) + "` is given twice");
        }
      }
      next();
      arg.value = parse_expression();
      if (!arg.value) {
        return false;
      }
      args.push_back(std::move(arg));
    } while (accept(K::Comma));
    return expect(K::RParen, "to end the arguments");
  }

  ExprPtr parse_postfix() {
    // Remembered so that the source of a base that is not a path can be cut out later.
    const std::size_t first = i_;
    ExprPtr e = parse_primary();
    while (e) {
      if (at(K::Dot) || at(K::LBracket)) {
        auto* path = std::get_if<PathExpr>(&e->node);
        // Segments need a path to hang on. A name already is one; another expression becomes the
        // base of a new path with an empty root. For `f(x=1).y` the base is the call and its
        // source is `f(x=1)`.
        if (path == nullptr) {
          PathExpr p;
          p.base_source = span_from(first);
          p.base = std::move(e);
          // Read through `p.base`, because `e` is null after the move.
          const SourcePos pos = p.base->pos;
          e = make(pos, std::move(p));
          path = &std::get<PathExpr>(e->node);
        }
        if (!parse_segment(*path)) {
          return nullptr;
        }
      } else if (at(K::LParen)) {
        auto* path = std::get_if<PathExpr>(&e->node);
        // Accepts `f(...)` and `lib.m(...)`, where `lib["m"](...)` counts as the latter. Refused
        // are `a.b.c()`, `a[0]()` and calls on a result such as `f()()`, whose base is not a path
        // with a root.
        const bool callable =
            path != nullptr && !path->root.empty() &&
            (path->segments.empty() ||
             (path->segments.size() == 1 && path->segments[0].kind == Segment::Kind::Key));
        if (!callable) {
          fail(peek().pos, "only functions and imported macros can be called");
          return nullptr;
        }
        CallExpr call;
        if (path->segments.empty()) {
          call.name = path->root;
        } else {
          call.library = path->root;
          call.name = path->segments[0].key;
        }
        if (!parse_args(call.args)) {
          return nullptr;
        }
        const SourcePos pos = e->pos;
        // The call replaces the path node, so `path` must not be used after this. The loop goes
        // on, which allows `f().x`.
        e = make(pos, std::move(call));
      } else {
        break;
      }
    }
    return e;
  }

  bool parse_segment(PathExpr& path) {
    Segment seg;
    if (accept(K::Dot)) {
      if (at(K::Name)) {
        seg.key = next().text;
      } else if (at(K::Integer)) {
        // `l.0` and `l[0]` produce the same kind of segment.
        seg.kind = Segment::Kind::Index;
        seg.index = next().integer;
      } else {
        return fail(peek().pos, "expected a name after `.`, found " + found(peek()));
      }
      path.segments.push_back(std::move(seg));
      return true;
    }
    next();
    // The caller saw `[` or `.`, and the dot was handled above, so the token just consumed is `[`
    // and this is the first one of the index.
    const std::size_t first = i_;
    ExprPtr index = parse_expression();
    if (!index) {
      return false;
    }
    // Taken before `]` is consumed, as the span ends at the last consumed token.
    const std::string_view source = span_from(first);
    if (!expect(K::RBracket, "to end the index")) {
      return false;
    }
    if (auto* lit = std::get_if<LiteralExpr>(&index->node)) {
      // True only for a lone string between the brackets: the string is at `first`, `]` at `first
      // + 1`, and the cursor now stands at `first + 2`. An index in parentheses starts with `(`
      // and goes on to the dynamic case. The literal's own copy of the text dies with `index`, so
      // the key has to come from the token.
      if (lit->value.is_string() && tokens_[first].kind == K::String && i_ == first + 2) {
        // A string literal key is kept as a view of the source, like a `.key`.
        seg.key = tokens_[first].text;
        path.segments.push_back(std::move(seg));
        return true;
      }
      // A constant integer is stored directly, so `a[2]` needs no expression node.
      if (lit->value.is_number_integer()) {
        seg.kind = Segment::Kind::Index;
        seg.index = lit->value.get<std::int64_t>();
        path.segments.push_back(std::move(seg));
        return true;
      }
    }
    // Anything else, such as `a[i]`, keeps its expression for later evaluation and its source text
    // for PathExpr::text().
    seg.kind = Segment::Kind::Dynamic;
    seg.expr = std::move(index);
    seg.source = source;
    path.segments.push_back(std::move(seg));
    return true;
  }

  ExprPtr parse_primary() {
    const Token& t = peek();
    switch (t.kind) {
      case K::Name: {
        next();
        if (t.text == "true" || t.text == "false") {
          return make(t.pos, LiteralExpr{Value(t.text == "true")});
        }
        // Reached when such a word stands where an operand must be, as in `a == not b`, since
        // `not` is only read by parse_not.
        if (is_reserved(t.text)) {
          fail(t.pos, "unexpected `" + std::string(t.text) + "`");
          return nullptr;
        }
        PathExpr p;
        p.root = names_.intern(t.text);
        p.loop_root = t.text == "loop";
        // Each mention of a name asks for its own slot, so two uses of the same variable do not
        // share one.
        p.cache_slot = names_.new_path_slot();
        return make(t.pos, std::move(p));
      }
      case K::String:
        next();
        return make(t.pos, LiteralExpr{Value(std::string(t.text))});
      case K::Integer:
        next();
        return make(t.pos, LiteralExpr{Value(t.integer)});
      case K::Float:
        next();
        return make(t.pos, LiteralExpr{Value(t.number)});
      case K::LParen: {
        next();
        ExprPtr inner = parse_expression();
        if (!inner || !expect(K::RParen, "to close `(`")) {
          return nullptr;
        }
        // No node marks the parentheses, so `(a).b` simply extends the path `a`.
        return inner;
      }
      case K::LBracket:
        return parse_array();
      default:
        fail(t.pos, "expected an expression, found " + found(t));
        return nullptr;
    }
  }

  ExprPtr parse_array() {
    const SourcePos pos = next().pos;
    ArrayExpr node;
    if (!at(K::RBracket)) {
      do {
        // Tested after a comma, so `[1, 2,]` is accepted; `[,]` still fails, because an item is
        // expected first.
        if (at(K::RBracket)) {
          break;  // a trailing comma
        }
        ExprPtr item = parse_expression();
        if (!item) {
          return nullptr;
        }
        node.items.push_back(std::move(item));
      } while (accept(K::Comma));
    }
    if (!expect(K::RBracket, "to end the array")) {
      return nullptr;
    }
    // Also true for `[]`, which becomes an empty array literal. Inner arrays are folded first, so
    // `[[1], [2]]` turns into a single literal as well.
    const bool all_literal =
        std::all_of(node.items.begin(), node.items.end(),
                    [](const ExprPtr& e) { return std::holds_alternative<LiteralExpr>(e->node); });
    if (all_literal) {
      // Folded once here, so a loop over `["Lundi", "Mardi"]` borrows the array instead of building
      // it.
      Value array = Value::array();
      for (auto& item : node.items) {
        array.push_back(std::move(std::get<LiteralExpr>(item->node).value));
      }
      return make(pos, LiteralExpr{std::move(array)});
    }
    // At least one item is not a literal, so the items stay expressions.
    return make(pos, std::move(node));
  }

  Template& t_;
  std::vector<Token> tokens_;
  Names& names_;
  // Index of the next token to read; it does not go past End.
  std::size_t i_ = 0;
  // Null until the first token is consumed, so it may only be read after a next().
  const Token* last_ = nullptr;
  // Once set it is not replaced, and parse_body and parse_expression refuse to continue.
  std::optional<Error> error_;
  // Open `if`, `for`, `block` and `macro` statements. It bounds the recursion and also tells
  // whether the parser is at the top level.
  int statement_depth_ = 0;
  int expr_depth_ = 0;
  // Loops around the current statement within the same block or macro body.
  int loop_depth_ = 0;
  bool in_block_ = false;
  bool in_macro_ = false;
};

}  // namespace

std::string PathExpr::text() const {
  // An empty root marks a path built on another expression, whose source text is used instead.
  std::string s = root.empty() ? std::string(base_source) : std::string(root);
  for (const auto& seg : segments) {
    switch (seg.kind) {
      case Segment::Kind::Key: {
        // A key prints after a dot only if it could be written that way. `a["b"]` gives `a.b`,
        // while `a["x y"]`, `a["2b"]` and an empty key keep the bracket form. The emptiness test
        // also guards the read of `key[0]`.
        const bool plain = !seg.key.empty() &&
                           std::all_of(seg.key.begin(), seg.key.end(),
                                       [](char c) {
                                         return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                                                (c >= '0' && c <= '9') || c == '_';
                                       }) &&
                           !(seg.key[0] >= '0' && seg.key[0] <= '9');
        if (plain) {
          s += '.';
          s += seg.key;
        } else {
          s += "[\"";
          s += seg.key;
          s += "\"]";
        }
        break;
      }
      case Segment::Kind::Index:
        s += '[';
        // Indexes use brackets however they were written, so `l.0` prints as `l[0]`.
        s += std::to_string(seg.index);
        s += ']';
        break;
      case Segment::Kind::Dynamic:
        s += '[';
        s += seg.source;
        s += ']';
        break;
    }
  }
  return s;
}

tl::expected<std::unique_ptr<Template>, Error> parse_template(std::string name, std::string source,
                                                              Names& names) {
  // Allocated before lexing, because the tree's views point into `source`. Returning the pointer
  // leaves the Template in place; moving the object itself could relocate the characters of a
  // short string.
  auto t = std::make_unique<Template>();
  t->name = std::move(name);
  // The tree views the template's own copy of the text, so it is moved in before lexing.
  t->source = std::move(source);
  auto tokens = lex(t->source);
  if (!tokens) {
    const LexError& e = tokens.error();
    return tl::make_unexpected(Error{t->name, e.pos.line, e.pos.column,
                                     "Syntax error in template '" + t->name + "': " + e.message});
  }
  // The tokens go with the temporary Parser; the tree keeps views of the source text and interned
  // names, not tokens. On an error the half-built Template is destroyed on return.
  if (auto error = Parser(*t, std::move(*tokens), names).run()) {
    return tl::make_unexpected(std::move(*error));
  }
  return t;
}

}  // namespace tmpl
