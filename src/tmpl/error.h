// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <string>

namespace tmpl {

/// A registration or render error: the template it concerns, where in it (line 0 when unknown),
/// and a readable message that names the template.
struct Error {
  std::string template_name;
  std::size_t line = 0;
  std::size_t column = 0;
  std::string message;
  /// For a render error, the value of the context it is about, when the engine can tell: the map
  /// that lacks `missing_key`, or the first argument of the function `function` that failed. An
  /// address for the caller to compare with its own values, never to read through: it may point
  /// into a value the render made and dropped. Null when the lookup failed on a variable itself
  /// (`missing_key` then names it) or on a value the render made.
  const void* subject = nullptr;
  std::string missing_key{};
  std::string function{};

  /// The message, followed by " (line L, column C)" when the place is known.
  std::string to_string() const;
};

}  // namespace tmpl
