// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Pieces shared by util's units that call the operating system; not for use outside util.

#include <unistd.h>

#include <cerrno>
#include <tl/expected.hpp>
#include <utility>

#include "util/os_error.h"

namespace util::detail {

/// Owns a file descriptor: closes it on every path out of a scope.
class Fd {
 public:
  explicit Fd(int fd) noexcept : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) {
      reset();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  ~Fd() { reset(); }

  int get() const noexcept { return fd_; }
  bool valid() const noexcept { return fd_ >= 0; }
  /// Gives the descriptor up without closing it.
  [[nodiscard]] int release() noexcept { return std::exchange(fd_, -1); }
  /// Closes now and reports the result, errno set on failure: close can be the first call to
  /// report a failed write (network file systems report write-back errors there).
  int release_and_close() noexcept { return ::close(std::exchange(fd_, -1)); }

 private:
  void reset() noexcept {
    if (fd_ >= 0) {
      ::close(fd_);
      fd_ = -1;
    }
  }

  int fd_;
};

/// The error for the current errno, ready to return.
inline tl::unexpected<OsError> last_error() {
  return tl::make_unexpected(OsError::from_errno(errno));
}

}  // namespace util::detail
