// SPDX-License-Identifier: GPL-3.0-or-later
#include "tmpl/context.h"

#include <memory>

namespace tmpl {

// Keeps the variables of a render as a list of named entries, one per name, searched from the
// front; call arguments are searched the same way. The `value` of an entry is what find() returns:
// it points into `owned` after set(), and to the caller's object after set_ref(), which leaves
// `owned` null.
struct Context::Entry {
  std::string name;
  std::unique_ptr<Value> owned;  // on the heap, so find() results survive later set() calls
  const Value* value = nullptr;
};

Context::Context() = default;
Context::~Context() = default;
Context::Context(Context&&) noexcept = default;
Context& Context::operator=(Context&&) noexcept = default;

void Context::set(std::string name, Value value) {
  auto owned = std::make_unique<Value>(std::move(value));
  for (Entry& e : entries_) {
    if (e.name == name) {
      e.value = owned.get();
      e.owned = std::move(owned);
      return;
    }
  }
  // Taken before the move: the braces evaluate left to right, so `owned` is already null when the
  // third member is set.
  const Value* p = owned.get();
  entries_.push_back(Entry{std::move(name), std::move(owned), p});
}

void Context::set_ref(std::string name, const Value& value) {
  for (Entry& e : entries_) {
    if (e.name == name) {
      e.owned.reset();
      e.value = &value;
      return;
    }
  }
  entries_.push_back(Entry{std::move(name), nullptr, &value});
}

const Value* Context::find(std::string_view name) const noexcept {
  for (const Entry& e : entries_) {
    if (e.name == name) {
      return e.value;
    }
  }
  return nullptr;
}

const Value* CallArgs::find(std::string_view name) const noexcept {
  for (const auto& [n, v] : args_) {
    if (n == name) {
      return v;
    }
  }
  return nullptr;
}

}  // namespace tmpl
