#pragma once

#include <cstddef>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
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
  std::size_t files_written = 0;    ///< new or changed
  std::size_t files_unchanged = 0;  ///< left as they were: same bytes already
  /// With a link scope, the files the written pages link to and the plan does not write, sorted;
  /// left empty when the plan stopped.
  std::vector<MissingTarget> missing_links;

  bool complete() const { return !stop && skipped.empty(); }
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
