#pragma once

// Test support for the website layer: the shared file helpers, and a log of the files a build
// writes, in the order it writes them.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "support/files.h"

namespace site::testing {

using test_support::read_file;
using test_support::read_tree;
using test_support::TempDir;
using test_support::write_file;

/// How many times `needle` occurs in `text`.
inline std::size_t count_of(std::string_view text, std::string_view needle) {
  std::size_t n = 0;
  for (std::size_t pos = text.find(needle); pos != std::string_view::npos;
       pos = text.find(needle, pos + needle.size())) {
    ++n;
  }
  return n;
}

/// Watches existing directories and lists the files that appear there under their own name, in
/// the order the kernel saw it: each file of the site is given its name (linked or renamed into
/// place) only once it is complete, so this is the order of writing. Hidden temporary names are
/// not files of the site.
class WriteLog {
 public:
  /// `root` and each of its subdirectories `dirs` (relative, existing) are watched.
  WriteLog(const std::string& root, const std::vector<std::string>& dirs)
      : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    watch(root, "");
    for (const auto& dir : dirs) {
      watch(root + "/" + dir, dir + "/");
    }
  }
  ~WriteLog() {
    if (fd_ >= 0) {
      ::close(fd_);
    }
  }
  WriteLog(const WriteLog&) = delete;
  WriteLog& operator=(const WriteLog&) = delete;

  bool ok() const { return fd_ >= 0 && ok_; }

  /// The files written since the last call, as paths relative to the root.
  std::vector<std::string> take() {
    std::vector<std::string> written;
    alignas(inotify_event) char buffer[64 * 1024];
    for (;;) {
      const ssize_t n = ::read(fd_, buffer, sizeof buffer);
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
        pos += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
    return written;
  }

 private:
  void watch(const std::string& dir, const std::string& prefix) {
    const int wd = ::inotify_add_watch(fd_, dir.c_str(), IN_MOVED_TO | IN_CREATE);
    if (wd < 0) {
      ok_ = false;
      return;
    }
    prefixes_[wd] = prefix;
  }

  int fd_;
  bool ok_ = true;
  std::map<int, std::string> prefixes_;
};

}  // namespace site::testing
