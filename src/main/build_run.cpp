// SPDX-License-Identifier: GPL-3.0-or-later
#include "main/build_run.h"

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <iostream>

#include "calendar/zone.h"
#include "main/build_log.h"
#include "main/command_line.h"
#include "main/console.h"
#include "main/phases.h"
#include "tavu_helpers/json_value.h"
#include "util/memory.h"
#include "util/text.h"

namespace site {
namespace {

// Pools the allocator keeps for all threads (util::limit_allocator_arenas): at 50,000 episodes
// and 15 jobs, 6 rather than glibc's 120 took a sixth off a build's resident memory (8: less;
// 4 or fewer made the threads wait on each other). Pages, index and writers run three groups of
// threads at once: with a pool each, the room one thread frees stays out of the others' reach.
constexpr int kAllocatorArenas = 6;

// Where the station's zone is read (site::plan_site), an input outside the soundbase.
constexpr std::string_view kZoneinfoDir = "/usr/share/zoneinfo/";

// The walks and checks of the build log ask one small thing of the file system per file: on half
// the jobs, more threads would only queue on the process's table of open files.
std::size_t log_threads(const RunOptions& options) {
  return std::max(1u, options.jobs / 2);
}

// The run's status when the build log vouches for the output, after printing what the run that
// wrote it printed past the lines this run has printed `so_far`; nothing otherwise. The
// lock is taken into `prepared` either way, as a build takes it, before the log is read.
std::optional<int> replay_log(const RunOptions& options, Console& console,
                              const std::vector<PrintedLine>& so_far, Prepared& prepared) {
  const std::string& output = options.args.output;
  const std::size_t printed = so_far.size();
  if (!is_listable_directory(output)) {
    return std::nullopt;
  }
  prepared.lock = wait_for_output(output, console);
  prepared.lock_taken = true;
  if (!prepared.lock.lock) {
    return std::nullopt;
  }
  LogRead read = read_log(build_log_path(*options.cache_dir));
  if (read.warning) {
    console.note_warning(*read.warning);
  }
  if (!read.record) {
    return std::nullopt;
  }
  const BuildRecord& record = *read.record;
  if (record.program.empty() || record.program != program_identity() ||
      record.options != options_key(options) || record.printed.size() < printed ||
      !std::equal(so_far.begin(), so_far.begin() + static_cast<std::ptrdiff_t>(printed),
                  record.printed.begin()) ||
      !still_holds(record, log_threads(options))) {
    return std::nullopt;
  }
  for (std::size_t i = printed; i < record.printed.size(); ++i) {
    console.replay(record.printed[i]);
  }
  return record.status;
}

// The start of this run's build log: the soundbase as it is before the build reads any of it,
// so that whatever changes while it reads shows to the next run. None when it cannot be walked.
std::optional<BuildRecord> walk_inputs(const RunOptions& options) {
  BuildRecord record;
  record.program = program_identity();
  record.options = options_key(options);
  if (record.program.empty() || record.options.empty()) {
    return std::nullopt;
  }
  record.inputs_time = clock_seconds();
  const std::string& soundbase = options.args.soundbase_path;
  auto walked = util::walk_tree(soundbase, util::Links::Follow, log_threads(options));
  if (!walked) {
    return std::nullopt;
  }
  record.trees.push_back(RecordedTree{soundbase, util::Links::Follow, false, std::move(*walked)});
  return record;
}

// Adds the tree at `path` to `record`, or says it cannot.
bool add_tree(BuildRecord& record, const std::string& path, util::Links links, bool output,
              std::size_t threads) {
  auto walked = util::walk_tree(path, links, threads);
  if (!walked) {
    return false;
  }
  record.trees.push_back(RecordedTree{path, links, output, std::move(*walked)});
  return true;
}

// Writes the build log of a run that completed cleanly, one that a repeat of the run would
// print the same lines for: nothing pruned, no damaged cache named, the output locked throughout.
void save_log(const RunOptions& options, BuildRecord record, const Prepared& prepared,
              const Executed& executed, int status, std::vector<PrintedLine> printed,
              Console& console) {
  if (status != 0 || !prepared.lock.lock || executed.removed || prepared.facts->cache_warning()) {
    return;
  }
  const std::size_t threads = log_threads(options);
  const std::string_view named =
      util::trim_blanks(tavu::text_at(tavu::object_at(prepared.data, "config"), kZoneKey));
  std::vector<std::string> zones{std::string(kZoneinfoDir) + std::string(kDefaultZone)};
  // Only a name the calendar would read: any other text could lead the walk out of the zones'
  // directory, up to the root of the file system.
  if (!named.empty() && zone_name_shape(named)) {
    zones.push_back(std::string(kZoneinfoDir) + std::string(named));
  }
  for (const std::string& zone : zones) {
    if (!add_tree(record, zone, util::Links::Follow, false, 1)) {
      return;
    }
  }
  record.outputs_time = clock_seconds();
  const std::string media_cache = *options.cache_dir + "/" + std::string(MediaFacts::kCacheName);
  if (!add_tree(record, options.args.output, util::Links::Keep, true, threads) ||
      !add_tree(record, media_cache, util::Links::Follow, true, 1)) {
    return;
  }
  record.printed = std::move(printed);
  record.status = status;
  if (auto written = write_log(build_log_path(*options.cache_dir), record); !written) {
    console.note_warning(written.error());
  }
}

void print_report(const Report& found, Console& console) {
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
}

int done(int status, std::ostream& out, std::ostream& err, bool exit_when_done) {
  out.flush();
  if (exit_when_done) {
    // Every file is written and closed: handing the memory back to the system at exit is free,
    // while tearing down `data` and the templates node by node costs a tenth of a large build.
    err.flush();
    std::_Exit(status);
  }
  return status;
}

int build(const std::vector<std::string>& argv, std::ostream& out, std::ostream& err,
          bool exit_when_done) {
  Console console(out, err);
  std::vector<PrintedLine> printed;
  console.record(&printed);
  console.progress("Load data from soundbase");
  auto options = parse_args(argv, out, err);
  if (!options) {
    return options.error().status;
  }
  const RunPolicy policy = run_policy(*options);
  console.set_quiet(options->quiet);
  util::limit_allocator_arenas(kAllocatorArenas);

  // Before the lock is taken, here or in prepare: a line saying the run waits for another comes
  // after it in either case.
  console.progress("Create data manager");
  Prepared prepared;
  std::optional<BuildRecord> logged;
  if (options->cache_dir && policy.write) {
    if (auto status = replay_log(*options, console, printed, prepared)) {
      return done(*status, out, err, exit_when_done);
    }
    logged = walk_inputs(*options);
  }
  if (!prepare(*options, policy, console, prepared)) {
    return kFailed;
  }
  Executed executed;
  if (!execute(*options, policy, console, prepared, executed)) {
    return kFailed;
  }
  const Report found = report(*options, prepared, executed);
  print_report(found, console);
  if (found.stopped) {
    return found.status;
  }
  const int status = finish(policy, console, prepared, executed, found.status);
  if (logged) {
    console.record(nullptr);
    save_log(*options, std::move(*logged), prepared, executed, status, std::move(printed), console);
  }
  return done(status, out, err, exit_when_done);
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
