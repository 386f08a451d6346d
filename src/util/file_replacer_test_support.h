// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What the tests of the file replacer share: the ways to ask for a write, the replacer's
// configurations, and a fixture over an empty directory.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>

#include "support/dir_fixture.h"
#include "util/file_replacer.h"

namespace util::replacer_test {

/// The documented name of a replacer's temporary file in this process.
inline std::string hidden_name(unsigned writer, unsigned n) {
  return ".drovik2-" + std::to_string(::getpid()) + "-" + std::to_string(writer) + "-" +
         std::to_string(n) + ".tmp";
}

/// The ways a caller asks for a write.
enum class Call { Replace, ToldMissing, ToldDiffers, Staged };

/// Writes `bytes` to `path` through `replacer` the way `how` says.
inline tl::expected<Replaced, OsError> call(FileReplacer& replacer, Call how,
                                            const std::string& path, std::string_view bytes) {
  switch (how) {
    case Call::Replace:
      return replacer.replace(path, bytes);
    case Call::ToldMissing:
      return replacer.replace(path, bytes, OnDisk::Missing);
    case Call::ToldDiffers:
      return replacer.replace(path, bytes, OnDisk::Differs);
    case Call::Staged:
      break;
  }
  // Staged by one replacer, committed once that replacer is gone: the staged file needs nothing
  // of it.
  auto staged = FileReplacer(replacer).stage(path, bytes, compare_file(path, bytes));
  if (!staged) {
    return tl::make_unexpected(std::move(staged.error()));
  }
  return commit(std::move(*staged));
}

/// A replacer's options; writer 3 unless a test needs another.
inline ReplacerOptions options(WriteMode mode, Platform platform = {}, unsigned writer = 3) {
  return ReplacerOptions{.mode = mode, .writer = writer, .platform = platform};
}

/// Platforms without unnamed files, and without /proc to link one by.
inline const Platform kNoTmpfile{.tmpfile_error = EOPNOTSUPP};
inline const Platform kNoProc{.proc_fd = false};

struct ReplacerConfig {
  const char* name;
  ReplacerOptions options;
};

/// The replacer's configurations, for the tests that hold for every road.
inline const ReplacerConfig kConfigs[] = {
    {"auto", options(WriteMode::Auto)},
    {"unnamed file", options(WriteMode::UnnamedFile)},
    {"hidden file", options(WriteMode::HiddenFile)},
    {"auto without O_TMPFILE", options(WriteMode::Auto, kNoTmpfile)},
    {"unnamed file without /proc", options(WriteMode::UnnamedFile, kNoProc)},
};
inline constexpr Call kCalls[] = {Call::Replace, Call::Staged};

/// The fixture of the replacer's tests: an empty directory of their own.
class Replacer : public test_support::TempDirTest {
 protected:
  /// Empties the directory, for the next case of a table.
  void clear() const {
    for (const auto& name : entries()) {
      std::filesystem::remove_all(path(name));
    }
  }
};

}  // namespace util::replacer_test
