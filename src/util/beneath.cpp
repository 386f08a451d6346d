// SPDX-License-Identifier: GPL-3.0-or-later
#include "util/beneath.h"

#include <fcntl.h>
#include <limits.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "util/fd.h"

namespace util {
namespace {

using detail::Fd;

tl::expected<std::string, OsError> real_path(const std::string& path) {
  const std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr),
                                                             &std::free);
  if (!resolved) {
    return detail::last_error();
  }
  return std::string(resolved.get());
}

// The root's canonical path with a trailing "/", so that /sb/ never admits /sb2. Taken once per
// root: the readers run on several threads, and a root that moves during a run is not followed.
tl::expected<std::string, OsError> canonical_root(const std::string& root) {
  static std::mutex mutex;
  static std::map<std::string, tl::expected<std::string, OsError>, std::less<>> roots;
  const std::lock_guard<std::mutex> lock(mutex);
  if (const auto found = roots.find(root); found != roots.end()) {
    return found->second;
  }
  auto canonical = real_path(root.empty() ? "." : root);
  if (canonical && canonical->back() != '/') {
    *canonical += '/';
  }
  return roots.emplace(root, std::move(canonical)).first->second;
}

std::string fd_link(int fd) {
  return "/proc/self/fd/" + std::to_string(fd);
}

// Where the open file really is: the kernel's name for the descriptor. Without /proc, the path
// resolved by name, taken only when it still names the file opened.
tl::expected<std::string, OsError> where_open(int fd, const std::string& path) {
  char buf[PATH_MAX];
  const ssize_t n = ::readlink(fd_link(fd).c_str(), buf, sizeof buf);
  if (n >= 0 && static_cast<std::size_t>(n) < sizeof buf) {
    return std::string(buf, static_cast<std::size_t>(n));
  }
  if (n >= 0 || errno != ENOENT) {
    return tl::make_unexpected(OsError::from_errno(n >= 0 ? ENAMETOOLONG : errno));
  }
  auto resolved = real_path(path);
  if (!resolved) {
    return resolved;
  }
  struct stat opened {};
  struct stat named {};
  if (::fstat(fd, &opened) != 0 || ::stat(resolved->c_str(), &named) != 0) {
    return detail::last_error();
  }
  if (opened.st_dev != named.st_dev || opened.st_ino != named.st_ino) {
    return tl::make_unexpected(
        OsError::make_custom(ErrorKind::ResourceBusy, "it was replaced while it was opened"));
  }
  return resolved;
}

// The root opened once per root for the run (O_PATH: to resolve below it, not to read it), or -1
// when it cannot be.
int root_descriptor(const std::string& root) {
  static std::mutex mutex;
  static std::map<std::string, Fd, std::less<>> roots;
  const std::lock_guard<std::mutex> lock(mutex);
  if (const auto found = roots.find(root); found != roots.end()) {
    return found->second.get();
  }
  Fd fd(::open(root.empty() ? "." : root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  return roots.emplace(root, std::move(fd)).first->second.get();
}

// `path` written below `root` ("ROOT/REST" or, for an empty root, a relative "REST"): the root's
// descriptor and REST; none when it is not written so.
std::optional<std::pair<int, std::string>> below_root(const std::string& root,
                                                      const std::string& path) {
  std::string_view rest = path;
  if (!root.empty()) {
    if (!rest.starts_with(root)) {
      return std::nullopt;
    }
    rest.remove_prefix(root.size());
    if (root.back() != '/') {
      if (!rest.starts_with('/')) {
        return std::nullopt;
      }
      rest.remove_prefix(1);
    }
  }
  if (rest.empty() || rest.starts_with('/')) {
    return std::nullopt;
  }
  const int fd = root_descriptor(root);
  if (fd < 0) {
    return std::nullopt;
  }
  return std::pair{fd, std::string(rest)};
}

// How often a resolution the kernel gave up for a race is tried again before the checked way
// decides.
constexpr int kRacedTries = 4;

// Opens for reading REST below the root's descriptor, resolved by the kernel without leaving it.
// The kernel gives up a ".." when a rename anywhere on the system raced it (EAGAIN): the next try
// usually goes through.
int open_beneath(const std::pair<int, std::string>& below) {
  struct open_how how {};
  how.flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK;
  how.resolve = RESOLVE_BENEATH;
  for (int tried = 1;; ++tried) {
    const int fd = static_cast<int>(
        ::syscall(SYS_openat2, below.first, below.second.c_str(), &how, sizeof how));
    if (fd >= 0 || errno != EAGAIN || tried == kRacedTries) {
      return fd;
    }
  }
}

bool is_link(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

}  // namespace

tl::expected<void, OsError> check_beneath(int fd, const std::string& root, const std::string& path,
                                          std::string_view label) {
  auto base = canonical_root(root);
  if (!base) {
    return tl::make_unexpected(std::move(base.error()));
  }
  auto target = where_open(fd, path);
  if (!target) {
    return tl::make_unexpected(std::move(target.error()));
  }
  if (target->starts_with(*base)) {
    return {};
  }
  const std::string how =
      is_link(path)
          ? "it is a symbolic link leading outside " + std::string(label)
          : "it leads outside " + std::string(label) + " through a symbolic link on its way";
  return tl::make_unexpected(
      OsError::make_custom(ErrorKind::InvalidInput, how + ", to " + *target));
}

tl::expected<void, OsError> path_beneath(const std::string& root, const std::string& path,
                                         std::string_view label) {
  const Fd fd(::open(path.c_str(), O_PATH | O_CLOEXEC));
  if (!fd.valid()) {
    return detail::last_error();
  }
  return check_beneath(fd.get(), root, path, label);
}

int open_resolved_beneath(const std::string& root, const std::string& path) {
  // The common case, a path below the root without a link that leaves it, is one system call:
  // the kernel resolves it beneath the root. It refuses any absolute link and any link that
  // leaves, even one that comes back, which the checked way then decides.
  const auto below = below_root(root, path);
  if (!below) {
    errno = EXDEV;
    return -1;
  }
  return open_beneath(*below);
}

bool left_to_the_check(int error) {
  return error == EXDEV || error == ELOOP || error == ENOSYS || error == EPERM || error == EAGAIN;
}

tl::expected<FileContents, OsError> read_file_beneath(const std::string& root,
                                                      const std::string& path,
                                                      std::string_view label) {
  const Fd fd(open_resolved_beneath(root, path));
  if (fd.valid()) {
    return detail::read_open_file_with_times(fd.get(), &::read);
  }
  if (!left_to_the_check(errno)) {
    return detail::last_error();
  }
  // Checked on the descriptor the bytes are read from, before the first of them: the check and
  // the read meet the same file even when a link is changed in between.
  return detail::read_file_with_times(
      path, &::read, [&](int opened) { return check_beneath(opened, root, path, label); });
}

}  // namespace util
