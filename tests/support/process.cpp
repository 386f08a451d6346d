// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/process.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>

namespace test_support {
namespace {

// Runs a program with its output and error streams on pipes and collects both until it ends or its
// time runs out. The constructor forks and keeps the pid and the two read ends; wait() drains
// these, reaps the child and resets all three to -1. That value marks a closed stream or a reaped
// child, so a later kill() or destruction finds nothing left to do.
void close_fd(int& fd) {
  if (fd >= 0) {
    ::close(fd);
    fd = -1;
  }
}

}  // namespace

Child::Child(const std::vector<std::string>& argv, RunLimits limits) : timeout_(limits.timeout) {
  int out[2];
  int err[2];
  if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe2 failed");
  }
  // Everything the child needs is made before fork: a test process may have threads, and
  // between fork and exec only async-signal-safe calls are allowed.
  std::vector<char*> args;
  for (const auto& a : argv) {
    args.push_back(const_cast<char*>(a.c_str()));
  }
  args.push_back(nullptr);
  const rlimit size_limit{limits.max_file_size, limits.max_file_size};
  pid_ = ::fork();
  if (pid_ < 0) {
    throw std::runtime_error("fork failed");
  }
  if (pid_ == 0) {
    const int in = ::open("/dev/null", O_RDONLY);
    if (in < 0 || ::dup2(in, 0) < 0 || ::dup2(out[1], 1) < 0 || ::dup2(err[1], 2) < 0) {
      ::_exit(127);
    }
    // An ignored signal stays ignored across execv, so this setting reaches the program itself.
    if (limits.max_file_size > 0) {
      ::signal(SIGXFSZ, SIG_IGN);
      if (::setrlimit(RLIMIT_FSIZE, &size_limit) != 0) {
        ::_exit(127);
      }
    }
    // The user is changed last: once setuid has given up root, the groups could no longer be set.
    if (limits.run_as && (::setgroups(0, nullptr) != 0 || ::setgid(limits.run_as->second) != 0 ||
                          ::setuid(limits.run_as->first) != 0)) {
      ::_exit(127);
    }
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  ::close(out[1]);
  ::close(err[1]);
  out_ = out[0];
  err_ = err[0];
}

Child::~Child() {
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    (void)wait();
  }
}

void Child::kill(int signal) {
  if (pid_ > 0) {
    ::kill(pid_, signal);
  }
}

RunResult Child::wait() {
  RunResult done;
  // The time limit counts from this call, not from the start of the child.
  const auto deadline = std::chrono::steady_clock::now() + timeout_;
  // Both pipes are drained together, so a child that fills one never blocks on it.
  while (out_ >= 0 || err_ >= 0) {
    // poll skips an entry whose descriptor is -1 and leaves its revents 0, so a closed stream
    // needs no special case.
    pollfd fds[2] = {{out_, POLLIN, 0}, {err_, POLLIN, 0}};
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // Past the deadline the time left is raised to 0, because a negative timeout makes poll wait
    // without limit. That is wanted only after the kill, when just the end of the streams is
    // awaited.
    const int ready =
        ::poll(fds, 2, done.timed_out ? -1 : static_cast<int>(std::max<long>(left.count(), 0)));
    if (ready < 0) {
      if (errno == EINTR) {
        continue;
      }
      break;
    }
    if (ready == 0) {
      // Killed, its pipes close and the loop ends.
      done.timed_out = true;
      ::kill(pid_, SIGKILL);
      continue;
    }
    for (int i = 0; i < 2; ++i) {
      int& fd = i == 0 ? out_ : err_;
      std::string& text = i == 0 ? done.out : done.err;
      if (fd < 0 || fds[i].revents == 0) {
        continue;
      }
      char buffer[65536];
      const ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n > 0) {
        text.append(buffer, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        close_fd(fd);
      }
    }
  }
  close_fd(out_);
  close_fd(err_);
  int status = 0;
  if (pid_ > 0 && ::waitpid(pid_, &status, 0) == pid_) {
    // An exit with 3 gives 3; death by SIGKILL (9) gives 128 + 9 = 137.
    done.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  // The kernel may reuse a reaped pid, so forgetting it keeps kill() from signalling an unrelated
  // process.
  pid_ = -1;
  return done;
}

RunResult run_process(const std::vector<std::string>& argv, RunLimits limits) {
  Child child(argv, limits);
  return child.wait();
}

}  // namespace test_support
