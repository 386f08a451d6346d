#include "util/dir.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <utility>

#include "util/fd.h"

namespace util {
namespace {

using detail::Fd;
using detail::last_error;

constexpr int kBelowFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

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

tl::expected<EntryType, OsError> entry_type(int dir_fd, std::string_view name) {
  const std::string element(name);
  struct stat st {};
  if (::fstatat(dir_fd, element.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    return last_error();
  }
  return type_of(st.st_mode);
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

tl::expected<void, OsError> remove_regular_file(int dir_fd, std::string_view name) {
  auto type = entry_type(dir_fd, name);
  if (!type) {
    return tl::make_unexpected(std::move(type.error()));
  }
  if (*type == EntryType::Directory) {
    return tl::make_unexpected(OsError::from_errno(EISDIR));
  }
  if (*type != EntryType::Regular) {
    return tl::make_unexpected(OsError::make_custom(
        ErrorKind::InvalidInput, *type == EntryType::Symlink ? "a symbolic link, not a regular file"
                                                             : "not a regular file"));
  }
  // Between the look and the removal the name could become a link; unlinkat removes a link
  // itself, never what it points to, so nothing outside is touched either way.
  const std::string element(name);
  if (::unlinkat(dir_fd, element.c_str(), 0) != 0) {
    return last_error();
  }
  return {};
}

}  // namespace util
