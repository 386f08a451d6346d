#pragma once

// Test helpers shared by util's tests: a fresh directory per test, and a child process to run
// code under limits or signals that must not reach the test itself.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

#include "support/files.h"

namespace util::testing {

/// A fixture with an empty directory of its own (the tests' one temporary directory), removed
/// after the test.
class TempDir : public ::testing::Test {
 protected:

  std::string path(const std::string& rel) const { return dir_ + "/" + rel; }
  void write(const std::string& rel, const std::string& bytes) const {
    std::ofstream(path(rel), std::ios::binary | std::ios::trunc) << bytes;
  }
  static std::string slurp(const std::string& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  /// The names in the directory `rel` (the test's own by default), sorted.
  std::vector<std::string> entries(const std::string& rel = "") const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(rel.empty() ? dir_ : path(rel))) {
      names.push_back(e.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }
  static mode_t current_umask() {
    const mode_t m = ::umask(0);
    ::umask(m);
    return m;
  }

  test_support::TempDir holder_;
  std::string dir_ = holder_.path();
};

/// Runs `body` in a child process and returns its exit status (100 + the signal if one ended it),
/// so process limits and signals stay there.
template <class F>
int in_child(F body) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::_exit(body());
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
}

/// A stand-in for read(2), for the readers' seams: each case sets how the next calls behave.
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

}  // namespace util::testing
