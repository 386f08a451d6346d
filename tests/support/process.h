#pragma once

#include <string>
#include <vector>

namespace test_support {

/// What a finished child process left: its exit status (128 + signal when killed) and both streams.
struct RunResult {
  int status = -1;
  std::string out;
  std::string err;
};

/// Runs `argv[0]` (a path) with the arguments and no input; waits for it.
RunResult run_process(const std::vector<std::string>& argv);

}  // namespace test_support
