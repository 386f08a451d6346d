// SPDX-License-Identifier: GPL-3.0-or-later
#include "tmpl/renderer.h"

#include <cstdint>
#include <exception>
#include <limits>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tmpl/escape.h"
#include "tmpl/filters.h"
#include "tmpl/scope.h"
#include "tmpl/value.h"

namespace tmpl {

namespace {

// What a statement tells its enclosing body: Normal goes on to the next statement, Break travels
// outward until a loop takes it, and Fail travels to the top with the error already recorded.
enum class Flow : std::uint8_t { Normal, Break, Fail };

class Renderer {
 public:
  // `out` may already hold text. Its length at this point is kept, so that the byte limit covers
  // only what this render adds.
  Renderer(const RenderRequest& request, std::string& out)
      : functions_(request.functions),
        limits_(request.limits),
        ctx_(request.context),
        escape_(request.escape),
        out_(&out),
        out_start_(out.size()),
        limited_(request.limits.max_steps != 0 || request.limits.max_bytes != 0),
        path_slots_(request.path_slots) {}

  // Meant for one call per Renderer: the Top frame is not popped, and the step count, path cache
  // and error carry over.
  bool run(const Template& t) {
    // Top-level assignments bind into this frame, so it has to exist before any statement runs.
    scopes_.push(Frame::Kind::Top);
    if (!render_template(t)) {
      return false;
    }
    // The output is checked before each statement, so what the last one wrote is checked here.
    if (limits_.max_bytes != 0 && out_->size() - out_start_ > limits_.max_bytes) {
      // `render_template` has put `current_` back to null by now, and `fail` reads the template's
      // name through it.
      current_ = &t;
      return fail(SourcePos{0, 0},
                  "Render stopped: output over " + std::to_string(limits_.max_bytes) + " bytes");
    }
    return true;
  }

  // Moves the error out, so it is to be called once, after `run` has returned false.
  Error take_error() { return std::move(error_); }

 private:
  // Counts one level of nesting while it lives; past the limit the render fails.
  class Nest {
   public:
    // Counts before the check, and the destructor takes the level back whether or not `ok` passed,
    // so the count stays balanced on early returns.
    explicit Nest(Renderer& r) : r_(r) { ++r_.nesting_; }
    ~Nest() { --r_.nesting_; }
    Nest(const Nest&) = delete;
    Nest& operator=(const Nest&) = delete;
    // The object must be a named local that lives as long as the nested work; a temporary would
    // give its level back at once.
    bool ok(SourcePos pos) {
      if (r_.nesting_ <= kMaxRenderNesting) {
        return true;
      }
      return r_.fail(pos, "Templates nest more than " + std::to_string(kMaxRenderNesting) +
                              " levels deep (an include or macro calling itself?)");
    }

   private:
    Renderer& r_;
  };

  // Errors ---------------------------------------------------------------------------------------

  bool fail_message(SourcePos pos, std::string message) {
    // The first error wins. Later failures while unwinding, or while `locate_missing` evaluates a
    // path again, leave the recorded message and position alone.
    if (!failed_) {
      failed_ = true;
      error_ = Error{current_->name, pos.line, pos.column, std::move(message)};
    }
    return false;
  }
  // Appends the name of the running template to the message. It returns false, as `fail_message`
  // does, so that callers can write `return fail(...)`.
  bool fail(SourcePos pos, std::string what) {
    return fail_message(pos, std::move(what) + " in template '" + current_->name + "'");
  }
  // Turns an undefined value into an error placed at the expression that came out undefined, which
  // may lie deep inside the one being evaluated. `fallback` is used only when the Held names no
  // expression. The result is false in either case.
  bool fail_undefined(const Held& h, SourcePos fallback) {
    const Expr* e = h.undefined_expr();
    if (e == nullptr) {
      return fail(fallback, "Undefined value");
    }
    const auto* path = std::get_if<PathExpr>(&e->node);
    // The message has to be recorded first: `locate_missing` adds its details to `error_`, and its
    // own evaluations may fail without replacing this message.
    fail(e->pos, "Variable `" + (path ? path->text() : std::string("?")) + "` not found");
    if (path != nullptr) {
      locate_missing(*path);
    }
    return false;
  }

