// SPDX-License-Identifier: GPL-3.0-or-later
#include "tmpl/environment.h"

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "tmpl/ast.h"
#include "tmpl/parser.h"
#include "tmpl/renderer.h"

namespace tmpl {

using TemplateTable = std::map<std::string, std::unique_ptr<Template>, std::less<>>;

namespace {

// Holds parsed templates by name, links them to one another and renders one on request. Adding
// templates parses each text into the table, then link_all rebuilds every link: parents and
// imports first, then loops of parents, inherited errors and block tables, and last the includes
// and macro calls, which CallLinker resolves through the links made before. Rendering looks a
// template up and only reads what linking left.
const Template* find_template(const TemplateTable& table, std::string_view name) {
  const auto it = table.find(name);
  return it == table.end() ? nullptr : it->second.get();
}

}  // namespace

struct Environment::Impl {
  Names names;  // before the templates, whose trees view it
  TemplateTable templates;
  FunctionTable functions;
  RenderLimits limits;

  const Template* find(std::string_view name) const { return find_template(templates, name); }

  // Links the whole table from scratch. `own_errors` receives the templates that fail by
  // themselves, as opposed to those that fail through an ancestor.
  void link_all(std::set<const Template*>& own_errors);
};

namespace {

Error link_error(const Template& t, SourcePos pos, std::string message) {
  return Error{t.name, pos.line, pos.column, std::move(message)};
}

const MacroDef* find_macro(const Template& t, std::string_view name) {
  for (const MacroDef& m : t.macros) {
    if (m.name == name) {
      return &m;
    }
  }
  return nullptr;
}

// Resolves the includes and macro calls of one template's code.
class CallLinker {
 public:
  // `max_chain` bounds the walk up the parents, which may form a loop.
  CallLinker(const TemplateTable& templates, const Template& t, std::size_t max_chain)
      : templates_(templates), t_(t), max_chain_(max_chain) {}

  void body(Body& b) {
    for (Node& n : b) {
      // The overload of node() is chosen by the type of the alternative, so a new kind of node
      // does not compile until it gets one.
      std::visit([&](auto& x) { node(x); }, n.node);
    }
  }
  void expression(Expr& e) { expr(e); }

 private:
  void node(TextNode&) {}
  void node(BreakNode&) {}
  // A block node holds only a name; the bodies are in the template's `blocks`, which link_all
  // visits separately.
  void node(BlockNode&) {}
  void node(OutputNode& x) { expr(*x.expr); }
  void node(SetNode& x) { expr(*x.value); }
  // A missing include is no link error: the target just stays null.
  void node(IncludeNode& x) { x.target = find_template(templates_, x.target_name); }
  void node(IfNode& x) {
    expr(*x.condition);
    body(x.then_body);
    body(x.else_body);
  }
  void node(ForNode& x) {
    expr(*x.container);
    body(x.body);
  }

  void expr(Expr& e) {
    std::visit([&](auto& x) { expr_node(x); }, e.node);
  }
  void args(std::vector<NamedArg>& a) {
    for (NamedArg& arg : a) {
      expr(*arg.value);
    }
  }
  void expr_node(LiteralExpr&) {}
  void expr_node(ArrayExpr& x) {
    for (ExprPtr& item : x.items) {
      expr(*item);
    }
  }
  void expr_node(PathExpr& x) {
    if (x.base) {
      expr(*x.base);
    }
    for (Segment& s : x.segments) {
      if (s.expr) {
        expr(*s.expr);
      }
    }
  }
  void expr_node(NotExpr& x) { expr(*x.operand); }
  void expr_node(AndExpr& x) {
    for (ExprPtr& operand : x.operands) {
      expr(*operand);
    }
  }
  void expr_node(CompareExpr& x) {
    expr(*x.left);
    expr(*x.right);
  }
  void expr_node(FilterExpr& x) {
    expr(*x.input);
    for (FilterCall& f : x.filters) {
      for (ExprPtr& arg : f.args) {
        // Null stands for a parameter the call does not give.
        if (arg) {
          expr(*arg);
        }
      }
    }
  }
  void expr_node(CallExpr& x) {
    args(x.args);
    // Assigned even when nothing is found, which also clears a pointer left by an earlier linking
    // to a macro of a replaced template.
    x.macro = resolve(x);
  }

