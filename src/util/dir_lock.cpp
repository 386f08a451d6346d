// SPDX-License-Identifier: GPL-3.0-or-later
#include "util/dir_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "util/fd.h"

namespace util {

DirectoryLock::DirectoryLock(DirectoryLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

DirectoryLock& DirectoryLock::operator=(DirectoryLock&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) {
      ::close(fd_);
    }
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

DirectoryLock::~DirectoryLock() {
  if (fd_ >= 0) {
    ::close(fd_);  // releases the lock
  }
}

tl::expected<DirectoryLock, OsError> lock_directory(const std::string& dir,
                                                    const std::function<void()>& on_wait) {
  // A lock on the directory itself, not on a file in it: the site gets no extra file, and a lock
  // left by a killed process cannot exist, since the kernel drops it with the process.
  detail::Fd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd.valid()) {
    return detail::last_error();
  }
  bool waited = false;
  for (int how = LOCK_EX | LOCK_NB;;) {
    if (::flock(fd.get(), how) == 0) {
      break;
    }
    if (errno == EINTR) {
      continue;
    }
    if (errno != EWOULDBLOCK || waited) {
      return detail::last_error();
    }
    waited = true;
    if (on_wait) {
      on_wait();
    }
    how = LOCK_EX;
  }
  return DirectoryLock(fd.release());
}

}  // namespace util