  // Records in the error where `p` stopped resolving: the map it reached last and the key that map
  // lacks. This runs only once the render has failed, so the path's parts are evaluated a second
  // time here rather than every lookup keeping track of where it got to; evaluating changes
  // nothing, and the error already set stays the render's.
  void locate_missing(const PathExpr& p) {
    const Value* cur = nullptr;
    if (p.base) {
      Held base;
      // An owned base is destroyed at the end of this block, so a pointer into it must not reach
      // `error_.subject`.
      if (!eval(*p.base, base) || base.undefined() || base.owned()) {
        return;
      }
      cur = base.get();
    } else {
      const Lookup found = scopes_.find(p.root, p.loop_root);
      // `loop` is not backed by a stored map, so there is none to point at.
      if (found.kind == Lookup::Kind::Loop) {
        return;
      }
      if (found.kind == Lookup::Kind::Bound) {
        if (found.value->undefined() || found.value->owned()) {
          return;
        }
        cur = found.value->get();
      } else if ((cur = ctx_.find(p.root)) == nullptr) {
        // The root name itself is missing from the context: only the key is recorded, without a
        // subject.
        error_.missing_key = std::string(p.root);
        return;
      }
    }
    // For `data.user.name`, where `user` exists but has no `name`, the walk passes `data` and
    // `user`, then stops with the subject set to the `user` map and the missing key `name`.
    for (const Segment& seg : p.segments) {
      const Value* next = nullptr;
      std::string key;
      switch (seg.kind) {
        case Segment::Kind::Key:
          next = member(*cur, seg.key);
          key = std::string(seg.key);
          break;
        case Segment::Kind::Index:
          next = element(*cur, seg.index);
          key = std::to_string(seg.index);
          break;
        case Segment::Kind::Dynamic: {
          Held k;
          if (!eval(*seg.expr, k) || k.undefined()) {
            return;
          }
          if (const auto* s = k.get()->get_ptr<const std::string*>()) {
            next = member(*cur, *s);
            key = *s;
          } else if (k.get()->is_number_integer() && !k.get()->is_number_unsigned()) {
            next = element(*cur, k.get()->get<std::int64_t>());
            key = std::to_string(k.get()->get<std::int64_t>());
          } else {
            return;
          }
          break;
        }
      }
      if (next == nullptr) {
        error_.subject = cur;
        error_.missing_key = std::move(key);
        return;
      }
      cur = next;
    }
  }

  // Limits: checked once per statement and loop iteration. Without limits, the usual case, the
  // check is one test of a flag kept in the renderer.
  bool within_limits(SourcePos pos) { return !limited_ || check_limits(pos); }
  bool check_limits(SourcePos pos) {
    // The counter moves only when a step limit is set. With a limit of 5 the fifth step passes and
    // the sixth fails. A loop over 3 items with two plain statements in its body costs 1 + 3 * (1
    // + 2) = 10 steps.
    if (limits_.max_steps != 0 && ++steps_ > limits_.max_steps) {
      return fail(pos, "Render stopped after " + std::to_string(limits_.max_steps) + " steps");
    }
    // Measures what is already written, so the output can pass the limit by what one statement
    // writes before the next check stops the render.
    if (limits_.max_bytes != 0 && out_->size() - out_start_ > limits_.max_bytes) {
      return fail(pos,
                  "Render stopped: output over " + std::to_string(limits_.max_bytes) + " bytes");
    }
    return true;
  }
  // Bounds a single value by the same `max_bytes` as the output; a limit of 0 means none. Values
  // held in variables never show up in the output length, hence the separate check.
  bool check_size(SourcePos pos, std::size_t size) {
    if (limits_.max_bytes != 0 && size > limits_.max_bytes) {
      return fail(pos,
                  "Render stopped: a value over " + std::to_string(limits_.max_bytes) + " bytes");
    }
    return true;
  }
  // The same bound for a value computed whole, such as a function's result.
  bool check_value(SourcePos pos, const Value& v) {
    // Without a byte limit the value is not measured at all, which spares a walk over large
    // results.
    return limits_.max_bytes == 0 || check_size(pos, value_size(v, limits_.max_bytes));
  }

  // Templates and statements
  // -----------------------------------------------------------------------

