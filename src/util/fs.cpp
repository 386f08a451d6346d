#include "util/fs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <exception>
#include <utility>
#include <vector>

namespace util {
namespace {

const char* kind_of(int code) {
  switch (code) {
    case ENOENT:
      return "NotFound";
    case EPERM:
    case EACCES:
      return "PermissionDenied";
    case EISDIR:
      return "IsADirectory";
    case ENOTDIR:
      return "NotADirectory";
    case EEXIST:
      return "AlreadyExists";
    case EINVAL:
      return "InvalidInput";
    case ENOSPC:
      return "StorageFull";
    case EFBIG:
      return "FileTooLarge";
    case EDQUOT:
      return "FilesystemQuotaExceeded";
    case EROFS:
      return "ReadOnlyFilesystem";
    case ELOOP:
      return "FilesystemLoop";
    case ENAMETOOLONG:
      return "InvalidFilename";
    case ENOTEMPTY:
      return "DirectoryNotEmpty";
    case EXDEV:
      return "CrossesDevices";
    case EMLINK:
      return "TooManyLinks";
    case EBUSY:
      return "ResourceBusy";
    case ETXTBSY:
      return "ExecutableFileBusy";
    case ESTALE:
      return "StaleNetworkFileHandle";
    case ESPIPE:
      return "NotSeekable";
    case EINTR:
      return "Interrupted";
    case EAGAIN:
      return "WouldBlock";
    case ENOMEM:
      return "OutOfMemory";
    case ENOSYS:
      return "Unsupported";
    case EPIPE:
      return "BrokenPipe";
    case ETIMEDOUT:
      return "TimedOut";
    case E2BIG:
      return "ArgumentListTooLong";
    case EDEADLK:
      return "Deadlock";
    case ECONNREFUSED:
      return "ConnectionRefused";
    case ECONNRESET:
      return "ConnectionReset";
    case ECONNABORTED:
      return "ConnectionAborted";
    case ENOTCONN:
      return "NotConnected";
    case EADDRINUSE:
      return "AddrInUse";
    case EADDRNOTAVAIL:
      return "AddrNotAvailable";
    case ENETDOWN:
      return "NetworkDown";
    case ENETUNREACH:
      return "NetworkUnreachable";
    case EHOSTUNREACH:
      return "HostUnreachable";
    default:
      return "Other";
  }
}

// glibc gives the GNU strerror_r under _GNU_SOURCE (always on with g++) and the XSI one otherwise;
// the overloads accept whichever it is.
[[maybe_unused]] std::string strerror_result(int rc, const char* buf) {
  return rc == 0 ? std::string(buf) : std::string("Unknown error");
}
[[maybe_unused]] std::string strerror_result(const char* text, const char*) {
  return text;
}

std::string error_text(int code) {
  char buf[256] = {};
  return strerror_result(strerror_r(code, buf, sizeof buf), buf);
}

tl::unexpected<OsError> last_error() {
  return tl::make_unexpected(OsError::from_errno(errno));
}

// Closes `fd` on every path out of a function.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) {
      ::close(fd_);
    }
  }
  int get() const { return fd_; }
  // Closes now and reports the result: close can be the first to report a failed write.
  int release_and_close() {
    const int rc = ::close(fd_);
    fd_ = -1;
    return rc;
  }

 private:
  int fd_;
};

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

OsError OsError::from_errno(int code) {
  OsError e;
  e.code = code;
  e.kind = kind_of(code);
  e.message = error_text(code);
  return e;
}

OsError OsError::make_custom(std::string kind, std::string message) {
  OsError e;
  e.kind = std::move(kind);
  e.message = std::move(message);
  e.custom = true;
  return e;
}

std::string OsError::to_string() const {
  if (custom) {
    return message;
  }
  return message + " (os error " + std::to_string(code) + ")";
}

std::string OsError::diagnostic() const {
  if (custom) {
    return "Custom { kind: " + kind + ", error: " + debug_quoted(message) + " }";
  }
  return "Os { code: " + std::to_string(code) + ", kind: " + kind +
         ", message: " + debug_quoted(message) + " }";
}

tl::expected<FileContents, OsError> read_file_with_times(const std::string& path) {
  // O_NONBLOCK so that opening a named pipe does not wait for a writer; regular files ignore it.
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (fd.get() < 0) {
    return last_error();
  }
  // Type, times and size come from the open descriptor: no second lookup of the path that could
  // meet another file.
  struct statx stx {};
  if (::statx(fd.get(), "", AT_EMPTY_PATH, STATX_TYPE | STATX_MTIME | STATX_BTIME | STATX_SIZE,
              &stx) != 0) {
    return last_error();
  }
  // Only a regular file has an end to read to: a pipe may never send one and a device such as
  // /dev/zero would fill the memory.
  if ((stx.stx_mask & STATX_TYPE) != 0 && !S_ISREG(stx.stx_mode)) {
    if (S_ISDIR(stx.stx_mode)) {
      return tl::make_unexpected(OsError::from_errno(EISDIR));
    }
    return tl::make_unexpected(OsError::make_custom("InvalidInput", not_regular(stx.stx_mode)));
  }
  FileContents out;
  if ((stx.stx_mask & STATX_MTIME) != 0) {
    out.times.modified = whole_seconds(stx.stx_mtime);
  }
  if ((stx.stx_mask & STATX_BTIME) != 0) {
    out.times.birth = whole_seconds(stx.stx_btime);
  }
  // One byte more than the reported size: a read that comes back short has met the end, so a file
  // of the reported size takes one call, and one that grows meanwhile is still read whole.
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
    const std::size_t asked = buf.size() - filled;
    const ssize_t n = ::read(fd.get(), buf.data() + filled, asked);
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      return last_error();
    }
    filled += static_cast<std::size_t>(n);
    if (static_cast<std::size_t>(n) < asked) {  // a regular file reads short only at its end
      break;
    }
  }
  buf.resize(filled);
  return out;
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

