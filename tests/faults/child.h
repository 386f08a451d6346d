#pragma once

// Running the drovik2 binary under faults: a file-size limit, a kill part-way through.

#include <sys/resource.h>
#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

#include "support/files.h"

namespace faults {

/// How a child process ended: its exit status (128 + the signal when killed) and both streams.
struct Finished {
  int status = -1;
  std::string out;
  std::string err;
  bool killed() const { return status > 128; }
  bool timed_out = false;  ///< killed because it ran too long
};

/// A child process with no input and both streams on pipes (which no file-size limit touches).
class Child {
 public:
  /// Starts `argv` (argv[0] a path). With `max_file_size` > 0 the child may write no file larger
  /// than that (RLIMIT_FSIZE, with SIGXFSZ ignored so that write fails with EFBIG).
  Child(const std::vector<std::string>& argv, rlim_t max_file_size = 0);
  ~Child();
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  /// Sends `signal` to the child.
  void kill(int signal);
  /// Reads both streams to their end and reaps the child; one still running after `timeout` is
  /// killed (and its status tells so).
  Finished wait(std::chrono::seconds timeout = std::chrono::seconds(120));

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  int err_ = -1;
};

/// Runs `argv` to its end, or kills it after two minutes: a hang is a failure like any other.
Finished run(const std::vector<std::string>& argv, rlim_t max_file_size = 0);

using test_support::lines_of;

}  // namespace faults
