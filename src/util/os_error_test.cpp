// SPDX-License-Identifier: GPL-3.0-or-later
#include "util/os_error.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <set>
#include <sstream>
#include <string>

namespace util {
namespace {

// Takes one error from each factory and checks its fields before its two text forms, so a failure
// shows whether the data or the formatting is off.
TEST(OsError, TextAndDiagnosticForms) {
  const OsError missing = OsError::from_errno(ENOENT);
  // Written as the number, since 2 is what both texts below must show. The expected wording is the
  // system's own English text for ENOENT, so these checks depend on the platform and on the
  // message locale.
  EXPECT_EQ(missing.code, 2);
  EXPECT_EQ(missing.kind, ErrorKind::NotFound);
  EXPECT_FALSE(missing.custom);
  EXPECT_EQ(missing.to_string(), "No such file or directory (os error 2)");
  EXPECT_EQ(missing.diagnostic(),
            R"(Os { code: 2, kind: NotFound, message: "No such file or directory" })");

  const OsError utf8 =
      OsError::make_custom(ErrorKind::InvalidData, "stream did not contain valid UTF-8");
  // The default code shows in neither text form of a custom error, so it is checked here directly.
  EXPECT_EQ(utf8.code, 0);
  EXPECT_TRUE(utf8.custom);
  EXPECT_EQ(utf8.to_string(), "stream did not contain valid UTF-8");
  EXPECT_EQ(utf8.diagnostic(),
            R"(Custom { kind: InvalidData, error: "stream did not contain valid UTF-8" })");
}

// Every errno with a kind of its own, and the word its diagnostic prints: these words are part of
// the messages users read, so each one is pinned here.
TEST(OsError, KindOfEachErrnoAndItsName) {
  // The names are spelled out rather than taken from kind_name, so changing a word there fails the
  // test. InvalidData has no row because no errno maps to it. The last two rows pin the fallback
  // to Other.
  const struct {
    int code;
    ErrorKind kind;
    const char* name;
  } cases[] = {
      {ENOENT, ErrorKind::NotFound, "NotFound"},
      {EPERM, ErrorKind::PermissionDenied, "PermissionDenied"},
      {EACCES, ErrorKind::PermissionDenied, "PermissionDenied"},
      {EISDIR, ErrorKind::IsADirectory, "IsADirectory"},
      {ENOTDIR, ErrorKind::NotADirectory, "NotADirectory"},
      {EEXIST, ErrorKind::AlreadyExists, "AlreadyExists"},
      {EINVAL, ErrorKind::InvalidInput, "InvalidInput"},
      {ENOSPC, ErrorKind::StorageFull, "StorageFull"},
      {EFBIG, ErrorKind::FileTooLarge, "FileTooLarge"},
      {EDQUOT, ErrorKind::FilesystemQuotaExceeded, "FilesystemQuotaExceeded"},
      {EROFS, ErrorKind::ReadOnlyFilesystem, "ReadOnlyFilesystem"},
      {ELOOP, ErrorKind::FilesystemLoop, "FilesystemLoop"},
      {ENAMETOOLONG, ErrorKind::InvalidFilename, "InvalidFilename"},
      {ENOTEMPTY, ErrorKind::DirectoryNotEmpty, "DirectoryNotEmpty"},
      {EXDEV, ErrorKind::CrossesDevices, "CrossesDevices"},
      {EMLINK, ErrorKind::TooManyLinks, "TooManyLinks"},
      {EBUSY, ErrorKind::ResourceBusy, "ResourceBusy"},
      {ETXTBSY, ErrorKind::ExecutableFileBusy, "ExecutableFileBusy"},
      {ESTALE, ErrorKind::StaleNetworkFileHandle, "StaleNetworkFileHandle"},
      {ESPIPE, ErrorKind::NotSeekable, "NotSeekable"},
      {EINTR, ErrorKind::Interrupted, "Interrupted"},
      {EAGAIN, ErrorKind::WouldBlock, "WouldBlock"},
      {ENOMEM, ErrorKind::OutOfMemory, "OutOfMemory"},
      {ENOSYS, ErrorKind::Unsupported, "Unsupported"},
      {EPIPE, ErrorKind::BrokenPipe, "BrokenPipe"},
      {ETIMEDOUT, ErrorKind::TimedOut, "TimedOut"},
      {E2BIG, ErrorKind::ArgumentListTooLong, "ArgumentListTooLong"},
      {EDEADLK, ErrorKind::Deadlock, "Deadlock"},
      {ECONNREFUSED, ErrorKind::ConnectionRefused, "ConnectionRefused"},
      {ECONNRESET, ErrorKind::ConnectionReset, "ConnectionReset"},
      {ECONNABORTED, ErrorKind::ConnectionAborted, "ConnectionAborted"},
      {ENOTCONN, ErrorKind::NotConnected, "NotConnected"},
      {EADDRINUSE, ErrorKind::AddrInUse, "AddrInUse"},
      {EADDRNOTAVAIL, ErrorKind::AddrNotAvailable, "AddrNotAvailable"},
      {ENETDOWN, ErrorKind::NetworkDown, "NetworkDown"},
      {ENETUNREACH, ErrorKind::NetworkUnreachable, "NetworkUnreachable"},
      {EHOSTUNREACH, ErrorKind::HostUnreachable, "HostUnreachable"},
      {EPROTO, ErrorKind::Other, "Other"},
      {EIO, ErrorKind::Other, "Other"},
  };
  for (const auto& c : cases) {
    // Adds the row's name to any failure below. The EXPECT checks do not stop the loop, so one run
    // reports all the rows that are wrong.
    SCOPED_TRACE(c.name);
    const OsError e = OsError::from_errno(c.code);
    EXPECT_EQ(e.kind, c.kind);
    // A string_view compared with a C string compares characters, not addresses.
    EXPECT_EQ(kind_name(e.kind), c.name);
    // The separators on both sides make the whole word match: for ENOENT the search is for ",
    // kind: NotFound, ", which a longer word starting with NotFound would not satisfy. The
    // system's message text is left out of the check.
    EXPECT_NE(e.diagnostic().find(std::string(", kind: ") + c.name + ", "), std::string::npos)
        << e.diagnostic();
  }
}

// Visits the kinds by number, which relies on the enumerators running from 0 without gaps and on
// Other staying last. A kind added after Other would not be visited.
TEST(OsError, EveryKindHasItsOwnName) {
  std::set<std::string_view> names;
  for (int k = 0; k <= static_cast<int>(ErrorKind::Other); ++k) {
    const std::string_view name = kind_name(static_cast<ErrorKind>(k));
    EXPECT_FALSE(name.empty()) << k;
    // insert reports false in `second` for a name already present. A kind missing from kind_name's
    // switch would return "Other" and so collide when the loop reaches the real Other. The set may
    // hold views because the names are literals.
    EXPECT_TRUE(names.insert(name).second) << name << " names two kinds";
  }
  std::ostringstream out;
  // Goes through operator<< rather than kind_name, with the one kind that the errno table cannot
  // reach.
  out << ErrorKind::InvalidData;
  EXPECT_EQ(out.str(), "InvalidData");
}

}  // namespace
}  // namespace util