tl::expected<void, OsError> write_all(int fd, std::string_view bytes) {
  std::size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      return last_error();
    }
    written += static_cast<std::size_t>(n);
  }
  return {};
}

// A hidden temporary name in `dir` for the file about to replace a page. It is the same for every
// file of the run: each is renamed away before the next is made, so the directory reuses its entry
// instead of making one per page, and it stays short whatever the page's name. A name left by a
// killed earlier run, or taken by another process, moves this run on to the next number.
class HiddenName {
 public:
  // Runs `make(temp)` on the current name until it does not fail with EEXIST.
  template <class Make>
  bool take(const std::string& dir, std::string& temp, Make make) {
    static const std::string pid = std::to_string(::getpid());
    for (int attempt = 0; attempt < 100; ++attempt) {
      temp = dir + ".drovik2-" + pid + "-" + std::to_string(number_) + ".tmp";
      if (make(temp)) {
        return true;
      }
      if (errno != EEXIST) {
        return false;
      }
      ++number_;
    }
    return false;
  }

 private:
  unsigned number_ = 0;
};
HiddenName hidden_name;

// Whether the last page replaced already existed. A build writes runs of new pages (into a fresh
// output) or runs of existing ones (the cron rewrite); each way is cheapest for one of them, so
// the next page is written the way that suited the last one.
bool last_target_existed = false;

// Renames the complete file `temp` over `path`; on failure `temp` is removed.
tl::expected<void, OsError> rename_over(const std::string& temp, const std::string& path) {
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    const int err = errno;
    ::unlink(temp.c_str());
    return tl::make_unexpected(OsError::from_errno(err));
  }
  return {};
}

// Gives the complete file `temp` the name `path`, noting whether a file had that name: a rename
// that refuses to replace tells, and costs only a lookup when it is refused.
tl::expected<void, OsError> rename_noting(const std::string& temp, const std::string& path) {
  if (::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) == 0) {
    last_target_existed = false;
    return {};
  }
  // EINVAL: a file system without the flag; the plain rename below is the answer there.
  if (errno == EEXIST) {
    last_target_existed = true;
  } else if (errno != EINVAL) {
    const int err = errno;
    ::unlink(temp.c_str());
    return tl::make_unexpected(OsError::from_errno(err));
  }
  return rename_over(temp, path);
}

// The directory part of `path` with its final "/", or "" for a name in the working directory.
std::string directory_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// The way for file systems without unnamed files: write under a hidden name, then rename.
tl::expected<void, OsError> replace_through_named_file(const std::string& path,
                                                       const std::string& dir,
                                                       std::string_view bytes) {
  std::string temp;
  int raw = -1;
  if (!hidden_name.take(dir, temp, [&raw](const std::string& name) {
        raw = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        return raw >= 0;
      })) {
    return last_error();
  }
  Fd fd(raw);
  auto written = write_all(fd.get(), bytes);
  if (written && fd.release_and_close() != 0) {
    written = last_error();
  }
  if (!written) {
    ::unlink(temp.c_str());
    return written;
  }
  return rename_noting(temp, path);
}

}  // namespace

namespace detail {

tl::expected<void, OsError> replace_file_by_rename(const std::string& path,
                                                   std::string_view bytes) {
  return replace_through_named_file(path, directory_of(path), bytes);
}

}  // namespace detail

tl::expected<void, OsError> replace_file(const std::string& path, std::string_view bytes) {
  const std::string dir = directory_of(path);

  // Over existing pages, a hidden file renamed over each costs the file system least.
  if (last_target_existed) {
    return replace_through_named_file(path, dir, bytes);
  }
  // For new pages: an unnamed file in the target's directory, written whole and only then given
  // the target's name. A new page thus appears complete with one directory change, and a failed
  // or killed write leaves nothing behind: the unnamed file goes with its descriptor.
  Fd fd(::open(dir.empty() ? "." : dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666));
  if (fd.get() < 0) {
    // EOPNOTSUPP: the file system has no unnamed files; EISDIR or EINVAL: the kernel does not
    // know O_TMPFILE. Anything else (no such directory, not a directory) is the answer.
    if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL) {
      return replace_through_named_file(path, dir, bytes);
    }
    return last_error();
  }
  if (auto written = write_all(fd.get(), bytes); !written) {
    return written;
  }
  const std::string self = "/proc/self/fd/" + std::to_string(fd.get());
  if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0) {
    return {};
  }
  if (errno == ENOENT && ::access("/proc/self/fd", F_OK) != 0) {
    return replace_through_named_file(path, dir, bytes);  // no /proc to name it by
  }
  if (errno != EEXIST) {
    return last_error();
  }
  // The target exists: name the complete file beside it, then rename it over the target, which
  // readers see change from the old version to the new one at once.
  last_target_existed = true;
  std::string temp;
  if (!hidden_name.take(dir, temp, [&self](const std::string& name) {
        return ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0;
      })) {
    return last_error();
  }
  return rename_over(temp, path);
}

}  // namespace util
