// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "output/entry_step.h"
#include "output/output_dir.h"
#include "output/plan.h"
#include "tmpl/environment.h"
#include "util/failure_policy.h"

namespace site {

/// What a run reads of its rendered pages beside writing them (the site's link check).
class PageReader {
 public:
  virtual ~PageReader() = default;
  /// Reads the page of entry `index`, a render to an ".html" path the plan writes, once it is
  /// handed to the writer. Called on the renderer threads, at most once per entry; a plan that
  /// stops leaves the pages after the stop unread.
  virtual void read(std::size_t index, std::string_view page) = 0;
};

/// How a plan is run.
struct ExecuteOptions {
  /// Pages rendered at once (at least 1). Files are still made and written in plan order, so the
  /// result, the write order and the first failure are the same for any number.
  unsigned jobs = 1;
  /// Called once for each group, in order, before its first entry is written (and, for a group
  /// without entries, before the next group's); a plan that stops announces no later group.
  std::function<void(Group)> group_started;
  /// When set, every HTML page the plan writes is handed to it once rendered; must outlive the
  /// call.
  PageReader* page_reader = nullptr;
  /// When set, what the output held before the run; files it does not name are written without a
  /// look at the disk first. Must outlive the call.
  const OutputListing* listing = nullptr;
  /// Renders every page and writes nothing, no directory either: what a build would meet.
  bool dry_run = false;
  /// A page whose render fails is left out (PlanOutcome::left_out), its previous version kept on
  /// disk, and the plan goes on.
  util::OnFailure on_render_failure = util::OnFailure::Stop;
};

/// Runs `plan` in `output` (opened for this plan): makes its directories, renders its pages with
/// `env` against `data` and the entry's variables, and replaces each file atomically; a path that
/// several entries write is written by the last of them. A file that cannot be written is
/// skipped; a directory that cannot be made or a failed render ends the plan, and what was
/// written before it stays. `env.render_to` is called from several threads at once.
[[nodiscard]] PlanOutcome execute_plan(const SitePlan& plan, const tmpl::Environment& env,
                                       const nlohmann::json& data, OutputDir& output,
                                       const ExecuteOptions& options);
/// As above, in the directory `output` opened for the plan first; a planned directory that is a
/// symbolic link or not a directory stops the plan before anything is written.
[[nodiscard]] PlanOutcome execute_plan(const SitePlan& plan, const tmpl::Environment& env,
                                       const nlohmann::json& data, const std::string& output,
                                       const ExecuteOptions& options);

/// The line a run prints for each failure: "Error: " and the OS error's diagnostic with the path,
/// or the engine's error.
std::string failure_line(const WriteFailure& failure);
std::string failure_line(const PlanStop& stop);

/// The most files not written that a run names one line each; the rest are counted.
inline constexpr std::size_t kWriteFailuresShown = 20;

/// The lines for the files a run's plans could not write, in the order they are added: a full
/// disk fails every file after it, and a mail of tens of thousands of lines tells no more than
/// one line a directory.
class WriteFailureLines {
 public:
  /// failure_line(failure) while fewer than kWriteFailuresShown were added, else none: the
  /// failure is counted with those of its directory, error and note.
  [[nodiscard]] std::optional<std::string> add(const WriteFailure& failure);
  /// One line for each directory, error and note of the failures counted since the last call, in
  /// the order each was first met: "Error: … and 1,234 more files in site/episode/ not written:
  /// No space left on device".
  [[nodiscard]] std::vector<std::string> counted();

 private:
  struct Counted {
    std::string directory;
    std::string error;
    std::string note;
    std::size_t files = 0;
  };
  std::size_t added_ = 0;
  std::vector<Counted> counted_;
};

namespace detail {
/// How far the renderers may run ahead of the writer.
struct Bounds {
  std::size_t slots = 0;   ///< entries held at once, unchanged ones included (OrderedSlots)
  std::size_t staged = 0;  ///< entries holding a staged file at once
};
/// The bounds execute_plan takes for `count` entries and `jobs` renderers. The staged bound is as
/// many descriptors as the limit leaves room for (raising a soft limit toward the hard one first),
/// up to StagedRoom's most.
[[nodiscard]] Bounds bounds_for(std::size_t count, unsigned jobs);
/// execute_plan within `bounds`, for tests that make them small to see slots reused and stages
/// wait.
[[nodiscard]] PlanOutcome execute_plan(const SitePlan& plan, const tmpl::Environment& env,
                                       const nlohmann::json& data, OutputDir& output,
                                       const ExecuteOptions& options, Bounds bounds);
}  // namespace detail

}  // namespace site
