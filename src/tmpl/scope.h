// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The values a render holds and the scopes it binds them in. A render keeps pointers into the
// context, the tree and its own frames rather than copies; the rules here keep those pointers
// valid:
// - a borrowed value records the frame whose own storage it points into (kNoFrame for the context,
//   the tree, or a loop's container, which outlive every frame that can see them);
// - bind() copies a value borrowed from the innermost frame's own storage, since replacing or
// adding
//   a binding there may move or destroy what it points to; views of outer frames stay borrowed,
//   because only the innermost frame changes while it exists;
// - a frame's bindings are dropped when it closes (include or macro return, loop end) and at each
//   loop iteration.

#include <cassert>
#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "tmpl/ast.h"
#include "tmpl/value.h"

namespace tmpl {

/// The frame of a borrowed value that points into no frame's own storage.
inline constexpr std::uint32_t kNoFrame = std::numeric_limits<std::uint32_t>::max();

/// The result of evaluating an expression: undefined (remembering the expression that failed), a
/// value borrowed from the context, the tree or a scope, or a value computed here and owned.
class Held {
 public:
  bool undefined() const { return state_ == State::Undefined; }
  bool owned() const { return state_ == State::Owned; }
  /// The value; null when undefined.
  const Value* get() const { return state_ == State::Owned ? &*own_ : ptr_; }
  /// The expression that did not resolve, when undefined (may be null).
  const Expr* undefined_expr() const { return undefined_expr_; }
  /// The frame whose own storage a borrowed value points into, or kNoFrame.
  std::uint32_t frame() const { return frame_; }
  /// Whether the value is written without escaping.
  bool safe() const { return safe_; }
  void set_safe(bool safe) { safe_ = safe; }

  /// Views `v`, which lives in the storage of `frame` (or kNoFrame), dropping any owned value.
  void borrow(const Value* v, std::uint32_t frame) {
    if (state_ == State::Owned) {
      own_.reset();
    }
    state_ = State::Borrowed;
    ptr_ = v;
    frame_ = frame;
  }
  /// Takes `v` as its own value.
  void own(Value v) {
    own_.emplace(std::move(v));
    state_ = State::Owned;
    ptr_ = nullptr;
    frame_ = kNoFrame;
  }
  /// Replaces the value by `v`, owned, keeping the safe mark: a filter's result.
  void replace(Value v) {
    const bool safe = safe_;
    own(std::move(v));
    safe_ = safe;
  }
  /// Moves the owned value out; only when owned().
  Value take() {
    assert(owned());
    return std::move(*own_);
  }
  /// Becomes undefined because `e` did not resolve.
  void undefine(const Expr* e) {
    if (state_ == State::Owned) {
      own_.reset();
    }
    state_ = State::Undefined;
    ptr_ = nullptr;
    undefined_expr_ = e;
    frame_ = kNoFrame;
  }

 private:
  enum class State : std::uint8_t { Undefined, Borrowed, Owned };
  const Value* ptr_ = nullptr;
  const Expr* undefined_expr_ = nullptr;
  // Most results are borrowed: an empty optional costs no json destructor call per result.
  std::optional<Value> own_;
  std::uint32_t frame_ = kNoFrame;
  State state_ = State::Undefined;
  bool safe_ = false;
};

/// A variable of a frame. The name is interned, so names compare by address.
struct Binding {
  std::string_view name;
  Held value;
};

/// One scope: a few bindings, for which a small vector beats a hash map.
struct Frame {
  enum class Kind : std::uint8_t { Top, Loop, Include, Macro };
  std::vector<Binding> bindings;
  Kind kind = Kind::Top;
  std::int64_t loop_index = 0;  // a loop's `loop.index`
};

/// What a name refers to in the scopes.
struct Lookup {
  enum class Kind : std::uint8_t { Unbound, Bound, Loop };
  Kind kind = Kind::Unbound;
  const Held* value = nullptr;     // Bound: the binding's value, which may be undefined
  std::uint32_t frame = kNoFrame;  // Bound: the frame a view of that value points into
  std::int64_t loop_index = 0;     // Loop: the innermost loop's `loop.index`
};

/// The frames of one render, innermost last. Frames are reused: their binding vectors keep their
/// capacity between includes, loops and macro calls.
class Scopes {
 public:
  /// Opens a frame of `kind` inside the open ones and returns its index.
  std::uint32_t push(Frame::Kind kind);
  /// Closes the innermost frame, dropping its bindings.
  void pop();
  /// Starts iteration `index` (from 1) of the innermost frame, a loop: the bindings of the last
  /// iteration are dropped.
  void next_iteration(std::int64_t index);
  /// Binds `name` in the innermost frame, replacing its binding there. A value borrowed from that
  /// frame's own storage is copied first.
  void bind(std::string_view name, Held value);

  /// Looks `name` up, innermost frame first. A macro frame ends the walk, so a macro sees its
  /// parameters and not its caller's variables. With `loop_root` (the name is `loop`), a loop
  /// frame reached before any binding of the name is the result.
  Lookup find(std::string_view name, bool loop_root) const {
    for (std::size_t i = depth_; i-- > 0;) {
      const Frame& f = frames_[i];
      for (const Binding& b : f.bindings) {
        if (same_name(b.name, name)) {
          return Lookup{Lookup::Kind::Bound, &b.value,
                        b.value.owned() ? static_cast<std::uint32_t>(i) : b.value.frame(), 0};
        }
      }
      if (loop_root && f.kind == Frame::Kind::Loop) {
        return Lookup{Lookup::Kind::Loop, nullptr, kNoFrame, f.loop_index};
      }
      if (f.kind == Frame::Kind::Macro) {
        break;
      }
    }
    return Lookup{};
  }

  /// How many frames are open.
  std::size_t depth() const { return depth_; }

 private:
  std::vector<Frame> frames_;
  std::size_t depth_ = 0;
};

}  // namespace tmpl
