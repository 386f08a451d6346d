// SPDX-License-Identifier: GPL-3.0-or-later
#include "util/dir.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>
#include <vector>

#include "util/fd.h"

namespace util {
namespace {

using detail::Fd;
using detail::last_error;

// Opens directories as owned descriptors and reaches what lies below them one name at a time.
// Dir::open starts from a path; open_below and make_below resolve a name against the held
// descriptor and return a new Dir that owns its own. O_NOFOLLOW looks only at the last path
// element, so each name must be a single one.
constexpr int kBelowFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

}  // namespace

Dir::Dir(Dir&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

Dir& Dir::operator=(Dir&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) {
      ::close(fd_);
    }
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

Dir::~Dir() {
  if (fd_ >= 0) {
    ::close(fd_);
  }
}

tl::expected<Dir, OsError> Dir::open(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    return last_error();
  }
  return Dir(fd);
}

tl::expected<Dir, OsError> Dir::open_below(std::string_view name) const {
  const std::string element(name);
  const int fd = ::openat(fd_, element.c_str(), kBelowFlags);
  if (fd < 0) {
    return last_error();
  }
  return Dir(fd);
}

tl::expected<Dir, OsError> Dir::make_below(std::string_view name) const {
  const std::string element(name);
  if (::mkdirat(fd_, element.c_str(), 0777) != 0 && errno != EEXIST) {
    return last_error();
  }
  // Whatever is there now, made here or found: only a directory, never through a link.
  return open_below(name);
}

std::string user_name(uid_t uid) {
  passwd entry{};
  passwd* found = nullptr;
  std::vector<char> buffer(4096);
  // The name is stored in the buffer, which must outlive the copy made below. ERANGE means it was
  // too small: 4096 doubles at most eight times, to 1048576, and that size gets one last try. An
  // error or an unknown uid leaves found null, which gives the number.
  while (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == ERANGE &&
         buffer.size() < (std::size_t{1} << 20)) {
    buffer.resize(buffer.size() * 2);
  }
  return found != nullptr ? std::string(found->pw_name) : std::to_string(uid);
}

std::optional<uid_t> owner_of(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    return std::nullopt;
  }
  return st.st_uid;
}

}  // namespace util
