// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Running a program for a test: no input, both streams captured, an optional file-size limit, and
// a time limit so that a hang fails the test instead of the whole suite. And running a part of
// the test itself in a child process.

#include <sys/resource.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace test_support {

/// How a child process ended: its exit status (128 + the signal when killed) and both streams.
struct RunResult {
  int status = -1;
  std::string out;
  std::string err;
  bool timed_out = false;  ///< killed because it ran too long
  bool killed() const { return status > 128; }
};

/// What a child runs under.
struct RunLimits {
  /// > 0: the child may write no file larger than this (RLIMIT_FSIZE, with SIGXFSZ ignored so
  /// that the write fails with EFBIG).
  rlim_t max_file_size = 0;
  /// A child still running after this long is killed, and its result tells so.
  std::chrono::seconds timeout = std::chrono::seconds(120);
  /// When set (and the test runs as root), the child runs as this user and group instead.
  std::optional<std::pair<uid_t, gid_t>> run_as = std::nullopt;
};

/// A running child process with no input and both streams on pipes, which no file-size limit
/// touches; a child not waited for is killed when the object goes.
class Child {
 public:
  /// Starts `argv` (argv[0] a path).
  explicit Child(const std::vector<std::string>& argv, RunLimits limits = {});
  ~Child();
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  pid_t pid() const { return pid_; }
  /// Sends `signal` to the child.
  void kill(int signal);
  /// Reads both streams to their end and reaps the child.
  RunResult wait();

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  int err_ = -1;
  std::chrono::seconds timeout_;
};

/// Runs `argv` to its end (or its time limit) and returns what it left.
RunResult run_process(const std::vector<std::string>& argv, RunLimits limits = {});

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

}  // namespace test_support
