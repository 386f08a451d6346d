// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A stand-in for read(2), for the seams of the readers under test.

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <fstream>
#include <string>

namespace test_support {

/// read(2) as each case sets the next calls to behave: cut short, interrupted, failing, or with
/// bytes appended to the file first.
struct FakeReads {
  static inline int calls = 0;
  static inline std::size_t portion = 0;      // at most this many bytes per call (0: as asked)
  static inline int short_calls = 0;          // only the first this many calls are cut to `portion`
  static inline int interrupt_call = -1;      // this call fails with EINTR
  static inline int fail_call = -1;           // this call fails with EIO
  static inline std::string append_at_first;  // bytes appended to the file before the first call
  static inline std::string file;

  static void reset(const std::string& path) {
    calls = 0;
    portion = 0;
    short_calls = 0;
    interrupt_call = -1;
    fail_call = -1;
    append_at_first.clear();
    file = path;
  }
  static ssize_t read(int fd, void* buf, std::size_t count) {
    const int call = calls++;
    if (call == 0 && !append_at_first.empty()) {
      std::ofstream(file, std::ios::binary | std::ios::app) << append_at_first;
    }
    if (call == interrupt_call) {
      errno = EINTR;
      return -1;
    }
    if (call == fail_call) {
      errno = EIO;
      return -1;
    }
    if (portion != 0 && call < short_calls) {
      count = std::min(count, portion);
    }
    return ::read(fd, buf, count);
  }
};

}  // namespace test_support
