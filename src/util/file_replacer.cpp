// SPDX-License-Identifier: GPL-3.0-or-later
#include "util/file_replacer.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <limits>
#include <utility>

#include "util/dir.h"
#include "util/fd.h"

namespace util {
namespace {

using detail::Fd;
using detail::last_error;

constexpr std::string_view kHiddenStart = ".drovik2-";
constexpr std::string_view kHiddenEnd = ".tmp";
// Enough for 2^32 - 1, the largest writer number and n.
constexpr std::size_t kMaxDigits = 10;
// Hidden names tried in a row before a write gives up: each one taken is another writer's file
// or a killed run's.
constexpr int kNameAttempts = 100;

// The directory part of `name` with its final "/", or "" for a name directly in the directory.
std::string_view directory_of(std::string_view name) {
  const std::size_t slash = name.rfind('/');
  return slash == std::string_view::npos ? std::string_view() : name.substr(0, slash + 1);
}

// Takes a decimal number as std::to_string writes one (no sign, no leading zero) off `rest`,
// and its value.
bool take_value(std::string_view& rest, unsigned long long& value) {
  std::size_t digits = 0;
  while (digits < rest.size() && rest[digits] >= '0' && rest[digits] <= '9') {
    ++digits;
  }
  if (digits == 0 || digits > kMaxDigits || (digits > 1 && rest[0] == '0')) {
    return false;
  }
  std::from_chars(rest.data(), rest.data() + digits, value);
  rest.remove_prefix(digits);
  return true;
}

bool take_number(std::string_view& rest) {
  unsigned long long ignored = 0;
  return take_value(rest, ignored);
}

bool take(std::string_view& rest, std::string_view part) {
  if (!rest.starts_with(part)) {
    return false;
  }
  rest.remove_prefix(part.size());
  return true;
}

// "/proc/self/fd/N", the name by which linkat reaches an open unnamed file.
struct ProcSelfFd {
  explicit ProcSelfFd(int fd) {
    constexpr std::string_view kStart = "/proc/self/fd/";
    std::memcpy(text, kStart.data(), kStart.size());
    char* end = std::to_chars(text + kStart.size(), text + sizeof text - 1, fd).ptr;
    *end = '\0';
  }
  char text[32];
};

// Whether an errno from open(O_TMPFILE) means "no unnamed files here" rather than a failure: the
// file system lacks them (EOPNOTSUPP) or the kernel does not know the flag (EISDIR, EINVAL).
bool no_unnamed_files(int err) {
  return err == EOPNOTSUPP || err == EISDIR || err == EINVAL;
}

// Whether the seam makes `step` fail; sets errno to EIO when it does.
bool fails(const Platform& platform, WriteStep step) {
  if (platform.fail != step) {
    return false;
  }
  errno = EIO;
  return true;
}

// Writes all of `bytes`, past short writes.
tl::expected<void, OsError> write_all(const Platform& platform, int fd, std::string_view bytes) {
  if (fails(platform, WriteStep::Write)) {
    return last_error();
  }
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

// Closes `fd`, reporting what close reports.
int close_checked(const Platform& platform, Fd& fd) {
  const int rc = fd.release_and_close();
  if (rc == 0 && fails(platform, WriteStep::Close)) {
    return -1;
  }
  return rc;
}

}  // namespace

// Gives the new file at `fd` the permissions and group it replaces, where they differ from what
// it was made with; a group the process may not give, or a file system without modes, leaves
// what it was made with.
void FileReplacer::keep_mode(int fd, const std::optional<Kept>& kept) {
  if (!kept) {
    return;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    return;
  }
  if (st.st_gid != kept->group) {
    (void)::fchown(fd, static_cast<uid_t>(-1), kept->group);
  }
  if ((st.st_mode & 0777) != kept->mode) {
    (void)::fchmod(fd, kept->mode);
  }
}

namespace detail {

OnDisk compare_file(int dir_fd, const std::string& name, std::string_view bytes, ReadFn read) {
  struct statx stx {};
  if (::statx(dir_fd, name.c_str(), AT_SYMLINK_NOFOLLOW, STATX_TYPE | STATX_SIZE, &stx) != 0) {
    return errno == ENOENT ? OnDisk::Missing : OnDisk::Differs;
  }
  constexpr unsigned kNeeded = STATX_TYPE | STATX_SIZE;
  if ((stx.stx_mask & kNeeded) != kNeeded || !S_ISREG(stx.stx_mode) ||
      stx.stx_size != bytes.size()) {
    return OnDisk::Differs;
  }
  // O_NOFOLLOW and O_NONBLOCK: should the file have become a link or a pipe since the statx, the
  // open fails or returns at once instead of reading elsewhere or waiting for a writer.
  Fd fd(::openat(dir_fd, name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
  if (!fd.valid()) {
    return OnDisk::Differs;
  }
  // Pages are mostly far smaller than a chunk: one read and one memcmp. Each read asks one byte
  // more than what is left, so a file that grew since the statx shows in the same read.
  char chunk[64 * 1024];
  std::size_t at = 0;
  for (;;) {
    const std::size_t want = std::min(sizeof chunk, bytes.size() - at + 1);
    const ssize_t n = read(fd.get(), chunk, want);
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      return OnDisk::Differs;
    }
    const auto got = static_cast<std::size_t>(n);
    if (got == 0) {
      return at == bytes.size() ? OnDisk::Same : OnDisk::Differs;  // shorter than it said
    }
    if (got > bytes.size() - at || std::memcmp(chunk, bytes.data() + at, got) != 0) {
      return OnDisk::Differs;
    }
    at += got;
    // At the size the statx reported, as read_file_with_times stops: no read only to see the end.
    if (at == bytes.size()) {
      return OnDisk::Same;
    }
  }
}

}  // namespace detail

OnDisk compare_file(const std::string& path, std::string_view bytes) {
  return detail::compare_file(AT_FDCWD, path, bytes, &::read);
}

OnDisk compare_file(int dir_fd, std::string_view name, std::string_view bytes) {
  return detail::compare_file(dir_fd, std::string(name), bytes, &::read);
}

std::optional<unsigned long long> replacer_temporary_pid(std::string_view name) {
  std::string_view rest = name;
  unsigned long long pid = 0;
  if (take(rest, kHiddenStart) && take_value(rest, pid) && take(rest, "-") && take_number(rest) &&
      take(rest, "-") && take_number(rest) && take(rest, kHiddenEnd) && rest.empty()) {
    return pid;
  }
  return std::nullopt;
}

bool is_replacer_temporary(std::string_view name) {
  return replacer_temporary_pid(name).has_value();
}

FileReplacer::FileReplacer(ReplacerOptions options)
    : options_(options),
      prefix_(std::string(kHiddenStart) + std::to_string(::getpid()) + "-" +
              std::to_string(options.writer) + "-") {}

tl::expected<Replaced, OsError> FileReplacer::replace(const std::string& path,
                                                      std::string_view bytes) {
  return replace(path, bytes, compare_file(path, bytes));
}

tl::expected<Replaced, OsError> FileReplacer::replace(const std::string& path,
                                                      std::string_view bytes, OnDisk known) {
  auto staged = stage(path, bytes, known);
  if (!staged) {
    return tl::make_unexpected(std::move(staged.error()));
  }
  return commit(std::move(*staged));
}

StagedFile::StagedFile(StagedFile&& other) noexcept
    : kind_(std::exchange(other.kind_, Kind::Unchanged)),
      fail_(other.fail_),
      fd_(std::exchange(other.fd_, -1)),
      dir_fd_(other.dir_fd_),
      number_(other.number_),
      path_(std::move(other.path_)),
      hidden_(std::move(other.hidden_)) {}

StagedFile& StagedFile::operator=(StagedFile&& other) noexcept {
  if (this != &other) {
    discard();
    kind_ = std::exchange(other.kind_, Kind::Unchanged);
    fail_ = other.fail_;
    fd_ = std::exchange(other.fd_, -1);
    dir_fd_ = other.dir_fd_;
    number_ = other.number_;
    path_ = std::move(other.path_);
    hidden_ = std::move(other.hidden_);
  }
  return *this;
}

StagedFile::~StagedFile() {
  discard();
}

std::string StagedFile::hidden_name() const {
  std::string name = hidden_;
  name += std::to_string(number_);
  name += kHiddenEnd;
  return name;
}

void StagedFile::discard() noexcept {
  if (fd_ >= 0) {
    ::close(fd_);  // an unnamed file goes with its last descriptor
    fd_ = -1;
  }
  if (kind_ == Kind::Hidden) {
    ::unlinkat(dir_fd_, hidden_name().c_str(), 0);
  }
  kind_ = Kind::Unchanged;
}

tl::expected<StagedFile, OsError> FileReplacer::stage(const std::string& path,
                                                      std::string_view bytes, OnDisk known) {
  return stage(AT_FDCWD, path, bytes, known);
}

tl::expected<StagedFile, OsError> FileReplacer::stage(int dir_fd, std::string_view name,
                                                      std::string_view bytes, OnDisk known) {
  StagedFile staged;
  if (known == OnDisk::Same) {
    return staged;
  }
  const std::string_view dir = directory_of(name);
  staged.dir_fd_ = dir_fd;
  staged.path_ = name;
  staged.fail_ = options_.platform.fail;
  staged.hidden_.reserve(dir.size() + prefix_.size());
  staged.hidden_ += dir;
  staged.hidden_ += prefix_;
  staged.number_ = number_;
  // A new version of an existing file keeps its permissions and group.
  std::optional<Kept> kept;
  if (known == OnDisk::Differs) {
    struct stat st {};
    if (::fstatat(dir_fd, staged.path_.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISREG(st.st_mode)) {
      kept = Kept{st.st_mode & 0777, st.st_gid};
    }
  }
  const bool unnamed = options_.mode == WriteMode::UnnamedFile ||
                       (options_.mode == WriteMode::Auto && known == OnDisk::Missing);
  if (unnamed && unnamed_files_usable()) {
    OsError error;
    switch (stage_unnamed(dir, bytes, kept, staged, error)) {
      case Staging::Done:
        return staged;
      case Staging::Failed:
        return tl::make_unexpected(std::move(error));
      case Staging::NoUnnamedFile:
        break;
    }
  }
  if (auto written = stage_hidden(dir, bytes, kept, staged); !written) {
    return tl::make_unexpected(std::move(written.error()));
  }
  return staged;
}

FileReplacer::Staging FileReplacer::stage_unnamed(std::string_view dir, std::string_view bytes,
                                                  const std::optional<Kept>& kept,
                                                  StagedFile& staged, OsError& error) {
  const std::string dir_name = dir.empty() ? std::string(".") : std::string(dir);
  int raw = -1;
  if (options_.platform.tmpfile_error != 0) {
    errno = options_.platform.tmpfile_error;
  } else if (fails(options_.platform, WriteStep::OpenUnnamed)) {
    errno = EIO;
  } else {
    raw = ::openat(staged.dir_fd_, dir_name.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
  }
  Fd fd(raw);
  if (!fd.valid()) {
    if (no_unnamed_files(errno)) {
      unnamed_usable_ = false;
      return Staging::NoUnnamedFile;
    }
    error = OsError::from_errno(errno);  // no such directory, not a directory...: for any way
    return Staging::Failed;
  }
  if (auto written = write_all(options_.platform, fd.get(), bytes); !written) {
    error = std::move(written.error());
    return Staging::Failed;
  }
  keep_mode(fd.get(), kept);
  staged.kind_ = StagedFile::Kind::Unnamed;
  staged.fd_ = fd.release();
  return Staging::Done;
}

tl::expected<void, OsError> FileReplacer::stage_hidden(std::string_view dir, std::string_view bytes,
                                                       const std::optional<Kept>& kept,
                                                       StagedFile& staged) {
  int raw = -1;
  const int dir_fd = staged.dir_fd_;
  if (!take_hidden_name(dir, [this, &raw, dir_fd](const std::string& name) {
        if (fails(options_.platform, WriteStep::OpenHidden)) {
          return false;
        }
        raw = ::openat(dir_fd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        return raw >= 0;
      })) {
    return last_error();
  }
  Fd fd(raw);
  // From here the file is the stage's: dropping it on a failure removes the file.
  staged.kind_ = StagedFile::Kind::Hidden;
  staged.number_ = number_;
  if (auto written = write_all(options_.platform, fd.get(), bytes); !written) {
    staged.discard();
    return written;
  }
  keep_mode(fd.get(), kept);
  if (close_checked(options_.platform, fd) != 0) {
    const int err = errno;
    staged.discard();
    return tl::make_unexpected(OsError::from_errno(err));
  }
  return {};
}

tl::expected<Replaced, OsError> commit(StagedFile staged) {
  const Platform seam{.fail = staged.fail_};
  const auto failed = [&staged](int err) {
    staged.discard();
    return tl::make_unexpected(OsError::from_errno(err));
  };
  switch (staged.kind_) {
    case StagedFile::Kind::Unchanged:
      return Replaced::Unchanged;
    case StagedFile::Kind::Hidden:
      if (fails(seam, WriteStep::Rename) || ::renameat(staged.dir_fd_, staged.hidden_name().c_str(),
                                                       staged.dir_fd_, staged.path_.c_str()) != 0) {
        return failed(errno);
      }
      staged.kind_ = StagedFile::Kind::Unchanged;  // renamed away: nothing left to remove
      return Replaced::Written;
    case StagedFile::Kind::Unnamed:
      break;
  }
  const ProcSelfFd self(staged.fd_);
  Fd fd(std::exchange(staged.fd_, -1));
  staged.kind_ = StagedFile::Kind::Unchanged;
  if (!fails(seam, WriteStep::LinkTarget) &&
      ::linkat(AT_FDCWD, self.text, staged.dir_fd_, staged.path_.c_str(), AT_SYMLINK_FOLLOW) == 0) {
    if (close_checked(seam, fd) != 0) {
      // The new file is in place but may not hold what was written: take it away again, so the
      // target is missing as it was.
      const int err = errno;
      ::unlinkat(staged.dir_fd_, staged.path_.c_str(), 0);
      return tl::make_unexpected(OsError::from_errno(err));
    }
    return Replaced::Written;
  }
  if (errno != EEXIST) {
    return failed(errno);
  }
  // The target appeared since the comparison: name the complete file beside it, then rename it
  // over the target, which readers see change from one version to the other at once. The name
  // is the staged file's own, moved on past any that exists.
  for (int attempt = 1;; ++attempt) {
    if (fails(seam, WriteStep::LinkHidden)) {
      return failed(errno);
    }
    if (::linkat(AT_FDCWD, self.text, staged.dir_fd_, staged.hidden_name().c_str(),
                 AT_SYMLINK_FOLLOW) == 0) {
      break;
    }
    if (errno != EEXIST || attempt == kNameAttempts) {
      return failed(errno);
    }
    ++staged.number_;
  }
  staged.kind_ = StagedFile::Kind::Hidden;
  if (close_checked(seam, fd) != 0 || fails(seam, WriteStep::Rename) ||
      ::renameat(staged.dir_fd_, staged.hidden_name().c_str(), staged.dir_fd_,
                 staged.path_.c_str()) != 0) {
    return failed(errno);
  }
  staged.kind_ = StagedFile::Kind::Unchanged;
  return Replaced::Written;
}

// Runs `make(name)` on the current hidden name in `dir` until it does not fail with EEXIST; the
// name stays in temp_. A name that exists moves this replacer on to the next number for good.
template <class Make>
bool FileReplacer::take_hidden_name(std::string_view dir, Make make) {
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    temp_.assign(dir);
    temp_ += prefix_;
    temp_ += std::to_string(number_);
    temp_ += kHiddenEnd;
    if (make(temp_)) {
      return true;
    }
    if (errno != EEXIST) {
      return false;
    }
    ++number_;
  }
  return false;
}

bool FileReplacer::unnamed_files_usable() {
  if (unnamed_usable_ && !proc_checked_) {
    // Without /proc an unnamed file cannot be given a name: find out once, before writing one.
    proc_checked_ = true;
    unnamed_usable_ = options_.platform.proc_fd && ::access("/proc/self/fd", F_OK) == 0;
  }
  return unnamed_usable_;
}

tl::expected<std::vector<std::string>, PathError> remove_leftover_temporaries(
    const std::string& dir) {
  auto opened = Dir::open(dir);
  if (!opened) {
    return tl::make_unexpected(PathError{std::move(opened.error()), dir});
  }
  auto entries = list_directory(opened->fd());
  if (!entries) {
    return tl::make_unexpected(PathError{std::move(entries.error()), dir});
  }
  return remove_leftover_temporaries(opened->fd(), dir, *entries);
}

bool process_gone(unsigned long long pid) {
  // This process has staged nothing where it cleans: a file under its own number is a killed
  // run's whose number it was given again.
  if (pid == static_cast<unsigned long long>(::getpid())) {
    return true;
  }
  if (pid == 0 || pid > static_cast<unsigned long long>(std::numeric_limits<pid_t>::max())) {
    return true;  // no process has such a number
  }
  // EPERM: a live process of another user; only ESRCH says that none has the number.
  return ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

bool made_by_a_gone_process(std::string_view name) {
  const auto pid = replacer_temporary_pid(name);
  return pid && process_gone(*pid);
}

tl::expected<std::vector<std::string>, PathError> remove_leftover_temporaries(
    int dir_fd, const std::string& dir, const std::vector<DirEntry>& entries) {
  std::vector<std::string> removed;
  for (const DirEntry& entry : entries) {
    if (entry.type != EntryType::Regular || !made_by_a_gone_process(entry.name)) {
      continue;
    }
    if (auto gone = remove_regular_file(dir_fd, entry.name); !gone) {
      if (gone.error().code == ENOENT) {
        continue;  // gone already
      }
      return tl::make_unexpected(PathError{std::move(gone.error()), dir + "/" + entry.name});
    }
    removed.push_back(entry.name);
  }
  return removed;
}

}  // namespace util
