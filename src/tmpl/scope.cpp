// SPDX-License-Identifier: GPL-3.0-or-later
#include "tmpl/scope.h"

namespace tmpl {

// Keeps the frame stack in a vector that is never shrunk, with depth_ marking how many frames are
// open, so push() reuses closed slots and pop() empties a slot's bindings before the next frame
// takes it.
std::uint32_t Scopes::push(Frame::Kind kind) {
  if (depth_ == frames_.size()) {
    // Growing moves the frames, not their bindings: views into outer frames stay valid.
    frames_.emplace_back();
  }
  Frame& f = frames_[depth_];
  f.kind = kind;
  f.loop_index = 0;
  return static_cast<std::uint32_t>(depth_++);
}

void Scopes::pop() {
  assert(depth_ > 0);
  --depth_;
  frames_[depth_].bindings.clear();
}

void Scopes::next_iteration(std::int64_t index) {
  assert(depth_ > 0 && frames_[depth_ - 1].kind == Frame::Kind::Loop);
  Frame& f = frames_[depth_ - 1];
  f.bindings.clear();
  f.loop_index = index;
}

void Scopes::bind(std::string_view name, Held value) {
  assert(depth_ > 0);
  const auto top = static_cast<std::uint32_t>(depth_ - 1);
  if (!value.owned() && !value.undefined() && value.frame() == top) {
    // The copy is finished before a binding below is overwritten or push_back moves them, so its
    // source is still alive while it is read.
    value.replace(Value(*value.get()));
  }
  Frame& f = frames_[top];
  for (Binding& b : f.bindings) {
    if (same_name(b.name, name)) {
      b.value = std::move(value);
      return;
    }
  }
  f.bindings.push_back(Binding{name, std::move(value)});
}

}  // namespace tmpl
