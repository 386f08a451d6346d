// SPDX-License-Identifier: GPL-3.0-or-later
#include "util/fs.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <utility>
#include <vector>

#include "util/fd.h"

namespace util {
namespace {

using detail::Fd;
using detail::last_error;

std::int64_t whole_seconds(const struct statx_timestamp& t) {
  // tv_nsec only ever adds to tv_sec, so dropping it truncates toward the past; times before 1970
  // stay negative and the caller decides what they mean.
  return static_cast<std::int64_t>(t.tv_sec);
}

std::string not_regular(unsigned mode) {
  const char* what = S_ISFIFO(mode)   ? "a named pipe"
                     : S_ISCHR(mode)  ? "a character device"
                     : S_ISBLK(mode)  ? "a block device"
                     : S_ISSOCK(mode) ? "a socket"
                                      : "a special file";
  return std::string(what) + ", not a regular file";
}

bool is_directory(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// mkdir that accepts an existing directory.
bool make_one_dir(const std::string& path, int& err) {
  if (::mkdir(path.c_str(), 0777) == 0) {
    return true;
  }
  err = errno;
  return err == EEXIST && is_directory(path);
}

}  // namespace

namespace detail {

tl::expected<FileContents, OsError> read_file_with_times(const std::string& path, ReadFn read,
                                                         const OpenCheck& check) {
  // O_NONBLOCK so that opening a named pipe does not wait for a writer; regular files ignore it.
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (fd.get() < 0) {
    return last_error();
  }
  if (check) {
    if (auto accepted = check(fd.get()); !accepted) {
      return tl::make_unexpected(std::move(accepted.error()));
    }
  }
  return read_open_file_with_times(fd.get(), read);
}

tl::expected<FileContents, OsError> read_open_file_with_times(int fd, ReadFn read) {
  // Type, times and size come from the open descriptor: no second lookup of the path that could
  // meet another file.
  struct statx stx {};
  if (::statx(fd, "", AT_EMPTY_PATH, STATX_TYPE | STATX_MTIME | STATX_BTIME | STATX_SIZE, &stx) !=
      0) {
    return last_error();
  }
  // Only a regular file has an end to read to: a pipe may never send one and a device such as
  // /dev/zero would fill the memory.
  if ((stx.stx_mask & STATX_TYPE) != 0 && !S_ISREG(stx.stx_mode)) {
    if (S_ISDIR(stx.stx_mode)) {
      return tl::make_unexpected(OsError::from_errno(EISDIR));
    }
    return tl::make_unexpected(
        OsError::make_custom(ErrorKind::InvalidInput, not_regular(stx.stx_mode)));
  }
  FileContents out;
  if ((stx.stx_mask & STATX_MTIME) != 0) {
    out.times.modified = whole_seconds(stx.stx_mtime);
  }
  if ((stx.stx_mask & STATX_BTIME) != 0) {
    out.times.birth = whole_seconds(stx.stx_btime);
  }
  // One byte more than the reported size, so that a file that grew since fills the buffer and is
  // read on to its end.
  const std::size_t expected = (stx.stx_mask & STATX_SIZE) != 0 ? stx.stx_size : 0;
  std::string& buf = out.bytes;
  std::size_t filled = 0;
  // A size no memory can hold (a huge sparse file) is an error value, not an exception.
  const auto grow = [&buf](std::size_t size) {
    try {
      buf.resize(size);
      return true;
    } catch (const std::exception&) {
      return false;
    }
  };
  if (!grow(expected + 1)) {
    return tl::make_unexpected(OsError::from_errno(ENOMEM));
  }
  for (;;) {
    if (filled == buf.size() && !grow(buf.size() * 2)) {
      return tl::make_unexpected(OsError::from_errno(ENOMEM));
    }
    const ssize_t n = read(fd, buf.data() + filled, buf.size() - filled);
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      return last_error();
    }
    if (n == 0) {
      break;
    }
    filled += static_cast<std::size_t>(n);
    // The size reported with the times is reached: stop without the read that would only see the
    // end, so the common case is one read. Short of it, a read that came back short is only a
    // network or FUSE file system's portion; past it (a file that grew, or one of /proc's that
    // reports size 0) only a read of 0 tells the end.
    if (filled == expected) {
      break;
    }
  }
  buf.resize(filled);
  return out;
}

}  // namespace detail

tl::expected<FileContents, OsError> read_file_with_times(const std::string& path) {
  return detail::read_file_with_times(path, &::read);
}

tl::expected<std::string, OsError> read_file(const std::string& path) {
  auto contents = read_file_with_times(path);
  if (!contents) {
    return tl::make_unexpected(std::move(contents.error()));
  }
  return std::move(contents->bytes);
}

std::optional<std::uint64_t> regular_file_size(const std::string& path) {
  struct statx stx {};
  if (::statx(AT_FDCWD, path.c_str(), 0, STATX_TYPE | STATX_SIZE, &stx) != 0 ||
      (stx.stx_mask & (STATX_TYPE | STATX_SIZE)) != (STATX_TYPE | STATX_SIZE) ||
      !S_ISREG(stx.stx_mode)) {
    return std::nullopt;
  }
  return static_cast<std::uint64_t>(stx.stx_size);
}

tl::expected<void, OsError> make_dirs(const std::string& path) {
  std::string target = path;
  while (target.size() > 1 && target.back() == '/') {
    target.pop_back();
  }
  // Walk up until a directory exists or can be made, then make the missing ones top down: an
  // existing directory, the common case, costs one call.
  std::vector<std::size_t> missing;  // ends of the prefixes still to make, deepest first
  std::size_t end = target.size();
  for (;;) {
    int err = 0;
    if (make_one_dir(target.substr(0, end), err)) {
      break;
    }
    if (err != ENOENT) {
      return tl::make_unexpected(OsError::from_errno(err));
    }
    std::size_t slash = target.rfind('/', end == 0 ? 0 : end - 1);
    while (slash != std::string::npos && slash > 0 && target[slash - 1] == '/') {
      --slash;
    }
    if (slash == std::string::npos || slash == 0) {
      return tl::make_unexpected(OsError::from_errno(err));
    }
    missing.push_back(end);
    end = slash;
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    int err = 0;
    if (!make_one_dir(target.substr(0, *it), err)) {
      return tl::make_unexpected(OsError::from_errno(err));
    }
  }
  return {};
}

namespace {

EntryType type_of(unsigned mode) {
  return S_ISREG(mode)   ? EntryType::Regular
         : S_ISDIR(mode) ? EntryType::Directory
         : S_ISLNK(mode) ? EntryType::Symlink
                         : EntryType::Other;
}

struct CloseDir {
  void operator()(DIR* dir) const { ::closedir(dir); }
};

}  // namespace

tl::expected<std::vector<DirEntry>, OsError> list_directory(const std::string& dir) {
  Fd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd.valid()) {
    return last_error();
  }
  return list_directory(fd.get());
}

