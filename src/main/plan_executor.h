#pragma once

#include <cstddef>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <variant>
#include <vector>

#include "main/link_check.h"
#include "main/output_plan.h"
#include "tmpl/environment.h"
#include "tmpl/error.h"
#include "util/fs.h"

namespace site {

/// A file that could not be written: it was skipped, and the plan went on.
struct WriteFailure {
  std::string path;  ///< the output path, as the run names it
  util::OsError error;
};

/// A directory that could not be made: the plan stopped there.
struct DirectoryFailure {
  std::string path;
  util::OsError error;
};

/// A render that failed: the plan stopped there, its file not written.
struct RenderFailure {
  std::string path;
  tmpl::Error error;
};

/// What ended a plan before its last entry.
using PlanStop = std::variant<DirectoryFailure, RenderFailure>;

/// What became of a plan's entries.
struct PlanOutcome {
  std::vector<WriteFailure> skipped;  ///< in plan order
  std::optional<PlanStop> stop;       ///< empty when every entry was reached
  std::size_t files_written = 0;      ///< new or changed
  std::size_t files_unchanged = 0;    ///< left as they were: same bytes already
  /// With a link scope, the files the written pages link to and the plan does not write, sorted;
  /// left empty when the plan stopped.
  std::vector<MissingTarget> missing_links;

  bool complete() const { return !stop && skipped.empty(); }
};

/// What the directories of an output held before a run wrote anything, for a run that holds the
/// output's lock. A file whose directory was listed and did not hold it is known to be missing: it
/// is written without looking it up first. Such a lookup costs about what the write does, and in a
/// large directory it waits for the other jobs' new names. Should a foreign process make the file
/// meanwhile, the write still replaces it atomically.
class OutputListing {
 public:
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

/// How a plan is run.
struct ExecuteOptions {
  /// Pages rendered at once (at least 1). Files are still made and written in plan order, so the
  /// result, the write order and the first failure are the same for any number.
  unsigned jobs = 1;
  /// Called before the first entry of each group is written.
  std::function<void(Group)> group_started;
  /// When set, every HTML page is read for its links to files of the site that the plan does not
  /// write; must outlive the call.
  const LinkScope* link_scope = nullptr;
  /// When set, what the output held before the run; files it does not name are written without a
  /// look at the disk first. Must outlive the call.
  const OutputListing* listing = nullptr;
  /// Entries holding a file written beside their target and not named yet, at most; 0 for as many
  /// as the descriptor limit allows, up to 1024 (a test makes it small to see them wait).
  unsigned in_flight = 0;
  /// Entries rendered ahead of the one being named, at most, unchanged ones included; 0 for the
  /// whole plan, up to 65536 (a test makes it small to see slots reused).
  std::size_t window = 0;
  /// With one renderer, the bytes of the page copies handed to the writer (to write, and to read
  /// for their links) at most at a time; the renderer writes and reads a page that does not fit
  /// itself (a test makes it small).
  std::size_t handed_in_flight = std::size_t{8} << 20;
};

/// Runs `plan` below `output` (joined as plain text: `output` + "/" + the entry's path): makes its
/// directories, renders its pages with `env` against `data` and the entry's variables, and
/// replaces each file atomically. A file that cannot be written is skipped; a directory that
/// cannot be made or a failed render ends the plan, and what was written before it stays.
/// `env.render_to` is called from several threads at once when `options.jobs` > 1.
[[nodiscard]] PlanOutcome execute_plan(const SitePlan& plan, const tmpl::Environment& env,
                                       const nlohmann::json& data, const std::string& output,
                                       const ExecuteOptions& options);

/// The line a run prints for each failure: "Error: " and the OS error's diagnostic with the path,
/// or the engine's error.
std::string failure_line(const WriteFailure& failure);
std::string failure_line(const PlanStop& stop);

}  // namespace site
