// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>
#include <string>
#include <tl/expected.hpp>

#include "util/os_error.h"

namespace util {

/// An exclusive lock on a directory, held until the object is destroyed or the process ends
/// (however it ends: the kernel drops the lock with the last descriptor).
class DirectoryLock {
 public:
  DirectoryLock(DirectoryLock&& other) noexcept;
  DirectoryLock& operator=(DirectoryLock&& other) noexcept;
  DirectoryLock(const DirectoryLock&) = delete;
  DirectoryLock& operator=(const DirectoryLock&) = delete;
  ~DirectoryLock();

 private:
  friend tl::expected<DirectoryLock, OsError> lock_directory(const std::string& dir,
                                                             const std::function<void()>& on_wait);
  explicit DirectoryLock(int fd) noexcept : fd_(fd) {}

  int fd_;
};

/// Takes an exclusive flock on the directory `dir` itself: no lock file is made. When another
/// process holds it, calls `on_wait` once (if given), then waits until it is released.
/// Fails when `dir` cannot be opened as a directory or the file system refuses the lock.
[[nodiscard]] tl::expected<DirectoryLock, OsError> lock_directory(
    const std::string& dir, const std::function<void()>& on_wait = {});

}  // namespace util
