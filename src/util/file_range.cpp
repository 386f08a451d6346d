// SPDX-License-Identifier: GPL-3.0-or-later
#include "util/file_range.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "util/beneath.h"
#include "util/fd.h"

namespace util {
namespace {

// Opens regular files for reading, tells their versions apart by fstat data, and replaces files by
// rename. The openers mostly go through `open_regular`, which checks the type on the descriptor it
// has just opened, and then hand that descriptor and its identity to a `FileRange`. Reads end in
// `pread_all`, whether they come from a `FileRange` or from the one-shot `read_regular_file_at`. A
// `detail::Fd` owns each descriptor until `release` passes it on, so early returns close it.
FileIdentity identity_of(const struct stat& st) {
  // The seconds are widened to 64 bits before they are multiplied: 5 s and 7 ns become 5000000007.
  return FileIdentity{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
                      static_cast<std::uint64_t>(st.st_size),
                      static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 +
                          static_cast<std::int64_t>(st.st_mtim.tv_nsec)};
}

// Callers have already found that `st` is not a regular file; this only picks the error.
tl::unexpected<OsError> not_regular(const struct stat& st) {
  if (S_ISDIR(st.st_mode)) {
    return tl::make_unexpected(OsError::from_errno(EISDIR));
  }
  return tl::make_unexpected(OsError::make_custom(ErrorKind::InvalidInput, "not a regular file"));
}

// Reads from `fd` at `offset` until `size` bytes or the end of the file.
tl::expected<std::string, OsError> pread_all(int fd, std::uint64_t offset, std::size_t size) {
  std::string out(size, '\0');
  std::size_t got = 0;
  while (got < size) {
    // `got` moves the buffer and the offset together: if 4 of 10 bytes arrive, the next call asks
    // for 6 at `offset + 4`. pread leaves the descriptor's own position alone, so reads of one
    // file do not disturb each other.
    const ssize_t n = ::pread(fd, out.data() + got, size - got, static_cast<off_t>(offset + got));
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      return detail::last_error();
    }
    // End of file; without this stop a range reaching past the end would loop forever.
    if (n == 0) {
      break;
    }
    got += static_cast<std::size_t>(n);
  }
  // Cuts off the zero filling that no read reached, so the length tells the caller how much there
  // was.
  out.resize(got);
  return out;
}

// A regular file opened for reading, with what fstat said of it.
struct OpenRegular {
  detail::Fd fd;
  struct stat st {};
};

// Opens `path` (relative to `dir_fd`) with `flags` added, and fails unread when it is no regular
// file. O_NONBLOCK: a FIFO put where a file was expected must not hang the open.
tl::expected<OpenRegular, OsError> open_regular(int dir_fd, const std::string& path, int flags) {
  OpenRegular file{
      detail::Fd(::openat(dir_fd, path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | flags))};
  if (!file.fd.valid()) {
    return detail::last_error();
  }
  if (::fstat(file.fd.get(), &file.st) != 0) {
    return detail::last_error();
  }
  if (!S_ISREG(file.st.st_mode)) {
    return not_regular(file.st);
  }
  return file;
}

}  // namespace

std::optional<FileIdentity> regular_file_identity(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    return std::nullopt;
  }
  return identity_of(st);
}

std::optional<FileIdentity> regular_file_identity_at(int dir_fd, const std::string& name) {
  struct stat st {};
  // With AT_SYMLINK_NOFOLLOW a link is described as itself, so S_ISREG turns it down even when it
  // points to a regular file.
  if (::fstatat(dir_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) {
    return std::nullopt;
  }
  return identity_of(st);
}

tl::expected<FileRange, OsError> FileRange::open_at(int dir_fd, const std::string& name) {
  auto file = open_regular(dir_fd, name, O_NOFOLLOW);
  if (!file) {
    return tl::make_unexpected(file.error());
  }
  // `release` leaves -1 in `file->fd`; otherwise its destructor would close the descriptor the new
  // object holds.
  return FileRange(file->fd.release(), identity_of(file->st));
}

tl::expected<FileRange, OsError> FileRange::open(const std::string& path) {
  auto file = open_regular(AT_FDCWD, path, 0);
  if (!file) {
    return tl::make_unexpected(file.error());
  }
  return FileRange(file->fd.release(), identity_of(file->st));
}

tl::expected<FileRange, OsError> FileRange::open_beneath(const std::string& root,
                                                         const std::string& path,
                                                         std::string_view label) {
  // `fd` stays in scope through the else branch, which reads errno, so nothing that may change
  // errno can come between the open and that test. An errno that `left_to_the_check` accepts leads
  // to the plain open and check below; any other is returned as the error.
  if (detail::Fd fd(open_resolved_beneath(root, path)); fd.valid()) {
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) {
      return detail::last_error();
    }
    if (!S_ISREG(st.st_mode)) {
      return not_regular(st);
    }
    return FileRange(fd.release(), identity_of(st));
  } else if (!left_to_the_check(errno)) {
    return detail::last_error();
  }
  // The check looks at the descriptor opened, so the file checked is the file read.
  auto file = open_regular(AT_FDCWD, path, 0);
  if (!file) {
    return tl::make_unexpected(file.error());
  }
  // On failure `file` goes out of scope and closes the descriptor before a byte is read.
  if (auto inside = check_beneath(file->fd.get(), root, path, label); !inside) {
    return tl::make_unexpected(std::move(inside.error()));
  }
  return FileRange(file->fd.release(), identity_of(file->st));
}

