// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "tmpl/error.h"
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

/// A directory of the plan that is a symbolic link or not a directory, or an output that is a
/// link to nothing: nothing was written.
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

  bool complete() const { return !stop && skipped.empty() && left_out.empty(); }
};

}  // namespace site
