// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <iosfwd>
#include <optional>
#include <string>
#include <tl/expected.hpp>
#include <vector>

#include "tavu_helpers/args.h"
#include "util/version.h"

namespace site {

/// How a parse ended without options to run on: help or version shown (status 0), or a usage error
/// (status 2).
struct ArgsExit {
  int status = 0;
};

/// What a run is asked to do: the seven options that templates see as `data.tavu.args`, and the
/// options of the run itself, which pages never see.
struct RunOptions {
  tavu::Args args;
  /// Pages rendered at once; 0 until parsed, then at least 1.
  unsigned jobs = 0;
  /// Remove the site's own files that this build did not write.
  bool prune = false;
  /// Leave out what cannot be built and build the rest.
  bool keep_going = false;
  /// Read and render everything as keep_going does, and write nothing.
  bool check = false;
  /// Print no warning lines.
  bool quiet = false;
  /// Tiles per page of the episode index; 0 for one page.
  std::size_t index_page_size = 0;
  /// `--site-origin`, checked: scheme, host and optional port, without a trailing slash.
  std::optional<std::string> site_origin;
  /// `--cache-dir`: where facts read from the soundbase's media (audio durations, picture sizes)
  /// are kept between runs; none by default.
  std::optional<std::string> cache_dir;
};

/// Parses the command line (`argv[0]` is the program name and is ignored). Help and version go to
/// `out`, usage errors to `err`; either way the caller ends the process with the returned status.
/// Without --jobs, one page per CPU this process may run on.
[[nodiscard]] tl::expected<RunOptions, ArgsExit> parse_args(const std::vector<std::string>& argv,
                                                            std::ostream& out, std::ostream& err);

/// The number of CPUs this process may run on (its affinity mask), at least 1.
unsigned usable_cpus();

}  // namespace site
