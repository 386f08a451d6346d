// SPDX-License-Identifier: GPL-3.0-or-later
#include "tmpl/filters.h"

#include <utility>

#include "tmpl/escape.h"

namespace tmpl {

namespace {

// Holds the table of filters and the functions that carry them out. find_filter() picks a row by
// name, and the row's `apply` rewrites the Held value in place or returns false when the render
// fails. The functions fetch arguments by index, so those indexes must match the order of the
// parameter arrays. They read their input without testing its kind again, relying on the kinds
// declared in the table.
const std::string& string_of(const Held& h) {
  return h.get()->get_ref<const std::string&>();
}

// The escaper is a template argument, so each one yields a plain function whose address fits the
// table's `apply` pointer.
template <void (*Escape)(std::string_view, std::string&)>
bool apply_escape(FilterRun& run, Held& value) {
  const std::string& s = string_of(value);
  std::string r;
  // Leaves room for some growth without a reallocation: 80 bytes of input reserve 98.
  r.reserve(s.size() + s.size() / 8 + 8);
  Escape(s, r);
  if (!run.fits(r.size())) {
    return false;
  }
  // `s` refers into `value`, so it must not be read after this call.
  value.replace(Value(std::move(r)));
  return true;
}

// One pass from left to right that never searches inserted text again: "aaa" with `from` "aa" and
// `to` "b" gives "ba".
bool apply_replace(FilterRun& run, Held& value) {
  Held from_h;
  Held to_h;
  if (!run.arg(0, from_h) || !run.arg(1, to_h)) {
    return false;
  }
  const std::string& s = string_of(value);
  const std::string& from = string_of(from_h);
  const std::string& to = string_of(to_h);
  // find() matches an empty string wherever it starts, so `start` would never move and the loop
  // below would only stop at the size limit.
  if (from.empty()) {
    return true;  // nothing to find: the string stays as it is
  }
  std::string r;
  std::size_t start = 0;
  while (true) {
    const std::size_t hit = s.find(from, start);
    if (hit == std::string::npos) {
      break;
    }
    r.append(s, start, hit - start);
    r += to;
    start = hit + from.size();
    // Checked as it grows, so a short input with a long `to` cannot build a huge string first.
    if (!run.fits(r.size())) {
      return false;
    }
  }
  // The rest after the last match, or the whole string when there was none. It has not been
  // counted yet, hence the second size check.
  r.append(s, start, std::string::npos);
  if (!run.fits(r.size())) {
    return false;
  }
  value.replace(Value(std::move(r)));
  return true;
}

bool apply_safe(FilterRun&, Held& value) {
  value.set_safe(true);
  return true;
}

bool apply_get(FilterRun& run, Held& value) {
  Held key_h;
  if (!run.arg(0, key_h)) {
    return false;
  }
  const std::string& key = string_of(key_h);
  const auto& object = value.get()->get_ref<const Value::object_t&>();
  const auto it = object.find(key);
  if (it != object.end()) {
    // An owned map goes away when the value is overwritten, so the member is copied. A borrowed
    // map lives elsewhere, so pointing at its member is enough, with the same frame as the map.
    if (value.owned()) {
      Value picked = it->second;  // copied out before the map it lives in is dropped
      value.own(std::move(picked));
    } else {
      value.borrow(&it->second, value.frame());
    }
    // A `safe` mark on the map says nothing about its members, so it is not passed on.
    value.set_safe(false);
    return true;
  }
  // Reached only when the key is absent: a key that holds null yields null, and `default` is not
  // evaluated.
  if (!run.given(1)) {
    return run.fail("Filter `get` found no key `" + key + "` and has no `default`");
  }
  Held fallback;
  if (!run.arg(1, fallback)) {
    return false;
  }
  value = std::move(fallback);
  return true;
}

bool apply_default(FilterRun& run, Held& value) {
  // Only undefined and null are replaced; an empty string, 0 and false stay. Undefined is tested
  // first, so get() is called only on a defined value.
  if (!value.undefined() && !value.get()->is_null()) {
    return true;  // the argument is not evaluated
  }
  Held replacement;
  if (!run.arg(0, replacement)) {
    return false;
  }
  value = std::move(replacement);
  return true;
}

bool apply_int(FilterRun&, Held& value) {
  value.replace(Value(*to_int(*value.get())));
  return true;
}

constexpr FilterParam kReplaceParams[] = {{"from", ValueKind::String}, {"to", ValueKind::String}};
constexpr FilterParam kGetParams[] = {{"key", ValueKind::String},
                                      {"default", ValueKind::Any, false}};
constexpr FilterParam kDefaultParams[] = {{"value"}};

// The fourth column is `takes_undefined`, true for `default` alone because replacing a missing
// value is its purpose.
constexpr Filter kFilters[] = {
    {"escape", {}, ValueKind::String, false, apply_escape<escape_html>},
    {"escape_js", {}, ValueKind::String, false, apply_escape<escape_js>},
    {"escape_css", {}, ValueKind::String, false, apply_escape<escape_css>},
    {"escape_url", {}, ValueKind::String, false, apply_escape<escape_url>},
    {"escape_uri", {}, ValueKind::String, false, apply_escape<escape_uri>},
    {"escape_uri_path", {}, ValueKind::String, false, apply_escape<escape_uri_path>},
    {"replace", kReplaceParams, ValueKind::String, false, apply_replace},
    {"safe", {}, ValueKind::Any, false, apply_safe},
    {"get", kGetParams, ValueKind::Map, false, apply_get},
    {"default", kDefaultParams, ValueKind::Any, true, apply_default},
    {"int", {}, ValueKind::StringOrNumber, false, apply_int},
};

}  // namespace

bool is_kind(const Value& v, ValueKind kind) noexcept {
  switch (kind) {
    case ValueKind::Any:
      return true;
    case ValueKind::String:
      return v.is_string();
    case ValueKind::Map:
      return v.is_object();
    case ValueKind::StringOrNumber:
      return v.is_string() || v.is_number();
  }
  return false;
}

std::string_view kind_phrase(ValueKind kind) noexcept {
  switch (kind) {
    case ValueKind::Any:
      return "a value";
    case ValueKind::String:
      return "a string";
    case ValueKind::Map:
      return "a map";
    case ValueKind::StringOrNumber:
      return "a string or a number";
  }
  return "a value";
}

// The pointer leads into a constant table, so it stays valid for the whole program.
const Filter* find_filter(std::string_view name) noexcept {
  for (const Filter& f : kFilters) {
    if (f.name == name) {
      return &f;
    }
  }
  return nullptr;
}

}  // namespace tmpl
