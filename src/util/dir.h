// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>
#include <tl/expected.hpp>
#include <vector>

#include "util/fs.h"
#include "util/os_error.h"

namespace util {

/// An open directory. What lies in it is reached through its descriptor (openat, mkdirat,
/// unlinkat...), one name at a time, so no lookup below it ever follows a symbolic link, and a
/// directory renamed or replaced meanwhile is not met under its old name.
class Dir {
 public:
  /// No directory.
  Dir() = default;
  Dir(Dir&& other) noexcept;
  Dir& operator=(Dir&& other) noexcept;
  Dir(const Dir&) = delete;
  Dir& operator=(const Dir&) = delete;
  ~Dir();

  /// Opens the directory `path`, following the symbolic links in it: a name a user gave.
  [[nodiscard]] static tl::expected<Dir, OsError> open(const std::string& path);
  /// Opens the entry `name` of this directory (one path element), only if it is a directory and
  /// not a symbolic link: a link or any other file fails with ENOTDIR.
  [[nodiscard]] tl::expected<Dir, OsError> open_below(std::string_view name) const;
  /// Makes the directory `name` here (mode 0777 less the umask) unless one is there already, then
  /// opens it as open_below does.
  [[nodiscard]] tl::expected<Dir, OsError> make_below(std::string_view name) const;

  bool valid() const noexcept { return fd_ >= 0; }
  int fd() const noexcept { return fd_; }

 private:
  explicit Dir(int fd) noexcept : fd_(fd) {}
  int fd_ = -1;
};

/// The name of the user `uid` as the system's user database has it, or the number in decimal.
[[nodiscard]] std::string user_name(uid_t uid);

/// The owner of the open file or directory `fd`, when it can be asked.
[[nodiscard]] std::optional<uid_t> owner_of(int fd);

}  // namespace util
