#pragma once

#include <cstddef>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <variant>
#include <vector>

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
  std::size_t files_written = 0;

  bool complete() const { return !stop && skipped.empty(); }
};

/// Runs `plan` in order below `output` (joined as plain text: `output` + "/" + the entry's path):
/// makes its directories, renders its pages with `env` against `data` and the entry's variables,
/// and replaces each file atomically. `group_started` is called before the first entry of each
/// group. A file that cannot be written is skipped; a directory that cannot be made or a failed
/// render ends the plan, and what was written before stays.
[[nodiscard]] PlanOutcome execute_plan(const SitePlan& plan, const tmpl::Environment& env,
                                       const nlohmann::json& data, const std::string& output,
                                       const std::function<void(Group)>& group_started);

/// The line a run prints for each failure: "Error: " and the OS error's diagnostic with the path,
/// or the engine's error.
std::string failure_line(const WriteFailure& failure);
std::string failure_line(const PlanStop& stop);

}  // namespace site
