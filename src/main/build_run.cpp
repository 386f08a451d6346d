// SPDX-License-Identifier: GPL-3.0-or-later
#include "main/build_run.h"

#include <csignal>
#include <cstdlib>
#include <iostream>

#include "main/command_line.h"
#include "main/console.h"
#include "main/phases.h"
#include "util/memory.h"

namespace site {
namespace {

// Pools the allocator keeps for all threads (util::limit_allocator_arenas): at 50,000 episodes
// and 15 jobs, 6 rather than glibc's 120 took a sixth off a build's resident memory (8: less;
// 4 or fewer made the threads wait on each other). Pages, index and writers run three groups of
// threads at once: with a pool each, the room one thread frees stays out of the others' reach.
constexpr int kAllocatorArenas = 6;

int build(const std::vector<std::string>& argv, std::ostream& out, std::ostream& err,
          bool exit_when_done) {
  Console console(out, err);
  console.progress("Load data from soundbase");
  auto options = parse_args(argv, out, err);
  if (!options) {
    return options.error().status;
  }
  const RunPolicy policy = run_policy(*options);
  console.set_quiet(options->quiet);
  util::limit_allocator_arenas(kAllocatorArenas);

  Prepared prepared;
  if (!prepare(*options, policy, console, prepared)) {
    return kFailed;
  }
  Executed executed;
  if (!execute(*options, policy, console, prepared, executed)) {
    return kFailed;
  }
  const Report found = report(*options, prepared, executed);
  for (const ReportLine& line : found.lines) {
    switch (line.kind) {
      case ReportLine::Kind::Warning:
        console.warn(line.text);
        break;
      case ReportLine::Kind::LeftOut:
        console.left_out(line.text);
        break;
      case ReportLine::Kind::Error:
        console.fail(line.text);
        break;
    }
  }
  if (found.stopped) {
    return found.status;
  }
  const int status = finish(policy, console, prepared, executed, found.status);
  out.flush();
  if (exit_when_done) {
    // Every file is written and closed: handing the memory back to the system at exit is free,
    // while tearing down `data` and the templates node by node costs a tenth of a large build.
    err.flush();
    std::_Exit(status);
  }
  return status;
}

}  // namespace

int run(const std::vector<std::string>& argv, std::ostream& out, std::ostream& err) {
  return build(argv, out, err, /*exit_when_done=*/false);
}

int run(int argc, char** argv) {
  // A reader of the run's lines that went away (a closed pipe) is no reason to leave the site
  // half-updated: the writes to it fail, and the build goes on to its own status.
  std::signal(SIGPIPE, SIG_IGN);
  std::vector<std::string> arguments(argv, argv + argc);
  return build(arguments, std::cout, std::cerr, /*exit_when_done=*/true);
}

}  // namespace site
