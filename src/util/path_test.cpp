// SPDX-License-Identifier: GPL-3.0-or-later
#include "util/path.h"

#include <gtest/gtest.h>

#include <string>

namespace util {
namespace {

// Runs split_path over a table of paths with no slash, one slash, several slashes, a trailing
// slash and no text.
TEST(SplitPath, TakesTheNameAfterTheLastSlash) {
  const struct {
    std::string_view path;
    std::string_view directory;
    std::string_view name;
  } cases[] = {
      {"index.html", "", "index.html"},
      {"serie/a.html", "serie", "a.html"},
      {"img/podcast/x.jpg", "img/podcast", "x.jpg"},
      {"search", "", "search"},
      {"a/", "a", ""},
      {"", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.path));
    // For "a/" the slash is at 1, so the name is substr(2), empty because a start equal to the
    // size is allowed.
    const PathParts parts = split_path(c.path);
    EXPECT_EQ(parts.directory, c.directory);
    EXPECT_EQ(parts.name, c.name);
  }
}

}  // namespace
}  // namespace util
