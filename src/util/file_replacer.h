// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tl/expected.hpp>
#include <vector>

#include "util/fs.h"
#include "util/os_error.h"

namespace util {

/// How a replacer writes a file that is to change. Auto: an unnamed O_TMPFILE file linked into
/// place for a target that is missing, a hidden named file renamed over one that exists (each is
/// the file system's cheapest way for its case). UnnamedFile and HiddenFile take that way for
/// every target. Where the platform lacks what a way needs, each mode falls back to the hidden
/// file.
enum class WriteMode : std::uint8_t { Auto, UnnamedFile, HiddenFile };

/// A step of a write, named for Platform::fail.
enum class WriteStep : std::uint8_t {
  None,
  OpenUnnamed,  ///< open(dir, O_TMPFILE)
  OpenHidden,   ///< open(hidden name, O_CREAT | O_EXCL)
  Write,        ///< write(2) of the new bytes
  Close,        ///< close(2) of the new file, which may report a failed write
  LinkTarget,   ///< linkat of the unnamed file to the target's name
  LinkHidden,   ///< linkat of the unnamed file to a hidden name
  Rename,       ///< rename(2) of the hidden file over the target
};

/// Test seam: the platform features a replacer may use. Taking one away makes the replacer take
/// the road that a file system or kernel without it takes (NFS, CIFS, overlayfs, no /proc...).
struct Platform {
  /// 0, or the errno that opening an unnamed file fails with: EOPNOTSUPP (a file system without
  /// them), EISDIR or EINVAL (a kernel without O_TMPFILE). Any other errno is a plain failure.
  int tmpfile_error = 0;
  /// Whether /proc/self/fd is there to give an unnamed file a name.
  bool proc_fd = true;
  /// A step that fails with EIO each time it is taken, to show that a failure anywhere leaves the
  /// target as it was and no temporary file behind.
  WriteStep fail = WriteStep::None;
};

struct ReplacerOptions {
  WriteMode mode = WriteMode::Auto;
  /// Part of the hidden names, so that the writers of one process never meet each other's.
  unsigned writer = 0;
  Platform platform;
};

/// What is on disk at a path compared with the bytes about to be written.
enum class OnDisk : std::uint8_t { Missing, Differs, Same };

/// Compares the file at `path` (a symbolic link is not followed) with `bytes`: type and size
/// first (one statx), then the contents, read in chunks and compared as they come. Same only for
/// a regular file holding exactly those bytes; Missing when nothing is there (ENOENT); Differs for
/// everything else (other bytes, a directory, a link, a file that cannot be read...).
/// Thread-safe: it keeps no state.
[[nodiscard]] OnDisk compare_file(const std::string& path, std::string_view bytes);
/// As above, for the entry `name` of the open directory `dir_fd` (or a path relative to it).
[[nodiscard]] OnDisk compare_file(int dir_fd, std::string_view name, std::string_view bytes);

enum class Replaced : std::uint8_t { Unchanged, Written };

/// A new version of a file, written whole beside its target but not yet given the target's name
/// (FileReplacer::stage); or nothing, when the target holds the bytes already. It carries every
/// name it needs, so any thread may commit it. One that is dropped without being committed leaves
/// nothing behind.
class StagedFile {
 public:
  StagedFile() = default;
  StagedFile(StagedFile&& other) noexcept;
  StagedFile& operator=(StagedFile&& other) noexcept;
  StagedFile(const StagedFile&) = delete;
  StagedFile& operator=(const StagedFile&) = delete;
  ~StagedFile();

  /// Whether there is nothing to commit: the target holds the bytes already.
  bool unchanged() const noexcept { return kind_ == Kind::Unchanged; }

 private:
  friend class FileReplacer;
  friend tl::expected<Replaced, OsError> commit(StagedFile staged);
  enum class Kind : std::uint8_t { Unchanged, Unnamed, Hidden };
  void discard() noexcept;
  // The hidden name with the number `number_`: the file itself when Hidden, for an Unnamed one
  // the first name tried should its target appear before the commit.
  std::string hidden_name() const;

  Kind kind_ = Kind::Unchanged;
  WriteStep fail_ = WriteStep::None;  // the seam of the replacer that staged it
  int fd_ = -1;                       // Unnamed: the open unnamed file, written whole
  int dir_fd_ = -1;                   // what the names below are relative to (not owned)
  unsigned number_ = 0;
  std::string path_;    // the target
  std::string hidden_;  // the target's directory and the writer's prefix of hidden names
};

/// Writes files atomically: a reader of a target sees its old version or its new one, never a
/// part. New files get mode 0666 less the umask; a new version of an existing file gets the
/// permission bits and the group of the one it replaces (the group where the process may give
/// it). On failure the target is as it was and no
/// temporary file is left (a killed process can leave one; see remove_leftover_temporaries).
///
/// A replacer keeps what it learns about the platform and the number it names hidden files with,
/// so one replacer stages for one thread at a time; give each its own `writer` number. Its
/// temporary files are named, in the target's directory:
///   .drovik2-{pid}-{writer}-{n}.tmp
/// with the process id, the writer number and n in decimal without leading zeros. n starts at 0
/// and stays while each file is renamed away before the next is made, so a run reuses one name
/// per directory; a name that exists already (left by a killed run of the same process id, or a
/// staged file not committed yet) moves it on to n + 1.
class FileReplacer {
 public:
  explicit FileReplacer(ReplacerOptions options = {});