  bool render_template(const Template& t) {
    // A template that failed to link fails when it is rendered, not before. Its stored error is
    // copied whole instead of going through `fail`, which would give it the position and name of
    // the running template.
    if (t.link_error) {
      if (!failed_) {
        failed_ = true;
        error_ = *t.link_error;
      }
      return false;
    }
    // Blocks are looked up through `entry_`, so an include switches it to the included template
    // and gives the includer's back afterwards.
    const Template* saved_entry = std::exchange(entry_, &t);
    const Template* saved_current = current_;
    // Failures are carried in `ok` rather than returned, so that the restoring lines at the end
    // are reached.
    bool ok = true;
    // A child's own text is not written, but its top-level assignments run, child first.
    for (const Template* c = &t; ok && c->parent != nullptr; c = c->parent) {
      current_ = c;
      for (const Node& n : c->body) {
        if (const auto* set = std::get_if<SetNode>(&n.node)) {
          if (exec(n, *set) == Flow::Fail) {
            ok = false;
            break;
          }
        }
      }
    }
    if (ok) {
      // With C extending B extending A, the loop above runs the assignments of C, then of B; now
      // the body of A is rendered in full, with its own assignments in their place.
      current_ = t.root;
      // A Break that reaches this level only ends the body. It becomes plain success, so a `break`
      // in an included template does not end a loop of the includer.
      ok = render_body(t.root->body) != Flow::Fail;
    }
    entry_ = saved_entry;
    current_ = saved_current;
    return ok;
  }

  // Stops at the first statement that does not end normally and hands its flow up unchanged; `if`
  // and blocks pass it on, loops consume Break.
  Flow render_body(const Body& body) {
    for (const Node& n : body) {
      if (!within_limits(n.pos)) {
        return Flow::Fail;
      }
      // Overload resolution on the node type picks the `exec`, so a new node type in the variant
      // needs its own overload here to compile.
      const Flow f = std::visit([&](const auto& x) { return exec(n, x); }, n.node);
      if (f != Flow::Normal) {
        return f;
      }
    }
    return Flow::Normal;
  }

  Flow exec(const Node&, const TextNode& x) {
    out_->append(x.text);
    return Flow::Normal;
  }

  Flow exec(const Node& n, const OutputNode& x) {
    Held h;
    if (!eval(*x.expr, h)) {
      return Flow::Fail;
    }
    // Printing a missing variable is an error, while testing one in a condition is not.
    if (h.undefined()) {
      fail_undefined(h, n.pos);
      return Flow::Fail;
    }
    write(h);
    return Flow::Normal;
  }

  // Needs a defined value. Text marked safe, such as a macro's result, skips escaping; otherwise
  // the kind of the value decides.
  void write(const Held& h) {
    const Value& v = *h.get();
    if (escape_ == Escaping::None || h.safe()) {
      write_value(v, *out_);
      return;
    }
    const auto escaped = escape_ == Escaping::Xml ? escape_xml : escape_html;
    if (const auto* s = v.get_ptr<const std::string*>()) {
      escaped(*s, *out_);
    } else if (v.is_structured() || v.is_binary()) {
      // Arrays, maps and binary values may contain strings with markup, so they are first written
      // to a temporary and escaped as one text.
      std::string text;
      write_value(v, text);
      escaped(text, *out_);
    } else {
      // What remains is null, booleans and numbers, which are written without escaping.
      write_value(v, *out_);
    }
  }

  Flow exec(const Node& n, const IfNode& x) {
    Nest nest(*this);
    if (!nest.ok(n.pos)) {
      return Flow::Fail;
    }
    // An undefined condition selects the else branch instead of failing, because `eval_truth`
    // counts it as false.
    bool truth = false;
    if (!eval_truth(*x.condition, truth)) {
      return Flow::Fail;
    }
    return render_body(truth ? x.then_body : x.else_body);
  }

