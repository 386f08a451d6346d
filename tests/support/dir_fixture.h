// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A GoogleTest fixture for tests of code that works on files: an empty directory per test.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "support/files.h"

namespace test_support {

/// A fixture with an empty directory of its own, removed after the test; paths are relative to
/// it.
class TempDirTest : public ::testing::Test {
 protected:
  std::string path(const std::string& rel) const { return temp_ / rel; }
  /// Writes `bytes` to `rel`, making its parents.
  void write(const std::string& rel, std::string_view bytes) const { temp_.write(rel, bytes); }
  /// The names in the directory `rel` (the test's own by default), sorted.
  std::vector<std::string> entries(const std::string& rel = "") const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(rel.empty() ? dir_ : path(rel))) {
      names.push_back(e.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }
  static mode_t current_umask() {
    const mode_t m = ::umask(0);
    ::umask(m);
    return m;
  }

  TempDir temp_;
  std::string dir_ = temp_.path();
};

}  // namespace test_support
