// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/write_log.h"

#include <sys/inotify.h>
#include <unistd.h>

namespace test_support {

// Lists names that appear in watched directories by reading inotify events. The constructor sets
// the watches, so it must run before the writes it is to see, and a watch covers a directory's
// direct entries only. Each watch descriptor maps to a path prefix, which take() puts before the
// name in the event.
WriteLog::WriteLog(const std::string& root, const std::vector<std::string>& dirs)
    : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
  watch(root, "");
  for (const auto& dir : dirs) {
    watch(root + "/" + dir, dir + "/");
  }
}

WriteLog::~WriteLog() {
  if (fd_ >= 0) {
    ::close(fd_);
  }
}

std::vector<std::string> WriteLog::take() {
  std::vector<std::string> written;
  alignas(inotify_event) char buffer[64 * 1024];
  for (;;) {
    const ssize_t n = ::read(fd_, buffer, sizeof buffer);
    // The descriptor is non-blocking, so an empty queue makes read return -1 and ends the loop
    // instead of waiting.
    if (n <= 0) {
      break;
    }
    for (ssize_t pos = 0; pos < n;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + pos);
      if ((event->mask & (IN_MOVED_TO | IN_CREATE)) != 0 && event->len > 0 &&
          event->name[0] != '.') {
        written.push_back(prefixes_[event->wd] + event->name);
      }
      if ((event->mask & IN_Q_OVERFLOW) != 0) {
        ok_ = false;
      }
      // Records vary in length: `len` bytes of name, padding included, follow the fixed header.
      pos += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
  }
  return written;
}

void WriteLog::watch(const std::string& dir, const std::string& prefix) {
  const int wd = ::inotify_add_watch(fd_, dir.c_str(), IN_MOVED_TO | IN_CREATE);
  if (wd < 0) {
    ok_ = false;
    return;
  }
  prefixes_[wd] = prefix;
}

}  // namespace test_support