  Flow exec(const Node& n, const ForNode& x) {
    Nest nest(*this);
    if (!nest.ok(n.pos)) {
      return Flow::Fail;
    }
    // Declared before the loop frame is pushed: when the container is a computed value, this Held
    // owns the items that the loop variable points to.
    Held container;
    if (!eval(*x.container, container)) {
      return Flow::Fail;
    }
    if (container.undefined()) {
      fail_undefined(container, n.pos);
      return Flow::Fail;
    }
    const Value& c = *container.get();
    // Loop variables point into the container, which outlives the loop frame; so they can be
    // borrowed by anything the body assigns.
    if (x.key_var.empty()) {
      const auto* array = c.get_ptr<const Value::array_t*>();
      if (array == nullptr) {
        fail(n.pos, std::string("`for ") + std::string(x.value_var) +
                        " in …` needs an array, got " + std::string(kind_name(c)));
        return Flow::Fail;
      }
      scopes_.push(Frame::Kind::Loop);
      Flow result = Flow::Normal;
      std::int64_t index = 0;
      for (const Value& item : *array) {
        // Counted per iteration as well as per statement, so that a long loop with an empty body
        // still reaches the step limit.
        if (!within_limits(n.pos)) {
          result = Flow::Fail;
          break;
        }
        // Incremented before use, so the first iteration sees `loop.index` as 1.
        scopes_.next_iteration(++index);
        Held h;
        h.borrow(&item, kNoFrame);
        scopes_.bind(x.value_var, std::move(h));
        const Flow flow = render_body(x.body);
        if (flow != Flow::Normal) {
          // Break is turned into Normal here, so that it ends this loop and not the one around it.
          // The frame is popped after the loop on either outcome.
          result = flow == Flow::Fail ? Flow::Fail : Flow::Normal;
          break;
        }
      }
      scopes_.pop();
      return result;
    }
    const auto* object = c.get_ptr<const Value::object_t*>();
    if (object == nullptr) {
      fail(n.pos, "`for " + std::string(x.key_var) + ", " + std::string(x.value_var) +
                      " in …` needs a map, got " + std::string(kind_name(c)));
      return Flow::Fail;
    }
    scopes_.push(Frame::Kind::Loop);
    Flow result = Flow::Normal;
    std::int64_t index = 0;
    // std::map walks its keys in byte order, the order loops promise.
    for (const auto& [key, value] : *object) {
      if (!within_limits(n.pos)) {
        result = Flow::Fail;
        break;
      }
      scopes_.next_iteration(++index);
      Held k;
      // The map stores its keys as plain strings, not as Values, so there is no Value to borrow
      // and the key is copied into an owned one.
      k.own(Value(key));
      Held v;
      v.borrow(&value, kNoFrame);
      scopes_.bind(x.key_var, std::move(k));
      scopes_.bind(x.value_var, std::move(v));
      const Flow flow = render_body(x.body);
      if (flow != Flow::Normal) {
        result = flow == Flow::Fail ? Flow::Fail : Flow::Normal;
        break;
      }
    }
    scopes_.pop();
    return result;
  }

  Flow exec(const Node&, const BreakNode&) { return Flow::Break; }

  Flow exec(const Node& n, const SetNode& x) {
    Held h;
    if (!eval(*x.value, h)) {
      return Flow::Fail;
    }
    if (h.undefined()) {
      fail_undefined(h, n.pos);
      return Flow::Fail;
    }
    scopes_.bind(x.name, std::move(h));
    return Flow::Normal;
  }

  Flow exec(const Node& n, const IncludeNode& x) {
    // A missing target is an error only when the include is reached; one in a branch not taken
    // does no harm.
    if (x.target == nullptr) {
      fail(n.pos, "Included template '" + std::string(x.target_name) + "' not found");
      return Flow::Fail;
    }
    Nest nest(*this);
    if (!nest.ok(n.pos)) {
      return Flow::Fail;
    }
    // `render_template` reports failure as a bool and does not touch this frame, so the pop that
    // follows runs in both cases.
    scopes_.push(Frame::Kind::Include);
    const bool ok = render_template(*x.target);
    scopes_.pop();
    return ok ? Flow::Normal : Flow::Fail;
  }

  Flow exec(const Node& n, const BlockNode& x) {
    // Looked up from the template being rendered, not from the one whose text contains the block;
    // this is how a child's definition takes the place of its parent's. A block without a
    // definition writes nothing.
    const BlockDef* def = entry_->find_block(x.name);
    if (def == nullptr) {
      return Flow::Normal;
    }
    Nest nest(*this);
    if (!nest.ok(n.pos)) {
      return Flow::Fail;
    }
    // Errors inside the body should name the template that wrote it. `entry_` stays as it is, so
    // blocks nested in this one are looked up from the same template.
    const Template* saved = std::exchange(current_, def->owner);
    const Flow f = render_body(def->body);
    current_ = saved;
    return f;
  }

  // Expressions -----------------------------------------------------------------------------------

  bool eval(const Expr& e, Held& out) {
    // Expressions share one nesting count with statements, includes and macro calls, since all of
    // them use the same call stack.
    Nest nest(*this);
    if (!nest.ok(e.pos)) {
      return false;
    }
    return std::visit([&](const auto& x) { return eval_node(e, x, out); }, e.node);
  }

  // Truth of an expression, where an undefined value counts as false (conditions, `not`, `and`).
  bool eval_truth(const Expr& e, bool& out) {
    Nest nest(*this);
    if (!nest.ok(e.pos)) {
      return false;
    }
    // `not` and `and` are handled here without `eval`, so that undefined operands reach the test
    // as false. `not missing` is therefore true.
    if (const auto* n = std::get_if<NotExpr>(&e.node)) {
      bool inner = false;
      if (!eval_truth(*n->operand, inner)) {
        return false;
      }
      out = !inner;
      return true;
    }
    if (const auto* a = std::get_if<AndExpr>(&e.node)) {
      for (const ExprPtr& operand : a->operands) {
        bool b = false;
        if (!eval_truth(*operand, b)) {
          return false;
        }
        // Stops at the first false operand: the operands after it are not evaluated, so a function
        // call among them does not run and cannot fail.
        if (!b) {
          out = false;
          return true;
        }
      }
      out = true;
      return true;
    }
    Held h;
    if (!eval(e, h)) {
      return false;
    }
    out = !h.undefined() && is_true(*h.get());
    return true;
  }

