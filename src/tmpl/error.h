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

  /// The message, followed by " (line L, column C)" when the place is known.
  std::string to_string() const;
};

}  // namespace tmpl
