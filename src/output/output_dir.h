// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tl/expected.hpp>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "output/plan.h"
#include "util/dir.h"
#include "util/dir_lock.h"
#include "util/fs.h"
#include "util/os_error.h"

namespace site {

/// The run's hold on its output directory: one run writes it at a time.
struct OutputLock {
  std::optional<util::DirectoryLock> lock;  ///< empty when the directory could not be locked
  bool waited = false;                      ///< another run held it first
  /// Why the directory could not be locked (a file system without locks), for the run to say.
  std::optional<util::OsError> error;
};

/// Takes the lock on the directory `output`, calling `waiting` once before it waits for another
/// run that holds it.
[[nodiscard]] OutputLock lock_output(const std::string& output,
                                     const std::function<void()>& waiting);

/// Whether `path` is a directory this process can list.
[[nodiscard]] bool is_listable_directory(const std::string& path);

/// One directory of the output as it was before the run wrote anything.
struct ListedDirectory {
  std::string relative;  ///< below the output, "" for the output itself
  std::string path;      ///< as the run names it: the output, "/" and `relative`
  /// Its entries in byte order, or why it could not be listed (ENOENT: not there yet).
  tl::expected<std::vector<util::DirEntry>, util::OsError> entries;
};

/// The output directory of a run and the directories its plan makes below it. The output is
/// opened by its name, which may lead through symbolic links (the webmaster named it); every
/// directory below it is opened through the one above it and never through a link, and files
/// are made, compared, renamed and removed relative to those, so nothing the build does can be
/// led outside the output. Safe to ask for descriptors from several threads while one thread
/// makes the directories.
class OutputDir {
 public:
  /// For the directories `plan` makes below `output`: opens those already there. Fails, before
  /// anything is written, with the line to print when one of them (or a directory above it) is a
  /// symbolic link or not a directory. An output not there yet is made by the first make().
  [[nodiscard]] static tl::expected<OutputDir, std::string> open(const std::string& output,
                                                                 const SitePlan& plan);
  /// As above for the directories `relatives` (relative to the output, "a/b" for nested ones).
  [[nodiscard]] static tl::expected<OutputDir, std::string> open(
      const std::string& output, const std::vector<std::string>& relatives);

  const std::string& path() const { return output_; }
  /// The descriptor of the output ("") or of one of its planned directories, or -1 while it is
  /// not there (or not planned).
  [[nodiscard]] int fd_of(std::string_view relative) const;
  /// Makes the planned directory `relative` and those above it that are missing (the output too,
  /// with its parents), each through the one above it; one there already is used as it is. A
  /// directory that cannot be made, or is not one, is an error.
  [[nodiscard]] tl::expected<void, util::OsError> make(std::string_view relative);

  /// For a write refused in the directory `relative` (or below it, in a directory not made): who
  /// owns it and who this run is, " (site/serie is owned by root; this run is drovik2)"; "" when
  /// that cannot be told.
  [[nodiscard]] std::string permission_note(std::string_view relative) const;
  /// For a make of `relative` that failed with `error` because the output, or a directory above
  /// it, is a symbolic link that leads to nothing: the line to print, "Error: site is a symbolic
  /// link to gone, which is missing, not a directory (creating directory site/serie)"; "" when
  /// that is not why.
  [[nodiscard]] std::string dangling_link(std::string_view relative,
                                          const util::OsError& error) const;

  /// Opens the entry `name` of the output, one that the plan does not make, as Dir::open_below
  /// does: never through a link. Fails with ENOENT while the output itself is not there.
  [[nodiscard]] tl::expected<util::Dir, util::OsError> open_unplanned(std::string_view name) const;

  /// Lists the output and each planned directory, once each, before the run writes anything.
  [[nodiscard]] std::vector<ListedDirectory> list() const;
  /// Removes, from each directory `listed`, what a killed run left there: its hidden temporary
  /// files, those of runs whose process is gone. Returns the lines to print as warnings for what
  /// could not be listed or removed.
  [[nodiscard]] std::vector<std::string> remove_leftovers(
      const std::vector<ListedDirectory>& listed) const;

 private:
  struct Directory {
    std::string relative;
    std::string parent;  // relative too: "" for a directory of the output itself
    util::Dir dir;       // set once, by make() or open(); then never changed
    std::atomic<int> fd = -1;
  };
  explicit OutputDir(std::string output) : output_(std::move(output)) {}
  Directory* find(std::string_view relative) const;
  std::string refusal(std::string_view relative, int parent_fd, const util::OsError& error) const;
  tl::expected<void, util::OsError> open_root();
  void set(Directory& d, util::Dir dir);

  std::string output_;
  // The output itself first, then every planned directory and those above them, parents before
  // children. Fixed once opened: descriptors are read without a lock.
  std::vector<std::unique_ptr<Directory>> dirs_;
};

/// What the directories of an output held before a run wrote anything, for a run that holds the
/// output's lock. A file whose directory was listed and did not hold it is known to be missing: it
/// is written without looking it up first. Such a lookup costs about what the write does, and in a
/// large directory it waits for the other jobs' new names. Should a foreign process make the file
/// meanwhile, the write still replaces it atomically.
class OutputListing {
 public:
  OutputListing() = default;
  /// From the directories listed; a directory not there yet holds nothing, one that could not be
  /// listed otherwise is not known.
  explicit OutputListing(std::vector<ListedDirectory> listed);

  /// Records the names in the directory `dir`, relative to the output ("" for the output itself);
  /// an empty list for one that does not exist.
  void add(std::string dir, std::vector<std::string> names);
  /// Whether the directory of `path` (relative to the output) was listed without it.
  [[nodiscard]] bool known_missing(std::string_view path) const;

 private:
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const noexcept {
      return std::hash<std::string_view>()(text);
    }
  };
  std::unordered_map<std::string, std::unordered_set<std::string, Hash, std::equal_to<>>, Hash,
                     std::equal_to<>>
      dirs_;
};

}  // namespace site
