#include "support/process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "support/files.h"

extern char** environ;

namespace test_support {
namespace {

// Both streams go to files rather than pipes, so a child writing a lot to one stream never blocks
// on the other.
std::string temp_file_name(const char* tag) {
  std::string name = (std::filesystem::temp_directory_path() / "drovik2-run-XXXXXX").string() + tag;
  int fd = mkstemps(name.data(), static_cast<int>(std::string(tag).size()));
  if (fd < 0) {
    throw std::runtime_error("mkstemps failed");
  }
  close(fd);
  return name;
}

}  // namespace

RunResult run_process(const std::vector<std::string>& argv) {
  const std::string out_name = temp_file_name(".out");
  const std::string err_name = temp_file_name(".err");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out_name.c_str(), O_WRONLY | O_TRUNC, 0);
  posix_spawn_file_actions_addopen(&actions, 2, err_name.c_str(), O_WRONLY | O_TRUNC, 0);
  std::vector<char*> args;
  for (const auto& a : argv) {
    args.push_back(const_cast<char*>(a.c_str()));
  }
  args.push_back(nullptr);
  pid_t pid = 0;
  RunResult result;
  if (posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ) == 0) {
    int wstatus = 0;
    waitpid(pid, &wstatus, 0);
    result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
  }
  posix_spawn_file_actions_destroy(&actions);
  result.out = read_file(out_name);
  result.err = read_file(err_name);
  std::filesystem::remove(out_name);
  std::filesystem::remove(err_name);
  return result;
}

}  // namespace test_support
