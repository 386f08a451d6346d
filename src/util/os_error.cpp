// SPDX-License-Identifier: GPL-3.0-or-later
#include "util/os_error.h"

#include <cerrno>
#include <cstring>
#include <ostream>
#include <utility>

#include "util/text.h"

namespace util {
namespace {

// glibc gives the GNU strerror_r under _GNU_SOURCE (always on with g++) and the XSI one otherwise;
// the overloads accept whichever it is.
[[maybe_unused]] std::string strerror_result(int rc, const char* buf) {
  // The XSI form returns an int status and writes its text into `buf`, so `buf` is read only when
  // the status is 0. Any other status yields the fixed text instead of whatever the buffer holds.
  return rc == 0 ? std::string(buf) : std::string("Unknown error");
}
// The GNU form returns a pointer to the text, which may be a static string rather than the
// caller's buffer. That is why the buffer parameter is unnamed and only `text` is copied. A build
// calls just one of the two overloads, hence [[maybe_unused]] on both.
[[maybe_unused]] std::string strerror_result(const char* text, const char*) {
  return text;
}

// Overload resolution on the return type of strerror_r, int or char*, picks the matching
// strerror_result, so no preprocessor test is needed. The text is copied into a std::string before
// `buf` goes out of scope.
std::string error_text(int code) {
  char buf[256] = {};
  return strerror_result(strerror_r(code, buf, sizeof buf), buf);
}

}  // namespace

// The views point at string literals, so they stay valid for the whole run and nothing is
// allocated. The switch has no default, which lets a compiler that checks enum switches point out
// an enumerator added without a name.
std::string_view kind_name(ErrorKind kind) noexcept {
  switch (kind) {
    case ErrorKind::NotFound:
      return "NotFound";
    case ErrorKind::PermissionDenied:
      return "PermissionDenied";
    case ErrorKind::IsADirectory:
      return "IsADirectory";
    case ErrorKind::NotADirectory:
      return "NotADirectory";
    case ErrorKind::AlreadyExists:
      return "AlreadyExists";
    case ErrorKind::InvalidInput:
      return "InvalidInput";
    case ErrorKind::InvalidData:
      return "InvalidData";
    case ErrorKind::StorageFull:
      return "StorageFull";
    case ErrorKind::FileTooLarge:
      return "FileTooLarge";
    case ErrorKind::FilesystemQuotaExceeded:
      return "FilesystemQuotaExceeded";
    case ErrorKind::ReadOnlyFilesystem:
      return "ReadOnlyFilesystem";
    case ErrorKind::FilesystemLoop:
      return "FilesystemLoop";
    case ErrorKind::InvalidFilename:
      return "InvalidFilename";
    case ErrorKind::DirectoryNotEmpty:
      return "DirectoryNotEmpty";
    case ErrorKind::CrossesDevices:
      return "CrossesDevices";
    case ErrorKind::TooManyLinks:
      return "TooManyLinks";
    case ErrorKind::ResourceBusy:
      return "ResourceBusy";
    case ErrorKind::ExecutableFileBusy:
      return "ExecutableFileBusy";
    case ErrorKind::StaleNetworkFileHandle:
      return "StaleNetworkFileHandle";
    case ErrorKind::NotSeekable:
      return "NotSeekable";
    case ErrorKind::Interrupted:
      return "Interrupted";
    case ErrorKind::WouldBlock:
      return "WouldBlock";
    case ErrorKind::OutOfMemory:
      return "OutOfMemory";
    case ErrorKind::Unsupported:
      return "Unsupported";
    case ErrorKind::BrokenPipe:
      return "BrokenPipe";
    case ErrorKind::TimedOut:
      return "TimedOut";
    case ErrorKind::ArgumentListTooLong:
      return "ArgumentListTooLong";
    case ErrorKind::Deadlock:
      return "Deadlock";
    case ErrorKind::ConnectionRefused:
      return "ConnectionRefused";
    case ErrorKind::ConnectionReset:
      return "ConnectionReset";
    case ErrorKind::ConnectionAborted:
      return "ConnectionAborted";
    case ErrorKind::NotConnected:
      return "NotConnected";
    case ErrorKind::AddrInUse:
      return "AddrInUse";
    case ErrorKind::AddrNotAvailable:
      return "AddrNotAvailable";
    case ErrorKind::NetworkDown:
      return "NetworkDown";
    case ErrorKind::NetworkUnreachable:
      return "NetworkUnreachable";
    case ErrorKind::HostUnreachable:
      return "HostUnreachable";
    case ErrorKind::Other:
      return "Other";
  }
  // Reached only for a value that matches no case, such as an integer cast to ErrorKind beyond the
  // last enumerator.
  return "Other";
}

// Depends on its argument alone and does not read the global errno. No case yields InvalidData:
// that kind comes from callers of make_custom.
ErrorKind kind_of_errno(int code) noexcept {
  switch (code) {
    case ENOENT:
      return ErrorKind::NotFound;
    // Two codes share one kind here, so a caller that must tell them apart has to look at
    // OsError::code.
    case EPERM:
    case EACCES:
      return ErrorKind::PermissionDenied;
    case EISDIR:
      return ErrorKind::IsADirectory;
    case ENOTDIR:
      return ErrorKind::NotADirectory;
    case EEXIST:
      return ErrorKind::AlreadyExists;
    case EINVAL:
      return ErrorKind::InvalidInput;
    case ENOSPC:
      return ErrorKind::StorageFull;
    case EFBIG:
      return ErrorKind::FileTooLarge;
    case EDQUOT:
      return ErrorKind::FilesystemQuotaExceeded;
    case EROFS:
      return ErrorKind::ReadOnlyFilesystem;
    case ELOOP:
      return ErrorKind::FilesystemLoop;
    case ENAMETOOLONG:
      return ErrorKind::InvalidFilename;
    case ENOTEMPTY:
      return ErrorKind::DirectoryNotEmpty;
    case EXDEV:
      return ErrorKind::CrossesDevices;
    case EMLINK:
      return ErrorKind::TooManyLinks;
    case EBUSY:
      return ErrorKind::ResourceBusy;
    case ETXTBSY:
      return ErrorKind::ExecutableFileBusy;
    case ESTALE:
      return ErrorKind::StaleNetworkFileHandle;
    case ESPIPE:
      return ErrorKind::NotSeekable;
    case EINTR:
      return ErrorKind::Interrupted;
    // On Linux EWOULDBLOCK is the same number as EAGAIN, so this case covers both; a second label
    // for it would be a duplicate and would not compile.
    case EAGAIN:
      return ErrorKind::WouldBlock;
    case ENOMEM:
      return ErrorKind::OutOfMemory;
    case ENOSYS:
      return ErrorKind::Unsupported;
    case EPIPE:
      return ErrorKind::BrokenPipe;
    case ETIMEDOUT:
      return ErrorKind::TimedOut;
    case E2BIG:
      return ErrorKind::ArgumentListTooLong;
    case EDEADLK:
      return ErrorKind::Deadlock;
    case ECONNREFUSED:
      return ErrorKind::ConnectionRefused;
    case ECONNRESET:
      return ErrorKind::ConnectionReset;
    case ECONNABORTED:
      return ErrorKind::ConnectionAborted;
    case ENOTCONN:
      return ErrorKind::NotConnected;
    case EADDRINUSE:
      return ErrorKind::AddrInUse;
    case EADDRNOTAVAIL:
      return ErrorKind::AddrNotAvailable;
    case ENETDOWN:
      return ErrorKind::NetworkDown;
    case ENETUNREACH:
      return ErrorKind::NetworkUnreachable;
    case EHOSTUNREACH:
      return ErrorKind::HostUnreachable;
    // Codes without a case, EIO for instance, lose no detail: from_errno still stores the number
    // and the system's text beside Other.
    default:
      return ErrorKind::Other;
  }
}

std::ostream& operator<<(std::ostream& out, ErrorKind kind) {
  return out << kind_name(kind);
}

// The caller passes the code in, so it should save errno before any other call can overwrite it.
// `custom` keeps its default of false, which makes the text forms below print the number: ENOENT
// gives code 2, kind NotFound and the system's text.
OsError OsError::from_errno(int code) {
  OsError e;
  e.code = code;
  e.kind = kind_of_errno(code);
  e.message = error_text(code);
  return e;
}

// `code` stays at its default of 0, but `custom` is what marks the error as one without an errno.
// from_errno(0) also has code 0 and is still printed in the operating-system form.
OsError OsError::make_custom(ErrorKind kind, std::string message) {
  OsError e;
  e.kind = kind;
  e.message = std::move(message);
  e.custom = true;
  return e;
}

std::string OsError::to_string() const {
  if (custom) {
    return message;
  }
  return message + " (os error " + std::to_string(code) + ")";
}

std::string OsError::diagnostic() const {
  // Copied into a std::string because the concatenations below need one: operator+ does not
  // generally join a std::string and a std::string_view.
  const std::string kind_text(kind_name(kind));
  if (custom) {
    // debug_quoted adds the surrounding quotes and escapes quotes, backslashes and control
    // characters, so a message holding a line break still prints on one line: a"b comes out as
    // "a\"b".
    return "Custom { kind: " + kind_text + ", error: " + debug_quoted(message) + " }";
  }
  return "Os { code: " + std::to_string(code) + ", kind: " + kind_text +
         ", message: " + debug_quoted(message) + " }";
}

}  // namespace util