  bool eval_node(const Expr&, const LiteralExpr& x, Held& out) {
    // The literal lives in the template's tree, not in a scope frame, so it is borrowed with no
    // frame.
    out.borrow(&x.value, kNoFrame);
    return true;
  }

  bool eval_node(const Expr& e, const ArrayExpr& x, Held& out) {
    Value array = Value::array();
    std::size_t size = 0;
    for (const ExprPtr& item : x.items) {
      Held h;
      if (!eval(*item, h)) {
        return false;
      }
      if (h.undefined()) {
        return fail_undefined(h, e.pos);
      }
      // Measured before the copy: an array of itself twice doubles at each step of a recursion.
      if (limits_.max_bytes != 0) {
        // `size` has passed the check for each earlier item, so it is at most `max_bytes` and the
        // subtraction cannot wrap. With a limit of 100 and 60 bytes so far, the next item is
        // measured against 40.
        size += value_size(*h.get(), limits_.max_bytes - size);
        if (!check_size(e.pos, size)) {
          return false;
        }
      }
      array.push_back(*h.get());
    }
    out.own(std::move(array));
    return true;
  }

  bool eval_node(const Expr& e, const NotExpr&, Held& out) {
    bool b = false;
    // Passes the whole `not` expression, not its operand, since `eval_truth` does the negation.
    // That does not loop, because `eval_truth` descends to the operand by itself.
    if (!eval_truth(e, b)) {
      return false;
    }
    out.own(Value(b));
    return true;
  }

  bool eval_node(const Expr& e, const AndExpr&, Held& out) {
    bool b = false;
    if (!eval_truth(e, b)) {
      return false;
    }
    out.own(Value(b));
    return true;
  }

  bool eval_node(const Expr& e, const CompareExpr& x, Held& out) {
    Held left;
    Held right;
    if (!eval(*x.left, left)) {
      return false;
    }
    // Unlike a condition, a comparison does not accept undefined: `missing == 1` fails the render
    // instead of giving false.
    if (left.undefined()) {
      return fail_undefined(left, e.pos);
    }
    if (!eval(*x.right, right)) {
      return false;
    }
    if (right.undefined()) {
      return fail_undefined(right, e.pos);
    }
    const Value& a = *left.get();
    const Value& b = *right.get();
    bool result = false;
    switch (x.op) {
      case CompareOp::Equal:
      case CompareOp::NotEqual:
        // With exactly one number, both `==` and `!=` are false.
        if (is_number(a) != is_number(b)) {
          result = false;
        } else {
          // For `!=` the right side is false, so two equal values give true == false, which is
          // false.
          result = values_equal(a, b) == (x.op == CompareOp::Equal);
        }
        break;
      case CompareOp::Greater: {
        const auto g = number_greater(a, b);
        if (!g) {
          return fail(e.pos, "`>` needs two numbers, got " + std::string(kind_name(a)) + " and " +
                                 std::string(kind_name(b)));
        }
        result = *g;
        break;
      }
    }
    out.own(Value(result));
    return true;
  }

  // How many segments of `p` after its root are fixed keys or positions.
  static std::size_t fixed_segments(const PathExpr& p) {
    // For `a.b[0][k].c` the segments are `b`, `0`, `k` and `c`, and the result is 2, as `k` is
    // only known when evaluated.
    std::size_t n = 0;
    while (n < p.segments.size() && p.segments[n].kind != Segment::Kind::Dynamic) {
      ++n;
    }
    return n;
  }
  const Value* cached_path(std::uint32_t slot) const {
    // Null means not cached, and a slot beyond the cache reads the same way, which covers the time
    // before the first store.
    return slot < path_cache_.size() ? path_cache_[slot] : nullptr;
  }
  void cache_path(std::uint32_t slot, const Value* v) {
    // A slot outside the range given by the request is not stored; such a path is resolved anew
    // each time.
    if (slot >= path_slots_) {
      return;
    }
    if (path_cache_.empty()) {
      path_cache_.resize(path_slots_, nullptr);
    }
    path_cache_[slot] = v;
  }

