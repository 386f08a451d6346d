// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string_view>

namespace util {

/// A relative path split at its last slash.
struct PathParts {
  std::string_view directory;  ///< before the last slash; "" for a path without one
  std::string_view name;       ///< after the last slash; the whole path without one
};

/// `path` split at its last slash ("a/b/c.html" gives "a/b" and "c.html"); the parts point into
/// `path`.
inline PathParts split_path(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) {
    return PathParts{{}, path};
  }
  return PathParts{path.substr(0, slash), path.substr(slash + 1)};
}

}  // namespace util
