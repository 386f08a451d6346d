// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/faults/small_disk.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <iostream>

namespace faults {
namespace {

// The child's status when it could not make its namespaces or its mount; the reason is on a pipe.
constexpr int kNoSmallDisk = 77;

std::string failed(const std::string& what) {
  return what + ": " + std::strerror(errno);
}

bool write_proc_file(const char* path, const std::string& text) {
  const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
  if (fd < 0) {
    return false;
  }
  const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  ::close(fd);
  return written;
}

// In the child: the namespaces and the mount, or why they cannot be had.
std::string enter_small_disk(const std::string& disk, const std::string& size, uid_t uid,
                             gid_t gid) {
  if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) == 0) {
    // The user stays itself inside, so what it makes on the disk and beside it is its own on
    // both sides. setgroups must be denied before an unprivileged process may map its group.
    if (!write_proc_file("/proc/self/uid_map",
                         std::to_string(uid) + " " + std::to_string(uid) + " 1\n") ||
        !write_proc_file("/proc/self/setgroups", "deny") ||
        !write_proc_file("/proc/self/gid_map",
                         std::to_string(gid) + " " + std::to_string(gid) + " 1\n")) {
      return failed("cannot map the user into its new user namespace");
    }
  } else {
    // ENOSPC is the kernel's word for a limit of user namespaces reached (user.max_user_namespaces
    // is 0 where they are turned off); EPERM, a sandbox or a policy that forbids them.
    const std::string why =
        errno == ENOSPC ? failed("no user namespace here (user.max_user_namespaces reached)")
                        : failed("no user and mount namespace here");
    if (::geteuid() != 0 || ::unshare(CLONE_NEWNS) != 0) {
      return why;
    }
  }
  // Nothing mounted here may reach the mount namespace the child came from.
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    return failed("cannot make the new mount namespace private");
  }
  std::error_code ec;
  std::filesystem::create_directories(disk, ec);
  const std::string options = "size=" + size;
  if (::mount("drovik2-faults", disk.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) !=
      0) {
    return failed("cannot mount a small file system here");
  }
  return "";
}

}  // namespace

std::string run_with_small_disk(const std::string& disk, const std::string& size,
                                const std::function<void()>& scenario) {
  int reason[2];
  if (::pipe2(reason, O_CLOEXEC) != 0) {
    return failed("pipe2");
  }
  const uid_t uid = ::geteuid();
  const gid_t gid = ::getegid();
  // The child writes on the same streams: what is buffered now must not come out twice.
  std::cout.flush();
  std::fflush(nullptr);
  // unshare(CLONE_NEWUSER) refuses a process with several threads; a child just forked has one.
  const pid_t pid = ::fork();
  if (pid < 0) {
    return failed("fork");
  }
  if (pid == 0) {
    ::close(reason[0]);
    if (const std::string why = enter_small_disk(disk, size, uid, gid); !why.empty()) {
      // Should the pipe fail, the parent skips without the reason.
      const ssize_t told = ::write(reason[1], why.data(), why.size());
      (void)told;
      ::_exit(kNoSmallDisk);
    }
    try {
      scenario();
    } catch (const std::exception& e) {
      ADD_FAILURE() << "the scenario threw: " << e.what();
    } catch (...) {
      ADD_FAILURE() << "the scenario threw";
    }
    std::cout.flush();
    std::fflush(nullptr);
    // Not exit(): the child must not run the parent's destructors (its temporary directories).
    ::_exit(::testing::Test::HasFailure() ? 1 : 0);
  }
  ::close(reason[1]);
  std::string why;
  char buffer[512];
  for (ssize_t n; (n = ::read(reason[0], buffer, sizeof buffer)) != 0;) {
    if (n > 0) {
      why.append(buffer, static_cast<std::size_t>(n));
    } else if (errno != EINTR) {
      break;
    }
  }
  ::close(reason[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == kNoSmallDisk) {
    return why.empty() ? "no small file system here" : why;
  }
  const bool passed = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  EXPECT_TRUE(passed) << "the scenario failed in its own namespaces (see its failures above), "
                         "wait status "
                      << status;
  return "";
}

}  // namespace faults