  // `name(…)` is a macro of this template; `lib.name(…)` a macro of the library imported as `lib`
  // here or in an ancestor, so a child's blocks can use the imports of the page skeleton.
  const MacroDef* resolve(const CallExpr& x) const {
    if (x.library.empty()) {
      return find_macro(t_, x.name);
    }
    std::size_t steps = 0;
    // Templates in a loop of parents get an error but keep their parent pointers, so the count is
    // what ends this walk for them.
    for (const Template* c = &t_; c != nullptr && steps <= max_chain_; c = c->parent, ++steps) {
      for (const ImportDecl& imp : c->imports) {
        if (imp.alias == x.library) {
          // The nearest import with this alias decides: if its library is absent or lacks the
          // macro, the ancestors are not tried.
          return imp.target == nullptr ? nullptr : find_macro(*imp.target, x.name);
        }
      }
    }
    return nullptr;
  }

  const TemplateTable& templates_;
  const Template& t_;
  std::size_t max_chain_;
};

// Clears what an earlier linking filled in, so that nothing points to a replaced template.
void reset_links(TemplateTable& templates) {
  for (auto& [name, t] : templates) {
    t->parent = nullptr;
    t->root = t.get();
    t->block_table.clear();
    t->link_error.reset();
    for (ImportDecl& imp : t->imports) {
      imp.target = nullptr;
    }
  }
}

// A template's own links: its imported libraries and its parent. The first one missing is its
// error.
void link_own(const TemplateTable& templates, Template& t) {
  for (ImportDecl& imp : t.imports) {
    imp.target = find_template(templates, imp.target_name);
    if (imp.target == nullptr && !t.link_error) {
      t.link_error = link_error(t, imp.pos,
                                "Template '" + t.name + "' imports '" +
                                    std::string(imp.target_name) + "', which is not registered");
    }
  }
  if (t.parent_name.empty()) {
    return;
  }
  t.parent = find_template(templates, t.parent_name);
  if (t.parent == nullptr && !t.link_error) {
    t.link_error = link_error(t, t.extends_pos,
                              "Template '" + t.name + "' extends '" + std::string(t.parent_name) +
                                  "', which is not registered");
  }
}

// A template on a loop of parents: walking up from it comes back to it within `n` steps.
void check_parent_loop(Template& t, std::size_t n) {
  std::string chain = "'" + t.name + "'";
  std::size_t steps = 0;
  for (const Template* c = t.parent; c != nullptr && steps < n; c = c->parent, ++steps) {
    chain += " -> '" + c->name + "'";
    if (c == &t) {
      if (!t.link_error) {
        t.link_error = link_error(t, t.extends_pos,
                                  "Template '" + t.name + "' is in a loop of parents: " + chain);
      }
      return;
    }
  }
}

// The most derived definition of each block along `chain` (the template first, its root last),
// in the order the names first appear from the root down.
void fill_block_table(Template& t, const std::vector<const Template*>& chain) {
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    for (const BlockDef& def : (*it)->blocks) {
      bool replaced = false;
      for (auto& [block_name, slot] : t.block_table) {
        if (block_name == def.name) {
          slot = &def;
          replaced = true;
        }
      }
      if (!replaced) {
        t.block_table.emplace_back(def.name, &def);
      }
    }
  }
}

// A template with a failing ancestor fails too, naming its parent and the ancestor's own error
// (not another descendant's, so the message does not depend on the order templates are linked
// in); otherwise it gets its root and its table of blocks.
void link_chain(Template& t, const std::set<const Template*>& own_errors, std::size_t n) {
  std::vector<const Template*> chain{&t};
  for (const Template* c = t.parent; c != nullptr && chain.size() <= n; c = c->parent) {
    if (own_errors.count(c) != 0) {
      t.link_error = link_error(t, t.extends_pos,
                                "Template '" + t.name + "' extends '" + std::string(t.parent_name) +
                                    "', which failed to link: " + c->link_error->message);
      return;
    }
    chain.push_back(c);
  }
  t.root = chain.back();
  fill_block_table(t, chain);
}

// The includes and macro calls in all of a template's code: its body, blocks and macros.
void link_calls(const TemplateTable& templates, Template& t) {
  CallLinker linker(templates, t, templates.size());
  linker.body(t.body);
  for (BlockDef& b : t.blocks) {
    linker.body(b.body);
  }
  for (MacroDef& m : t.macros) {
    for (MacroParam& p : m.params) {
      if (p.default_value) {
        linker.expression(*p.default_value);
      }
    }
    linker.body(m.body);
  }
}

}  // namespace

