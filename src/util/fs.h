#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tl/expected.hpp>

#include "util/text.h"

namespace util {

/// An operating-system error (errno with its kind and text), or a custom error of a given kind.
struct OsError {
  int code = 0;  ///< errno; 0 for a custom error
  std::string
      kind;  ///< "NotFound", "PermissionDenied", "IsADirectory", ... ("Other" when unmapped)
  std::string message;  ///< strerror text, or the custom message
  bool custom = false;

  /// The error for `code`, with its kind and the system's text for it.
  static OsError from_errno(int code);
  /// An error that no system call produced, e.g. kind "InvalidData" for text that is not UTF-8.
  static OsError make_custom(std::string kind, std::string message);

  /// "No such file or directory (os error 2)"; for a custom error the message alone.
  std::string to_string() const;
  /// Os { code: 2, kind: NotFound, message: "No such file or directory" }, or
  /// Custom { kind: InvalidData, error: "stream did not contain valid UTF-8" }.
  std::string diagnostic() const;

  friend bool operator==(const OsError&, const OsError&) = default;
};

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
/// A directory fails with EISDIR; a pipe, device or socket fails without being read.
[[nodiscard]] tl::expected<FileContents, OsError> read_file_with_times(const std::string& path);

/// Reads the whole regular file at `path`, as read_file_with_times.
[[nodiscard]] tl::expected<std::string, OsError> read_file(const std::string& path);

/// The size in bytes of the regular file at `path` (symbolic links followed), asked of the file
/// system without opening the file; no value when there is no such file or it cannot be asked.
std::optional<std::uint64_t> regular_file_size(const std::string& path);

/// Creates the directory `path` and its missing parents (mode 0777 less the umask); a directory
/// that exists already is fine, any other existing file is an error.
[[nodiscard]] tl::expected<void, OsError> make_dirs(const std::string& path);

/// Replaces the file at `path` by `bytes` atomically: a reader sees the old file or the new one,
/// never a part. The new file gets mode 0666 less the umask. On failure the target is unchanged
/// and no temporary file is left behind. A new page is written as an unnamed file given its name
/// once complete; an existing one is replaced by a hidden file renamed over it (only a killed
/// process can leave such a ".drovik2-PID-N.tmp" file behind).
[[nodiscard]] tl::expected<void, OsError> replace_file(const std::string& path,
                                                       std::string_view bytes);

namespace detail {
/// `replace_file`'s way where the file system has no unnamed files: the bytes go to a hidden
/// temporary file beside the target, renamed over it once complete. Public for tests.
[[nodiscard]] tl::expected<void, OsError> replace_file_by_rename(const std::string& path,
                                                                 std::string_view bytes);
}  // namespace detail

}  // namespace util
