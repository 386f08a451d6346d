#pragma once

#include <iosfwd>
#include <optional>
#include <string>
#include <tl/expected.hpp>
#include <vector>

#include "main/version.h"
#include "tavu_helpers/args.h"

namespace site {

/// How a parse ended without options to run on: help or version shown (status 0), or a usage error
/// (status 2).
struct ArgsExit {
  int status = 0;
};

/// What the command line gives a run: the seven values templates see as `data.tavu.args`, and the
/// options that steer the run without being shown to templates.
struct CommandLine {
  tavu::Args args;
  /// `--site-origin`, checked: scheme, host and optional port, without a trailing slash.
  std::optional<std::string> site_origin;
};

/// Parses the command line (`argv[0]` is the program name and is ignored). Help and version go to
/// `out`, usage errors to `err`; either way the caller ends the process with the returned status.
[[nodiscard]] tl::expected<CommandLine, ArgsExit> parse_args(const std::vector<std::string>& argv,
                                                             std::ostream& out, std::ostream& err);

}  // namespace site