tl::expected<std::vector<DirEntry>, OsError> list_directory(int dir_fd) {
  // A descriptor of its own for the stream, which closes it.
  const int fd = ::openat(dir_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    return last_error();
  }
  const std::unique_ptr<DIR, CloseDir> stream(::fdopendir(fd));
  if (!stream) {
    const int err = errno;
    ::close(fd);
    return tl::make_unexpected(OsError::from_errno(err));
  }
  std::vector<DirEntry> entries;
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(stream.get());
    if (entry == nullptr) {
      if (errno != 0) {
        return last_error();
      }
      break;
    }
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") {
      continue;
    }
    EntryType type = EntryType::Other;
    switch (entry->d_type) {
      case DT_REG:
        type = EntryType::Regular;
        break;
      case DT_DIR:
        type = EntryType::Directory;
        break;
      case DT_LNK:
        type = EntryType::Symlink;
        break;
      case DT_UNKNOWN: {
        // Some file systems (XFS without ftype, some network ones) leave the type to a lookup.
        struct stat st {};
        if (::fstatat(fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
          if (errno == ENOENT) {
            continue;  // removed since the directory was read
          }
          return last_error();
        }
        type = type_of(st.st_mode);
        break;
      }
      default:
        break;
    }
    entries.push_back(DirEntry{std::string(name), type});
  }
  std::sort(entries.begin(), entries.end(),
            [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
  return entries;
}

tl::expected<EntryType, OsError> entry_type(int dir_fd, std::string_view name) {
  const std::string element(name);
  struct stat st {};
  if (::fstatat(dir_fd, element.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    return last_error();
  }
  return type_of(st.st_mode);
}

tl::expected<void, OsError> remove_regular_file(int dir_fd, std::string_view name) {
  const std::string element(name);
  struct stat st {};
  if (::fstatat(dir_fd, element.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    return last_error();
  }
  if (S_ISDIR(st.st_mode)) {
    return tl::make_unexpected(OsError::from_errno(EISDIR));
  }
  if (!S_ISREG(st.st_mode)) {
    return tl::make_unexpected(OsError::make_custom(
        ErrorKind::InvalidInput,
        S_ISLNK(st.st_mode) ? "a symbolic link, not a regular file" : not_regular(st.st_mode)));
  }
  // Between the look and the removal the name could become a link; unlinkat removes a link
  // itself, never what it points to, so nothing outside is touched either way.
  if (::unlinkat(dir_fd, element.c_str(), 0) != 0) {
    return last_error();
  }
  return {};
}

}  // namespace util