  // Where a path's walk starts: the value its root names and the first segment still to apply.
  struct PathStart {
    const Value* value = nullptr;  // null when the path is undefined already
    std::size_t first = 0;
    std::uint32_t frame = kNoFrame;
    bool safe = false;
  };

  bool eval_node(const Expr& e, const PathExpr& p, Held& out) {
    Held base;  // a computed base, which the result may be taken from
    PathStart start;
    if (p.base) {
      if (!eval(*p.base, base)) {
        return false;
      }
      if (!base.undefined()) {
        start = PathStart{base.get(), 0, base.frame(), false};
      }
    } else {
      const Lookup found = scopes_.find(p.root, p.loop_root);
      if (found.kind == Lookup::Kind::Loop) {
        return eval_loop(e, p, found.loop_index, out);
      }
      if (found.kind == Lookup::Kind::Bound) {
        if (!found.value->undefined()) {
          start = PathStart{found.value->get(), 0, found.frame, found.value->safe()};
        }
      } else {
        start = context_start(p);
      }
    }
    const Value* cur = start.value;
    if (cur != nullptr && start.first < p.segments.size()) {
      if (!follow(e, p, start.first, cur)) {
        return false;
      }
      start.safe = false;  // only the bound value itself was marked safe, not its parts
    }
    if (cur == nullptr) {
      out.undefine(&e);
      return true;
    }
    if (base.owned()) {
      // The value lives in the temporary base, which dies here.
      out.own(cur == base.get() ? base.take() : Value(*cur));
      return true;
    }
    out.borrow(cur, start.frame);
    out.set_safe(start.safe);
    return true;
  }

  // A path from the context through fixed keys resolves alike for the whole render (the context
  // does not change during it): `data.tavu.args.website_prefix` is looked up once per page, not
  // once per tile.
  PathStart context_start(const PathExpr& p) {
    if (const Value* cached = cached_path(p.cache_slot)) {
      return PathStart{cached, fixed_segments(p)};
    }
    const Value* cur = ctx_.find(p.root);
    if (cur == nullptr) {
      return {};
    }
    const std::size_t fixed = fixed_segments(p);
    for (std::size_t i = 0; i < fixed; ++i) {
      const Segment& seg = p.segments[i];
      cur = seg.kind == Segment::Kind::Key ? member(*cur, seg.key) : element(*cur, seg.index);
      if (cur == nullptr) {
        return {};
      }
    }
    cache_path(p.cache_slot, cur);
    return PathStart{cur, fixed};
  }

  // Applies the segments of `p` from `first` on; `cur` ends null at the first that finds nothing.
  bool follow(const Expr& e, const PathExpr& p, std::size_t first, const Value*& cur) {
    for (std::size_t i = first; i < p.segments.size() && cur != nullptr; ++i) {
      const Segment& seg = p.segments[i];
      switch (seg.kind) {
        case Segment::Kind::Key:
          cur = member(*cur, seg.key);
          break;
        case Segment::Kind::Index:
          cur = element(*cur, seg.index);
          break;
        case Segment::Kind::Dynamic:
          if (!follow_dynamic(e, seg, cur)) {
            return false;
          }
          break;
      }
    }
    return true;
  }

  // `[expression]`: a string is a key, an integer a position; an integer past the int64 range
  // finds nothing.
  bool follow_dynamic(const Expr& e, const Segment& seg, const Value*& cur) {
    Held key;
    if (!eval(*seg.expr, key)) {
      return false;
    }
    if (key.undefined()) {
      return fail_undefined(key, e.pos);
    }
    const Value& k = *key.get();
    if (const auto* s = k.get_ptr<const std::string*>()) {
      cur = member(*cur, *s);
    } else if (k.is_number_integer()) {
      cur = k.is_number_unsigned() &&
                    k.get<std::uint64_t>() >
                        static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
                ? nullptr
                : element(*cur, k.get<std::int64_t>());
    } else {
      return fail(seg.expr->pos, "An index must be a string or an integer; `" +
                                     std::string(seg.source) + "` is " + std::string(kind_name(k)));
    }
    return true;
  }

  // `loop` inside a loop frame: `loop.index` counts from 1.
  bool eval_loop(const Expr& e, const PathExpr& p, std::int64_t loop_index, Held& out) {
    // Bare `loop` has no stored value, so a map is built on demand: `{"index": 2}` in the second
    // iteration. A name other than `index` on it is undefined.
    if (p.segments.empty()) {
      out.own(Value::object({{"index", loop_index}}));
      return true;
    }
    if (p.segments.size() == 1 && p.segments[0].kind == Segment::Kind::Key &&
        p.segments[0].key == "index") {
      out.own(Value(loop_index));
      return true;
    }
    out.undefine(&e);
    return true;
  }

