// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "output/outcome.h"
#include "output/output_dir.h"
#include "output/plan.h"
#include "tmpl/environment.h"
#include "tmpl/error.h"
#include "util/failure_policy.h"
#include "util/file_replacer.h"
#include "util/os_error.h"

namespace site {

/// What a renderer made of one entry, waiting for the writer. Failures are boxed: a plan may hold
/// tens of thousands of slots at once, and they are rare.
namespace slot {
/// Nothing yet, or nothing to do: a slot no renderer has filled, or an entry passed over once the
/// plan stopped.
struct Empty {};
/// A directory's entry: the writer makes the directory.
struct Directory {};
/// Rendered and nothing more: a dry run compares, stages and names nothing.
struct Rendered {};
struct RenderFailed {
  std::unique_ptr<tmpl::Error> error;
};
/// The file on disk holds the page already: nothing is written.
struct Unchanged {};
/// A file the run wrote before the plan.
struct WrittenBefore {};
/// The new version, written whole beside its target, to be given the target's name.
struct Staged {
  util::StagedFile file;
};
struct StageFailed {
  std::unique_ptr<util::OsError> error;
};
}  // namespace slot
using Slot = std::variant<slot::Empty, slot::Directory, slot::Rendered, slot::RenderFailed,
                          slot::Unchanged, slot::Staged, slot::StageFailed, slot::WrittenBefore>;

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
  /// Whether a failed render leaves its page out instead of stopping the plan.
  util::OnFailure on_render_failure = util::OnFailure::Stop;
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
