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

/// What the entry `name` of the directory `dir_fd` is, its links not followed: Directory,
/// Regular, Symlink or Other; an error when it cannot be asked (ENOENT: nothing there).
[[nodiscard]] tl::expected<EntryType, OsError> entry_type(int dir_fd, std::string_view name);

/// The entries of the open directory `dir_fd` ("." and ".." left out) in byte order of their
/// names, each with its own type (links are not followed). The descriptor stays open.
[[nodiscard]] tl::expected<std::vector<DirEntry>, OsError> list_directory(int dir_fd);

/// Removes the entry `name` of `dir_fd` if it is a regular file. A directory fails with EISDIR,
/// and a symbolic link or any other kind of file with InvalidInput; neither is touched.
[[nodiscard]] tl::expected<void, OsError> remove_regular_file(int dir_fd, std::string_view name);

}  // namespace util
