// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "tmpl/error.h"
#include "tmpl/token.h"
#include "tmpl/value.h"

// The parsed form of templates. Every string_view views the owning Template's `source`, which
// never moves once parsing starts, so the tree is valid as long as its Template lives.
namespace tmpl {

struct Expr;
struct Filter;
struct Node;
struct Template;
struct MacroDef;
using ExprPtr = std::unique_ptr<Expr>;
using Body = std::vector<Node>;

/// `name=value` in a filter, function or macro call.
struct NamedArg {
  std::string_view name;
  ExprPtr value;
};

/// One step of a path after its root: `.key`, `[3]`, or `[expression]`.
struct Segment {
  enum class Kind { Key, Index, Dynamic };
  Kind kind = Kind::Key;
  std::string_view key;     // Key
  std::int64_t index = 0;   // Index
  ExprPtr expr;             // Dynamic
  std::string_view source;  // Dynamic: the expression's text, for messages
};

struct LiteralExpr {
  Value value;
};

/// `[a, b, …]` whose items are not all literals (literal-only arrays fold into a LiteralExpr).
struct ArrayExpr {
  std::vector<ExprPtr> items;
};

/// A variable with its attribute and index steps, pre-split: `data.config["Titre"]`. A path on a
/// computed value (`(x | get(key="a")).b`) has `base` instead of a root name.
struct PathExpr {
  std::string_view root;         // interned (see Names)
  bool loop_root = false;        // the root is `loop`
  std::uint32_t cache_slot = 0;  // where a render keeps what the path's fixed part resolved to
  ExprPtr base;
  std::string_view base_source;
  std::vector<Segment> segments;

  /// The path as written, for messages: "data.series[t[0]].fic".
  std::string text() const;
};

struct NotExpr {
  ExprPtr operand;
};

/// `a and b and …`, kept flat so long chains do not nest.
struct AndExpr {
  std::vector<ExprPtr> operands;
};

enum class CompareOp { Equal, NotEqual, Greater };

struct CompareExpr {
  CompareOp op = CompareOp::Equal;
  ExprPtr left;
  ExprPtr right;
};

/// `| name(…)`, checked against the filter table when parsed.
struct FilterCall {
  const Filter* filter = nullptr;
  std::string_view name;
  SourcePos pos;
  std::vector<ExprPtr> args;  // by the filter's parameters; null where the call gives none
};

/// `input | f | g(…)`, kept flat for the same reason as AndExpr.
struct FilterExpr {
  ExprPtr input;
  std::vector<FilterCall> filters;
};

/// `name(…)` (a macro of the same template, else a registered function) or `lib.name(…)` (a macro
/// of an imported library). `macro` is filled in when the templates are linked.
struct CallExpr {
  std::string_view library;
  std::string_view name;
  std::vector<NamedArg> args;
  const MacroDef* macro = nullptr;
};

struct Expr {
  SourcePos pos;
  std::variant<LiteralExpr, ArrayExpr, PathExpr, NotExpr, AndExpr, CompareExpr, FilterExpr,
               CallExpr>
      node;
};

struct TextNode {
  std::string_view text;
};

struct OutputNode {
  ExprPtr expr;
};

struct IfNode {
  ExprPtr condition;
  Body then_body;
  Body else_body;
};

/// `for value_var in …` over an array, or `for key_var, value_var in …` over a map.
struct ForNode {
  std::string_view key_var;
  std::string_view value_var;
  ExprPtr container;
  Body body;
};

struct BreakNode {};

struct SetNode {
  std::string_view name;
  ExprPtr value;
};

/// `include "name"`; `target` is filled in when the templates are linked (null when missing).
struct IncludeNode {
  std::string_view target_name;
  const Template* target = nullptr;
};

/// Where a block is placed; what is rendered there is the most derived definition of that name.
struct BlockNode {
  std::string_view name;
};

struct Node {
  SourcePos pos;
  std::variant<TextNode, OutputNode, IfNode, ForNode, BreakNode, SetNode, IncludeNode, BlockNode>
      node;
};

struct BlockDef {
  std::string_view name;
  SourcePos pos;
  Body body;
  const Template* owner = nullptr;
};

struct MacroParam {
  std::string_view name;
  ExprPtr default_value;  // may be null
};

struct MacroDef {
  std::string_view name;
  SourcePos pos;
  std::vector<MacroParam> params;
  Body body;
  const Template* owner = nullptr;
};

struct ImportDecl {
  std::string_view target_name;
  std::string_view alias;
  SourcePos pos;
  const Template* target = nullptr;
};

/// One copy of every name the templates of an environment use. A name taken from here has one
/// address, so variables are matched by comparing pointers rather than text.
class Names {
 public:
  std::string_view intern(std::string_view name) { return *names_.emplace(name).first; }

  /// A new slot of the per-render path cache, and how many there are.
  std::uint32_t new_path_slot() { return path_slots_++; }
  std::uint32_t path_slots() const { return path_slots_; }

 private:
  std::set<std::string, std::less<>> names_;  // nodes never move
  std::uint32_t path_slots_ = 0;
};

/// Whether two interned names are the same name.
inline bool same_name(std::string_view a, std::string_view b) {
  return a.data() == b.data() && a.size() == b.size();
}

/// A registered template: its text, its tree, and what linking found. It is neither copied nor
/// moved: `root`, the blocks' and macros' `owner` and the links of other templates point to it,
/// and the tree views `source`, whose characters a move of a short string would relocate.
struct Template {
  Template() = default;
  Template(const Template&) = delete;
  Template& operator=(const Template&) = delete;

  std::string name;
  std::string source;
  Body body;
  std::string_view parent_name;  // empty unless the template extends another
  SourcePos extends_pos;
  std::vector<BlockDef> blocks;
  std::vector<MacroDef> macros;
  std::vector<ImportDecl> imports;

  // Filled in by linking.
  const Template* parent = nullptr;
  const Template* root = this;  // the top of the extends chain, whose body is rendered
  std::vector<std::pair<std::string_view, const BlockDef*>> block_table;  // most derived per name
  std::optional<Error> link_error;  // this template's own link error, or its chain's

  const BlockDef* find_block(std::string_view block_name) const {
    for (const auto& [n, def] : block_table) {
      if (n == block_name) {
        return def;
      }
    }
    return nullptr;
  }
};

}  // namespace tmpl
