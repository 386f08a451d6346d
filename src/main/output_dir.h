#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <tl/expected.hpp>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "main/output_plan.h"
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

/// Lists the output directory and each directory `plan` makes, once each, before the run writes
/// anything.
[[nodiscard]] std::vector<ListedDirectory> list_output(const SitePlan& plan,
                                                       const std::string& output);

/// Removes, from each directory listed, what a killed run left there: its hidden temporary files.
/// Call it with the output's lock held, since a running writer's files look the same. Returns the
/// lines to print as warnings for what could not be listed or removed.
[[nodiscard]] std::vector<std::string> remove_leftovers(const std::vector<ListedDirectory>& listed);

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
