// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The run in phases, each handing its values to the next: prepare (lock, load, artwork, engine),
// execute (the site's plan, then the search index's), report (what to print and the status, from
// what execute found) and finish (the media cache, --prune).

#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "main/command_line.h"
#include "main/console.h"
#include "media/artwork.h"
#include "media/media_facts.h"
#include "output/output_dir.h"
#include "output/plan_executor.h"
#include "site/link_check.h"
#include "site/output_plan.h"
#include "tavu_helpers/catalogue.h"
#include "tmpl/environment.h"
#include "util/failure_policy.h"

namespace site {

/// What the run does, decided once from its options and handed to what acts on it.
struct RunPolicy {
  /// Whether what cannot be read or rendered is left out and named, and the rest built.
  util::OnFailure on_failure = util::OnFailure::Stop;
  /// Files are written (false for --check: everything read and rendered, nothing written).
  bool write = true;
  /// After a build that wrote its site, its own files that it did not write are removed.
  bool prune = false;
};

/// The policy of `options`: --check leaves out as --keep-going does, and writes nothing.
RunPolicy run_policy(const RunOptions& options);

/// What prepare hands on. Not movable: the engine's functions and the search index's builder
/// refer to its members.
struct Prepared {
  /// Held until the run ends; none for --check, or when the output cannot be locked.
  OutputLock lock;
  /// The lock was taken before prepare, to read the build log under it: prepare takes it no more.
  bool lock_taken = false;
  /// The feeds' artwork; empty without an origin.
  ArtworkSet artwork;
  /// The soundbase as the pages see it, and what its load met.
  nlohmann::json data;
  tavu::LoadReport report;
  tmpl::Environment env;
  /// What the feeds and cards read from the media, kept in the cache directory when there is one.
  std::unique_ptr<MediaFacts> facts;
  /// The origin, the index's page size and the artwork, as the plan takes them.
  PlanOptions plan_options;
  /// The audio no file stands for, which the feeds leave out (PlanOptions::unoffered_audio).
  std::unordered_set<std::string> unoffered_audio;

  Prepared() = default;
  Prepared(const Prepared&) = delete;
  Prepared& operator=(const Prepared&) = delete;
};

/// Takes the lock on the directory `output`, saying so (unrecorded) when another run holds it.
[[nodiscard]] OutputLock wait_for_output(const std::string& output, Console& console);
/// The warning for an output that `held` could not lock.
void warn_unlocked(const std::string& output, const OutputLock& held, Console& console);

/// Locks the output (unless the lock was taken), reads the soundbase (again, should another run
/// have held the output), makes the artwork and registers the templates, printing the progress
/// lines that follow "Create data manager", the warnings of the
/// load and of the data, and the error that stops the run. False when the run cannot go on.
[[nodiscard]] bool prepare(const RunOptions& options, const RunPolicy& policy, Console& console,
                           Prepared& prepared);

/// What execute hands on.
struct Executed {
  SitePlan plan;
  std::optional<OutputDir> output;
  PlanOutcome site;
  /// The search index's plan: what became of it, or why its directory could not be opened.
  std::optional<PlanOutcome> search;
  std::optional<std::string> search_refused;
  /// The files the pages link to that the build does not write.
  std::vector<MissingTarget> missing_links;
  /// --prune removed files, or failed to: a run that repeats this one would not say so again.
  bool removed = false;
};

/// Plans the site, opens and lists the output, removes what a killed run left there, and runs the
/// site's plan while the search index is built; the index is written only when the site's plan
/// did not stop. False, with the error printed, when the output refused the plan before anything
/// was written.
[[nodiscard]] bool execute(const RunOptions& options, const RunPolicy& policy, Console& console,
                           Prepared& prepared, Executed& executed);

/// A line report() asks the run to print.
struct ReportLine {
  enum class Kind {
    Error,
    Warning,  ///< dropped by --quiet
    LeftOut,  ///< a warning naming what the build left out, which --quiet keeps
  };
  Kind kind = Kind::Error;
  std::string text;
};

/// What the run prints about its plans, and its status so far.
struct Report {
  std::vector<ReportLine> lines;
  int status = 0;
  /// The site was not written: finish() does not run.
  bool stopped = false;
};

/// The run's status values.
inline constexpr int kFailed = 1;
/// The site was updated, but not completely: something was left out.
inline constexpr int kIncomplete = 3;

/// The lines and the status of what execute found, in the order a run prints them: the files not
/// written, what stopped a plan (with what to mend), the pages left out and the dead links.
[[nodiscard]] Report report(const RunOptions& options, const Prepared& prepared,
                            const Executed& executed);

/// Keeps what was learned of the media and, with --prune, removes the site's own files that the
/// build did not write. Returns the run's status, `status` or kFailed when a removal failed.
[[nodiscard]] int finish(const RunPolicy& policy, Console& console, Prepared& prepared,
                         Executed& executed, int status);

}  // namespace site