  // Filters --------------------------------------------------------------------------------------

  // The render as one filter call sees it. The parser placed the arguments by parameter and
  // checked that every required one is given.
  class FilterStep final : public FilterRun {
   public:
    FilterStep(Renderer& r, const FilterCall& call) : r_(r), call_(call) {}

    // Evaluates the argument when the filter asks for it, and again on each request. An optional
    // argument may be null here, so the filter must ask `given(i)` first. Undefined values and
    // wrong kinds have their error recorded before false is returned.
    bool arg(std::size_t i, Held& out) override {
      const Expr& e = *call_.args[i];
      if (!r_.eval(e, out)) {
        return false;
      }
      if (out.undefined()) {
        return r_.fail_undefined(out, e.pos);
      }
      const FilterParam& param = call_.filter->params[i];
      if (!is_kind(*out.get(), param.kind)) {
        return r_.fail(call_.pos, "Filter `" + std::string(call_.name) + "` needs " +
                                      std::string(kind_phrase(param.kind)) + " for `" +
                                      std::string(param.name) + "`, got " +
                                      std::string(kind_name(*out.get())));
      }
      return true;
    }
    bool given(std::size_t i) const override { return call_.args[i] != nullptr; }
    bool fail(std::string message) override { return r_.fail(call_.pos, std::move(message)); }
    // False means that the error is already recorded, so the filter only has to return false
    // itself.
    bool fits(std::size_t size) override { return r_.check_size(call_.pos, size); }

   private:
    Renderer& r_;
    const FilterCall& call_;
  };

  bool eval_node(const Expr&, const FilterExpr& x, Held& out) {
    // `out` is both the input and the result of each filter in turn: the input is evaluated into
    // it and every filter replaces or changes it in place.
    if (!eval(*x.input, out)) {
      return false;
    }
    for (const FilterCall& call : x.filters) {
      const Filter& f = *call.filter;
      // Tested before the kind, since an undefined Held has no value to inspect. A filter that
      // takes undefined gets it without a kind check.
      if (out.undefined()) {
        if (!f.takes_undefined) {
          return fail_undefined(out, call.pos);
        }
      } else if (!is_kind(*out.get(), f.input)) {
        return fail(call.pos, "Filter `" + std::string(call.name) + "` needs " +
                                  std::string(kind_phrase(f.input)) + ", got " +
                                  std::string(kind_name(*out.get())));
      }
      FilterStep step(*this, call);
      if (!f.apply(step, out)) {
        return false;
      }
    }
    return true;
  }

  // Calls
  // ------------------------------------------------------------------------------------------

  bool eval_node(const Expr& e, const CallExpr& x, Held& out) {
    // A linked macro comes before a function of the same name. A name with a library prefix can
    // only be a macro, so it never falls through to the function table.
    if (x.macro != nullptr) {
      return call_macro(e, x, out);
    }
    if (!x.library.empty()) {
      return fail(e.pos,
                  "Macro `" + std::string(x.library) + "." + std::string(x.name) + "` not found");
    }
    const auto fn = functions_.find(x.name);
    if (fn == functions_.end()) {
      return fail(e.pos, "Function `" + std::string(x.name) + "` not found");
    }
    // Sized once so that pointers into the held values stay put.
    std::vector<Held> values(x.args.size());
    std::vector<CallArgs::Arg> args;
    args.reserve(x.args.size());
    for (std::size_t i = 0; i < x.args.size(); ++i) {
      if (!eval(*x.args[i].value, values[i])) {
        return false;
      }
      if (values[i].undefined()) {
        return fail_undefined(values[i], e.pos);
      }
      args.emplace_back(x.args[i].name, values[i].get());
    }
    tl::expected<Value, std::string> result;
    try {
      // `args` holds pointers into `values`, so both must live until the function has returned. An
      // exception derived from std::exception is treated like an error the function returns.
      result = fn->second(CallArgs(args));
    } catch (const std::exception& ex) {
      result = tl::make_unexpected(std::string(ex.what()));
    }
    if (!result) {
      // Uses `fail_message` because the template's name belongs in the middle here, before the
      // function's own reason, and not at the end.
      fail_message(e.pos, "Function `" + std::string(x.name) + "` failed in template '" +
                              current_->name + "': " + result.error());
      error_.function = std::string(x.name);
      // An owned argument dies with `values` when this method returns, so its address is not
      // recorded.
      if (!values.empty() && !values[0].owned()) {
        error_.subject = values[0].get();
      }
      return false;
    }
    if (!check_value(e.pos, *result)) {
      return false;
    }
    out.own(std::move(*result));
    return true;
  }