  /// Makes the file at `path` hold `bytes`. When it already holds exactly them, nothing is done:
  /// its bytes, times, inode and mode stay (Unchanged). Otherwise it is replaced atomically.
  [[nodiscard]] tl::expected<Replaced, OsError> replace(const std::string& path,
                                                        std::string_view bytes);
  /// As replace(), when the caller compared already (compare_file): Same does nothing; Missing
  /// and Differs write, in the way that suits each.
  [[nodiscard]] tl::expected<Replaced, OsError> replace(const std::string& path,
                                                        std::string_view bytes, OnDisk known);
  /// The first half of replace(), for a caller that writes files in one order and must name them
  /// in another (several render threads, names given in plan order): writes `bytes` whole beside
  /// `path`, as an unnamed file for a missing target or under a hidden name for an existing one.
  /// Same stages nothing. Fails as replace() does, leaving nothing behind.
  [[nodiscard]] tl::expected<StagedFile, OsError> stage(const std::string& path,
                                                        std::string_view bytes, OnDisk known);
  /// As above, for the entry `name` of the open directory `dir_fd`, which must stay open until
  /// the staged file is committed or dropped: every name is looked up relative to it.
  [[nodiscard]] tl::expected<StagedFile, OsError> stage(int dir_fd, std::string_view name,
                                                        std::string_view bytes, OnDisk known);

 private:
  struct Kept {
    unsigned mode;  // permission bits
    gid_t group;
  };
  static void keep_mode(int fd, const std::optional<Kept>& kept);
  template <class Make>
  bool take_hidden_name(std::string_view dir, Make make);
  bool unnamed_files_usable();
  enum class Staging : std::uint8_t { Done, Failed, NoUnnamedFile };
  Staging stage_unnamed(std::string_view dir, std::string_view bytes,
                        const std::optional<Kept>& kept, StagedFile& staged, OsError& error);
  tl::expected<void, OsError> stage_hidden(std::string_view dir, std::string_view bytes,
                                           const std::optional<Kept>& kept, StagedFile& staged);

  ReplacerOptions options_;
  std::string prefix_;  // ".drovik2-{pid}-{writer}-"
  unsigned number_ = 0;
  std::string temp_;            // the hidden name in use, reused from file to file
  bool unnamed_usable_ = true;  // cleared once unnamed files or /proc turn out to be missing
  bool proc_checked_ = false;
};

/// The second half of FileReplacer::replace: gives the staged file its target's name, replacing
/// what is there at once. On failure the target is as it was and the staged file is gone. Uses
/// nothing of the replacer that staged it.
[[nodiscard]] tl::expected<Replaced, OsError> commit(StagedFile staged);

/// Whether `name` is exactly a name FileReplacer gives its temporary files (any pid, writer, n).
[[nodiscard]] bool is_replacer_temporary(std::string_view name);
/// The process id in `name` when it is a replacer's temporary file's name.
[[nodiscard]] std::optional<unsigned long long> replacer_temporary_pid(std::string_view name);
/// Whether no live process has the id `pid`, or it is this process's: a temporary file under it
/// is a killed run's, as long as this process has staged nothing there yet.
[[nodiscard]] bool process_gone(unsigned long long pid);

/// Whether `name` is a replacer's temporary file made by a process that is gone: no live process
/// has its id, or it is this process's (which must have staged nothing there yet).
[[nodiscard]] bool made_by_a_gone_process(std::string_view name);

/// Removes from `dir` (not below it) every regular file named as the temporary file of a
/// replacer whose process is gone (made_by_a_gone_process): what a killed run left. A running
/// run's files, symbolic links, directories and every other name stay. Returns the names removed
/// in byte order, or the error with the directory or file at fault.
[[nodiscard]] tl::expected<std::vector<std::string>, PathError> remove_leftover_temporaries(
    const std::string& dir);
/// As above, in the open directory `dir_fd` (named `dir` in errors), from `entries`, the listing
/// of it the caller took already.
[[nodiscard]] tl::expected<std::vector<std::string>, PathError> remove_leftover_temporaries(
    int dir_fd, const std::string& dir, const std::vector<DirEntry>& entries);

namespace detail {
/// compare_file, reading through `read`.
[[nodiscard]] OnDisk compare_file(int dir_fd, const std::string& name, std::string_view bytes,
                                  ReadFn read);
}  // namespace detail

}  // namespace util
