// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tl/expected.hpp>

#include "util/os_error.h"

namespace util {

/// What tells one version of a file from another without reading it: its device, inode, size and
/// modification time. A file rewritten in place keeps device and inode but changes the rest.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint64_t size = 0;
  std::int64_t modified_ns = 0;

  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

/// The identity of the regular file at `path` (symbolic links followed), asked of the file system
/// without opening it; no value when there is no such file or it cannot be asked.
std::optional<FileIdentity> regular_file_identity(const std::string& path);
/// The identity of the regular file `name` of the open directory `dir_fd`, a symbolic link not
/// followed; no value when there is no such file.
std::optional<FileIdentity> regular_file_identity_at(int dir_fd, const std::string& name);

/// A regular file opened for reading parts of it: a few bytes at the start and at the end of a
/// large file, without reading the rest.
class FileRange {
 public:
  /// Opens the regular file at `path` (symbolic links followed); a directory fails with EISDIR,
  /// any other kind of file with InvalidInput, unread.
  [[nodiscard]] static tl::expected<FileRange, OsError> open(const std::string& path);
  /// Opens the regular file `name` of the open directory `dir_fd`, never through a symbolic link.
  [[nodiscard]] static tl::expected<FileRange, OsError> open_at(int dir_fd,
                                                                const std::string& name);
  /// Opens as `open` does, but only a file that lies below the directory `root`, links followed;
  /// one outside it fails unread, as util::check_beneath says (`label` names the root).
  [[nodiscard]] static tl::expected<FileRange, OsError> open_beneath(const std::string& root,
                                                                     const std::string& path,
                                                                     std::string_view label);
  FileRange(FileRange&& other) noexcept;
  FileRange& operator=(FileRange&& other) noexcept;
  FileRange(const FileRange&) = delete;
  FileRange& operator=(const FileRange&) = delete;
  ~FileRange();

  /// The identity of the open file, taken when it was opened.
  const FileIdentity& identity() const { return identity_; }
  /// Up to `size` bytes from `offset`: fewer only at the end of the file.
  [[nodiscard]] tl::expected<std::string, OsError> read(std::uint64_t offset,
                                                        std::size_t size) const;

 private:
  FileRange(int fd, FileIdentity identity) : fd_(fd), identity_(identity) {}
  int fd_ = -1;
  FileIdentity identity_;
};

/// Reads the regular file `name` of the open directory `dir_fd`, never through a symbolic link;
/// a link, a directory or any other kind of file fails unread.
[[nodiscard]] tl::expected<std::string, OsError> read_regular_file_at(int dir_fd,
                                                                      std::string_view name);
/// As above, but only a file of at most `most` bytes: a larger one fails unread, and one that
/// grows while it is read fails too (EFBIG), so that no file is ever read past the bound.
[[nodiscard]] tl::expected<std::string, OsError> read_regular_file_at(int dir_fd,
                                                                      std::string_view name,
                                                                      std::uint64_t most);

/// Replaces the file at `path` with `bytes`: written whole under a hidden name beside it, then
/// renamed over it, so a reader sees the old version or the new one. The hidden file is removed
/// when a step fails.
[[nodiscard]] tl::expected<void, OsError> replace_file(const std::string& path,
                                                       std::string_view bytes);

}  // namespace util
