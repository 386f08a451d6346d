// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>

namespace util {

/// What went wrong, independent of the platform's error numbers. Each kind's name (kind_name) is
/// the word the diagnostic form prints.
enum class ErrorKind : std::uint8_t {
  NotFound,
  PermissionDenied,
  IsADirectory,
  NotADirectory,
  AlreadyExists,
  InvalidInput,
  InvalidData,
  StorageFull,
  FileTooLarge,
  FilesystemQuotaExceeded,
  ReadOnlyFilesystem,
  FilesystemLoop,
  InvalidFilename,
  DirectoryNotEmpty,
  CrossesDevices,
  TooManyLinks,
  ResourceBusy,
  ExecutableFileBusy,
  StaleNetworkFileHandle,
  NotSeekable,
  Interrupted,
  WouldBlock,
  OutOfMemory,
  Unsupported,
  BrokenPipe,
  TimedOut,
  ArgumentListTooLong,
  Deadlock,
  ConnectionRefused,
  ConnectionReset,
  ConnectionAborted,
  NotConnected,
  AddrInUse,
  AddrNotAvailable,
  NetworkDown,
  NetworkUnreachable,
  HostUnreachable,
  Other,
};

/// The kind's name as diagnostics print it: "NotFound", "PermissionDenied", ...
[[nodiscard]] std::string_view kind_name(ErrorKind kind) noexcept;
/// The kind of errno `code`; Other for one without a kind of its own.
[[nodiscard]] ErrorKind kind_of_errno(int code) noexcept;
/// Writes kind_name(kind), so test failures show the name.
std::ostream& operator<<(std::ostream& out, ErrorKind kind);

/// An operating-system error (errno with its kind and text), or a custom error of a given kind.
struct OsError {
  int code = 0;  ///< errno; 0 for a custom error
  ErrorKind kind = ErrorKind::Other;
  std::string message;  ///< strerror text, or the custom message
  bool custom = false;

  /// The error for `code`, with its kind and the system's text for it.
  static OsError from_errno(int code);
  /// An error that no system call produced, e.g. InvalidData for text that is not UTF-8.
  static OsError make_custom(ErrorKind kind, std::string message);

  /// "No such file or directory (os error 2)"; for a custom error the message alone.
  std::string to_string() const;
  /// Os { code: 2, kind: NotFound, message: "No such file or directory" }, or
  /// Custom { kind: InvalidData, error: "stream did not contain valid UTF-8" }.
  std::string diagnostic() const;

  friend bool operator==(const OsError&, const OsError&) = default;
};

/// An operating-system error with the path it concerns.
struct PathError {
  OsError error;
  std::string path;

  friend bool operator==(const PathError&, const PathError&) = default;
};

}  // namespace util
