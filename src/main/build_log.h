// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The build log: what a complete, clean run with --cache-dir read, wrote and printed, so that a
// later run that finds all of it unchanged prints the same lines, returns the same status, and
// writes nothing.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tl/expected.hpp>
#include <vector>

#include "main/command_line.h"
#include "main/console.h"
#include "util/tree_walk.h"

namespace site {

/// A file or tree the run read (an input) or left in its output (an output), as walked.
struct RecordedTree {
  std::string path;
  util::Links links = util::Links::Follow;
  bool output = false;
  util::WalkedTree tree;

  friend bool operator==(const RecordedTree&, const RecordedTree&) = default;
};

/// What a build log holds.
struct BuildRecord {
  /// program_identity() of the run that wrote it.
  std::string program;
  /// options_key() of its options.
  std::string options;
  /// The clock, in seconds since 1970, before the inputs were walked and before the outputs
  /// were: an input or output whose modification or change time falls in that second or later
  /// may have changed after the walk without its identity showing it, so it vouches for nothing.
  std::int64_t inputs_time = 0;
  std::int64_t outputs_time = 0;
  std::vector<RecordedTree> trees;
  std::vector<PrintedLine> printed;
  int status = 0;

  friend bool operator==(const BuildRecord&, const BuildRecord&) = default;
};

/// The log's name in the cache directory.
inline constexpr std::string_view kBuildLogName = "build-log";
/// The path of the build log in `cache_dir`.
std::string build_log_path(const std::string& cache_dir);

/// The program's version and the identities of the running executable and of the libraries
/// mapped into it, so that a log written by another build of the program, or under other
/// libraries, is never trusted; empty when one of them cannot be asked.
std::string program_identity();

/// The options that change what a run writes or prints, and the working directory that relative
/// paths are taken from, in one string; not --jobs nor --quiet (the lines are recorded with what
/// --quiet drops marked).
std::string options_key(const RunOptions& options);

/// The clock now, in whole seconds since 1970.
std::int64_t clock_seconds();

/// The log's bytes: a header with the format's version, the check of the rest, then the rest.
std::string format_log(const BuildRecord& record);

/// The record in `bytes`, or nothing when they are not a whole log of this format.
std::optional<BuildRecord> parse_log(std::string_view bytes);

/// What reading a build log found.
struct LogRead {
  std::optional<BuildRecord> record;
  /// The "Warning: " line for a log that is there but damaged or too large.
  std::optional<std::string> warning;
};

/// Reads the log at `path`. A missing or unreadable log gives no record and no warning.
LogRead read_log(const std::string& path);

/// Whether every tree of `record` still has the identities it had, each older than the second of
/// its walk, asked on up to `threads` threads.
bool still_holds(const BuildRecord& record, std::size_t threads);

/// Writes the log at `path` atomically; fails with the line to print as a warning.
[[nodiscard]] tl::expected<void, std::string> write_log(const std::string& path,
                                                        const BuildRecord& record);

}  // namespace site