  bool call_macro(const Expr& e, const CallExpr& x, Held& out) {
    const MacroDef& m = *x.macro;
    const std::string shown = x.library.empty()
                                  ? std::string(x.name)
                                  : std::string(x.library) + "." + std::string(x.name);
    // One slot per parameter, in declaration order, whatever order the call used. `given` tells an
    // argument that was passed from a slot that is still empty.
    std::vector<Held> values(m.params.size());
    std::vector<bool> given(m.params.size(), false);
    for (const NamedArg& a : x.args) {
      std::size_t i = 0;
      while (i < m.params.size() && m.params[i].name != a.name) {
        ++i;
      }
      if (i == m.params.size()) {
        return fail(a.value->pos,
                    "Macro `" + shown + "` has no parameter `" + std::string(a.name) + "`");
      }
      // Arguments are evaluated in the caller's scope, before the macro's frame exists.
      if (!eval(*a.value, values[i])) {
        return false;
      }
      if (values[i].undefined()) {
        return fail_undefined(values[i], a.value->pos);
      }
      given[i] = true;
    }
    // From here to the pop there is no early return: failures go through `ok`, so that the frame
    // and `current_` are restored.
    scopes_.push(Frame::Kind::Macro);
    const Template* saved_current = std::exchange(current_, m.owner);
    bool ok = true;
    for (std::size_t i = 0; ok && i < m.params.size(); ++i) {
      if (!given[i] && m.params[i].default_value) {
        // Defaults are evaluated inside the macro's frame after the earlier parameters are bound.
        // With parameters `a` and `b = a`, a call that gives only `a` passes its value to both.
        ok = eval(*m.params[i].default_value, values[i]);
        if (ok && values[i].undefined()) {
          ok = fail_undefined(values[i], m.pos);
        }
      }
      if (ok) {
        // A parameter without argument or default is bound as undefined, so that it does not fall
        // through to a context variable of the same name. A default may view an earlier
        // parameter, which bind() copies before the frame can grow.
        scopes_.bind(m.params[i].name, std::move(values[i]));
      }
    }
    std::string text;
    if (ok) {
      Nest nest(*this);
      ok = nest.ok(e.pos);
      if (ok) {
        // The body writes to `text` instead of the page. The start drops to 0 with it, because
        // `text` is empty and the old offset belongs to the other string.
        std::string* saved_out = std::exchange(out_, &text);
        const std::size_t saved_start = std::exchange(out_start_, 0);
        ok = render_body(m.body) != Flow::Fail;
        out_ = saved_out;
        out_start_ = saved_start;
      }
    }
    current_ = saved_current;
    scopes_.pop();
    // The body is checked only before each statement, so the text of its last statement is
    // measured here.
    if (!ok || !check_size(e.pos, text.size())) {
      return false;
    }
    // A macro's output is already written under the render's escaping, so it is not escaped again.
    out.own(Value(std::move(text)));
    out.set_safe(true);
    return true;
  }

  const FunctionTable& functions_;
  const RenderLimits limits_;
  const Context& ctx_;
  const Escaping escape_;
  // A pointer rather than a reference, because a macro call redirects it to its own string for a
  // while.
  std::string* out_;
  std::size_t out_start_;  // what `out_` held before this render or macro call began
  const bool limited_;
  const std::uint32_t path_slots_;
  std::vector<const Value*> path_cache_;  // by PathExpr::cache_slot; made at the first use
  const Template* current_ = nullptr;     // the template whose code runs, named in errors
  const Template* entry_ = nullptr;       // the template rendered, whose blocks apply
  Scopes scopes_;
  int nesting_ = 0;
  // Not reset by includes or macro calls, so all of them draw on one budget for the render.
  std::uint64_t steps_ = 0;
  bool failed_ = false;
  Error error_;
};

}  // namespace

// Appends to `out` and does not roll back: after an error, `out` still holds the text written up
// to that point. What the request refers to has to stay alive and unchanged during the call.
tl::expected<void, Error> render_template(const RenderRequest& request, std::string& out) {
  Renderer r(request, out);
  if (!r.run(request.entry)) {
    return tl::make_unexpected(r.take_error());
  }
  return {};
}

}  // namespace tmpl
