// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "main/link_check.h"
#include "main/output_dir.h"
#include "main/output_plan.h"
#include "tmpl/environment.h"
#include "tmpl/error.h"
#include "util/file_replacer.h"
#include "util/os_error.h"

namespace site {

/// A file that could not be written: it was skipped, and the plan went on.
struct WriteFailure {
  std::string path;  ///< the output path, as the run names it
  util::OsError error;
  std::string note = {};  ///< for a refused write, who owns the directory and who the run is
};

/// A directory that could not be made: the plan stopped there.
struct DirectoryFailure {
  std::string path;
  util::OsError error;
  std::string note = {};  ///< for a refused make, who owns the directory above and who the run is
};

/// A render that failed: the plan stopped there, its file not written.
struct RenderFailure {
  std::string path;
  tmpl::Error error;
};

/// A directory of the plan that is a symbolic link or not a directory: nothing was written.
struct OutputRefused {
  std::string line;  ///< the line to print, "Error: …"
};

/// What ended a plan before its last entry.
using PlanStop = std::variant<DirectoryFailure, RenderFailure, OutputRefused>;

/// What became of a plan's entries.
struct PlanOutcome {
  std::vector<WriteFailure> skipped;  ///< in plan order
  /// With keep-going, the pages whose render failed, in plan order: not written, their previous
  /// version left on disk.
  std::vector<RenderFailure> left_out;
  std::optional<PlanStop> stop;     ///< empty when every entry was reached
  std::size_t files_written = 0;    ///< new or changed
  std::size_t files_unchanged = 0;  ///< left as they were: same bytes already
  /// With a link scope, the files the written pages link to and the plan does not write, sorted;
  /// left empty when the plan stopped.
  std::vector<MissingTarget> missing_links;

  bool complete() const { return !stop && skipped.empty() && left_out.empty(); }
};

/// What a renderer made of one entry, waiting for the writer. Failures are boxed: a plan may hold
/// tens of thousands of slots at once, and they are rare.
namespace slot {
/// Nothing to name: a directory's entry (the writer makes it), or one passed over once the plan
/// stopped.
struct Pending {};
struct RenderFailed {
  std::unique_ptr<tmpl::Error> error;
};
/// The file on disk holds the page already: nothing is written.
struct Unchanged {};
/// The new version, written whole beside its target, to be given the target's name.
struct Staged {
  util::StagedFile file;
};
struct StageFailed {
  std::unique_ptr<util::OsError> error;
};
}  // namespace slot
using Slot = std::variant<slot::Pending, slot::RenderFailed, slot::Unchanged, slot::Staged,
                          slot::StageFailed>;

/// What every render of a plan reads, shared and read-only.
struct RenderInputs {
  const tmpl::Environment& env;
  const nlohmann::json& data;
  /// The output and its directories: an entry's file is reached through its directory's
  /// descriptor, and named in messages as the output, "/" and the entry's path.
  OutputDir& dirs;
  const OutputListing* listing{};  ///< when set, files it does not name are not looked up first
  /// Render only: nothing is compared, staged or made (a check of what a build would meet).
  bool dry_run = false;
  /// A failed render leaves its page out instead of stopping the plan.
  bool keep_going = false;
};

/// The output path of `relative`: `output`, "/" and `relative`, as plain text.
std::string output_path(const std::string& output, const std::string& relative);

/// A renderer's whole step for `entry`: renders it into `page` (its capacity kept from page to
/// page), compares the bytes with the file on disk and, when they differ, stages them beside it
/// with `replacer`. Staging waits for `may_stage`, which tells whether the plan still wants the
/// file (false: the plan stopped, and the entry is passed over).
[[nodiscard]] Slot render_entry(const OutputEntry& entry, const RenderInputs& inputs,
                                util::FileReplacer& replacer, std::string& page,
                                const std::function<bool()>& may_stage);

/// The writer's whole step for `entry`, whose slot a renderer filled: makes the directory, or
/// names the staged file, and records what became of it in `outcome`. Returns false when the plan
/// stops here (a directory that cannot be made, a failed render without keep-going).
bool commit_entry(const OutputEntry& entry, Slot&& slot, const RenderInputs& inputs,
                  PlanOutcome& outcome);

}  // namespace site
