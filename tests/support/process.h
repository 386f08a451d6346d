#pragma once

#include <map>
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

/// A fresh directory under the system's temporary directory, removed with everything in it when
/// the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  /// Writes `bytes` to `relative` below the directory, creating the parents.
  void write(const std::string& relative, const std::string& bytes) const;
  /// Writes each (relative path, bytes) pair.
  void write_all(const std::map<std::string, std::string>& files) const;

 private:
  std::string path_;
};

/// The whole content of a file, or "" when it cannot be read.
std::string read_whole(const std::string& path);

}  // namespace test_support