// Each step runs over every template before the next begins: a chain can be walked only once
// every parent is known, and a descendant's error names its ancestor's own error.
void Environment::Impl::link_all(std::set<const Template*>& own_errors) {
  reset_links(templates);
  for (auto& [name, t] : templates) {
    link_own(templates, *t);
  }
  for (auto& [name, t] : templates) {
    check_parent_loop(*t, templates.size());
  }
  for (auto& [name, t] : templates) {
    if (t->link_error) {
      own_errors.insert(t.get());
    }
  }
  for (auto& [name, t] : templates) {
    if (!t->link_error) {
      link_chain(*t, own_errors, templates.size());
    }
  }
  for (auto& [name, t] : templates) {
    link_calls(templates, *t);
  }
}

Environment::Environment() : impl_(std::make_unique<Impl>()) {}
Environment::~Environment() = default;
Environment::Environment(Environment&&) noexcept = default;
Environment& Environment::operator=(Environment&&) noexcept = default;

void Environment::add_function(std::string name, Function fn) {
  impl_->functions.insert_or_assign(std::move(name), std::move(fn));
}

void Environment::set_limits(RenderLimits limits) {
  impl_->limits = limits;
}

tl::expected<void, Error> Environment::add_templates(
    const std::vector<std::pair<std::string, std::string>>& templates) {
  std::optional<Error> parse_error;
  std::vector<std::string_view> names;
  for (const auto& [name, text] : templates) {
    auto t = parse_template(name, text, impl_->names);
    if (!t) {
      parse_error = std::move(t.error());
      // Stops at the first text that does not parse. Those before it stay registered, so linking
      // still has to run before the error is returned.
      break;
    }
    // From here until link_all, other templates may still point to the one just replaced.
    impl_->templates.insert_or_assign(name, std::move(*t));
    names.push_back(name);
  }
  // Linking again from scratch keeps every pointer right when a template was replaced.
  std::set<const Template*> own_errors;
  impl_->link_all(own_errors);
  if (parse_error) {
    return tl::make_unexpected(std::move(*parse_error));
  }
  // A template's own error first: it is the cause of its descendants' errors.
  for (std::string_view name : names) {
    const Template* t = impl_->find(name);
    // Only the templates of this call are reported; errors of others stay in their `link_error`.
    // The error is copied, so the template keeps it as well.
    if (own_errors.count(t) != 0) {
      return tl::make_unexpected(*t->link_error);
    }
  }
  for (std::string_view name : names) {
    const Template* t = impl_->find(name);
    if (t->link_error) {
      return tl::make_unexpected(*t->link_error);
    }
  }
  return {};
}

tl::expected<std::string, Error> Environment::render(std::string_view name,
                                                     const Context& context) const {
  std::string out;
  auto r = render_to(name, context, out);
  if (!r) {
    return tl::make_unexpected(std::move(r.error()));
  }
  return out;
}

tl::expected<void, Error> Environment::render_to(std::string_view name, const Context& context,
                                                 std::string& out) const {
  const Template* t = impl_->find(name);
  if (t == nullptr) {
    return tl::make_unexpected(
        Error{std::string(name), 0, 0, "Template '" + std::string(name) + "' not found"});
  }
  // Markup by the requested name's suffix; XML names only its five characters, so an address
  // keeps its slashes for the readers that take the text as it is.
  const Escaping escape = name.ends_with(".html") || name.ends_with(".htm") ? Escaping::Html
                          : name.ends_with(".xml")                          ? Escaping::Xml
                                                                            : Escaping::None;
  // The caller's text before this point is kept. If `out` held 2 bytes and the render fails after
  // adding 500, it is cut back to those 2.
  const std::size_t start = out.size();
  // The request refers to the context, functions and template rather than owning them, so it must
  // not outlive this call.
  const RenderRequest request{.entry = *t,
                              .context = context,
                              .functions = impl_->functions,
                              .limits = impl_->limits,
                              .escape = escape,
                              .path_slots = impl_->names.path_slots()};
  auto r = render_template(request, out);
  if (!r) {
    out.resize(start);
  }
  return r;
}

}  // namespace tmpl
