// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <tl/expected.hpp>
#include <vector>

#include "util/os_error.h"

namespace util {

/// File times in whole seconds since 1970-01-01T00:00:00 UTC (negative before it); absent where
/// the file system does not report them.
struct FileTimes {
  std::optional<std::int64_t> modified;
  std::optional<std::int64_t> birth;
};

/// A whole file and the times of the file that was read.
struct FileContents {
  std::string bytes;
  FileTimes times;
};

/// Reads the whole regular file at `path` (symbolic links followed) with its modification and
/// birth times, taken from the same open file, so the times always belong to the bytes returned.
/// Short reads (network and FUSE file systems) are read on from; a file that grows meanwhile is
/// read to its end. A directory fails with EISDIR; a pipe, device or socket fails unread.
[[nodiscard]] tl::expected<FileContents, OsError> read_file_with_times(const std::string& path);

/// Reads the whole regular file at `path`, as read_file_with_times.
[[nodiscard]] tl::expected<std::string, OsError> read_file(const std::string& path);

/// The size in bytes of the regular file at `path` (symbolic links followed), asked of the file
/// system without opening the file; no value when there is no such file or it cannot be asked.
std::optional<std::uint64_t> regular_file_size(const std::string& path);

/// Creates the directory `path` and its missing parents (mode 0777 less the umask); a directory
/// that exists already is fine, any other existing file is an error.
[[nodiscard]] tl::expected<void, OsError> make_dirs(const std::string& path);

/// The type of a directory entry itself: a symbolic link is a Symlink, whatever it points to.
enum class EntryType : std::uint8_t { Regular, Directory, Symlink, Other };

struct DirEntry {
  std::string name;
  EntryType type = EntryType::Other;

  friend bool operator==(const DirEntry&, const DirEntry&) = default;
};

/// The entries of the directory `dir` ("." and ".." left out) in byte order of their names, each
/// with its own type (links are not followed).
[[nodiscard]] tl::expected<std::vector<DirEntry>, OsError> list_directory(const std::string& dir);
/// As above, of the open directory `dir_fd`, which stays open.
[[nodiscard]] tl::expected<std::vector<DirEntry>, OsError> list_directory(int dir_fd);

/// What the entry `name` of the directory `dir_fd` is, its links not followed; an error when it
/// cannot be asked (ENOENT: nothing there).
[[nodiscard]] tl::expected<EntryType, OsError> entry_type(int dir_fd, std::string_view name);

/// Removes the entry `name` of the directory `dir_fd` if it is a regular file. A directory fails
/// with EISDIR, and a symbolic link or any other kind of file with InvalidInput; neither is
/// touched.
[[nodiscard]] tl::expected<void, OsError> remove_regular_file(int dir_fd, std::string_view name);

namespace detail {
/// The read(2) that the readers call; tests pass one that returns short reads or fails.
using ReadFn = ssize_t (*)(int fd, void* buf, std::size_t count);

/// What may refuse a file once it is open, before any byte of it is read.
using OpenCheck = std::function<tl::expected<void, OsError>(int fd)>;

/// read_file_with_times, reading through `read`, after `check` (when given) accepted the open
/// descriptor.
[[nodiscard]] tl::expected<FileContents, OsError> read_file_with_times(
    const std::string& path, ReadFn read, const OpenCheck& check = nullptr);

/// read_file_with_times of the file open as `fd` (for reading; it stays open), through `read`.
[[nodiscard]] tl::expected<FileContents, OsError> read_open_file_with_times(int fd, ReadFn read);
}  // namespace detail

}  // namespace util