FileRange::FileRange(FileRange&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), identity_(other.identity_) {}

FileRange& FileRange::operator=(FileRange&& other) noexcept {
  // Without this test, assigning an object to itself would close its descriptor and then keep the
  // closed number.
  if (this != &other) {
    if (fd_ >= 0) {
      ::close(fd_);
    }
    fd_ = std::exchange(other.fd_, -1);
    identity_ = other.identity_;
  }
  return *this;
}

FileRange::~FileRange() {
  if (fd_ >= 0) {
    ::close(fd_);
  }
}

tl::expected<std::string, OsError> FileRange::read(std::uint64_t offset, std::size_t size) const {
  return pread_all(fd_, offset, size);
}

tl::expected<std::string, OsError> read_regular_file_at(int dir_fd, std::string_view name,
                                                        std::uint64_t most) {
  auto file = open_regular(dir_fd, std::string(name), O_NOFOLLOW);
  if (!file) {
    return tl::make_unexpected(file.error());
  }
  const auto size = static_cast<std::uint64_t>(file->st.st_size);
  // Compared before reading, so an oversized file costs no buffer.
  if (size > most) {
    return tl::make_unexpected(OsError::from_errno(EFBIG));
  }
  // One byte more than fstat told: a file grown since is found out, not read on.
  auto bytes = pread_all(file->fd.get(), 0, static_cast<std::size_t>(size) + 1);
  // For a size of 10 the read asks for 11 bytes, and getting 11 means growth, which fails even if
  // 11 is within `most`. A file that shrank just gives fewer bytes.
  if (bytes && bytes->size() > size) {
    return tl::make_unexpected(OsError::from_errno(EFBIG));
  }
  return bytes;
}

tl::expected<std::string, OsError> read_regular_file_at(int dir_fd, std::string_view name) {
  auto file = open_regular(dir_fd, std::string(name), O_NOFOLLOW);
  if (!file) {
    return tl::make_unexpected(file.error());
  }
  // The size from fstat bounds the read: bytes appended later are left out without an error.
  return pread_all(file->fd.get(), 0, static_cast<std::size_t>(file->st.st_size));
}

tl::expected<void, OsError> replace_file(const std::string& path, std::string_view bytes) {
  const std::size_t slash = path.rfind('/');
  // Keeps the final slash, so "a/b.txt" written by process 42 goes through "a/.b.txt.42.tmp".
  // Staying in the same directory matters because rename cannot cross file systems.
  const std::string dir = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const std::string hidden = dir + "." + name + "." + std::to_string(::getpid()) + ".tmp";
  detail::Fd fd(
      ::open(hidden.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644));
  if (!fd.valid()) {
    return detail::last_error();
  }
  const auto failed = [&hidden]() {
    // Saved first, since unlink may overwrite the errno to be reported.
    const int code = errno;
    ::unlink(hidden.c_str());
    return tl::make_unexpected(OsError::from_errno(code));
  };
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd.get(), bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      return failed();
    }
    done += static_cast<std::size_t>(n);
  }
  // The order matters: close can report a late write error, and then the rename is skipped and the
  // old file stays in place.
  if (fd.release_and_close() != 0 || ::rename(hidden.c_str(), path.c_str()) != 0) {
    return failed();
  }
  return {};
}

}  // namespace util
