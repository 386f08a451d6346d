// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Files and directories for tests: temporary directories, whole files and trees of files.

#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace test_support {

/// A fresh directory under the system's temporary directory, removed with everything below it
/// when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  /// The path of `relative` below the directory.
  std::string operator/(std::string_view relative) const;
  /// Writes `bytes` to `relative` below the directory, making its parents.
  void write(const std::string& relative, std::string_view bytes) const;
  /// Writes each (relative path, bytes) pair.
  void write_all(const std::map<std::string, std::string>& files) const;

 private:
  std::string path_;
};

/// Writes `bytes` to `path`, making its directory first; throws when it cannot.
void write_file(const std::string& path, std::string_view bytes);

/// Writes each (path relative to `root`, bytes) pair below `root`.
void write_tree(const std::string& root, const std::map<std::string, std::string>& files);

/// The whole file at `path`, or "" when it cannot be read.
std::string read_file(const std::string& path);

/// Every regular file below `root` (following links) with its bytes, by path relative to `root`.
std::map<std::string, std::string> read_tree(const std::string& root);

/// Every entry below `root`, in every directory, whose name begins with a dot, by path relative to
/// `root`: what a write cut short leaves behind (no file of a site has such a name).
std::vector<std::string> hidden_entries(const std::string& root);

/// The lines of `text`, without their line feeds; a last line without one counts too.
std::vector<std::string> lines_of(const std::string& text);

/// How many times `needle` occurs in `text`, without overlaps.
std::size_t count_of(std::string_view text, std::string_view needle);

}  // namespace test_support
