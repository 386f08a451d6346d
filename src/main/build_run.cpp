// SPDX-License-Identifier: GPL-3.0-or-later
#include "main/build_run.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <nlohmann/json.hpp>
#include <optional>
#include <utility>

#include "layout/page_kinds.h"
#include "main/args.h"
#include "media/media_facts.h"
#include "output/output_dir.h"
#include "output/plan_executor.h"
#include "output/prune.h"
#include "podcast/artwork_files.h"
#include "podcast/site_origin.h"
#include "search/site_search.h"
#include "site/buildable.h"
#include "site/data_warnings.h"
#include "site/link_check.h"
#include "site/output_plan.h"
#include "site/render_fault.h"
#include "site/template_functions.h"
#include "tavu_helpers/catalogue.h"
#include "tavu_helpers/read_ahead.h"
#include "tavu_helpers/site_data.h"
#include "tmpl/environment.h"
#include "util/fs.h"
#include "util/memory.h"
#include "util/text.h"
#include "util/threads.h"

namespace site {
namespace {

constexpr int kFailed = 1;
// The site was updated, but not completely: something was left out.
constexpr int kIncomplete = 3;
// Pools the allocator keeps for all threads (util::limit_allocator_arenas): at 50,000 episodes
// and 15 jobs, 6 rather than glibc's 120 took a sixth off a build's resident memory (8: less;
// 4 or fewer made the threads wait on each other).
constexpr int kAllocatorArenas = 6;

// stdout is buffered and stderr is not: flush the progress lines first so that a log holding both
// shows the error after the phase it belongs to.
void fail_line(std::ostream& out, std::ostream& err, const std::string& line) {
  out.flush();
  err << line << '\n';
  err.flush();
}

// An error line and, when there is one, the line that says in plain words what to fix.
void fail_lines(std::ostream& out, std::ostream& err, const std::string& line,
                const std::string& explanation) {
  // Names from the soundbase may hold any byte: the explanation stays one line a terminal shows.
  fail_line(out, err, explanation.empty() ? line : line + "\n  " + util::printable(explanation));
}

int build(const std::vector<std::string>& argv, std::ostream& out, std::ostream& err,
          bool exit_when_done);

// The directories --prune looks into, as the site's layout has them.
std::vector<PrunedDirectory> pruned_directories() {
  std::vector<PrunedDirectory> directories;
  for (const PageKindRow& row : page_kinds()) {
    if (row.prunable) {
      directories.push_back(PrunedDirectory{row.directory, row.pruned});
    }
  }
  return directories;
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

namespace {

// The catalogue of the soundbase as the pages see it, with what the load met, or nothing once the
// reason is printed. With several jobs the fics are read ahead on that many threads (each read is
// a few system calls; the threads' end orders everything they did before the load takes it); the
// load still takes them in its own order. With keep-going, what cannot be built is left out
// before the catalogue becomes `data`.
struct Loaded {
  nlohmann::json data;
  tavu::LoadReport report;
};

std::optional<Loaded> load_data(const tavu::Args& args, unsigned jobs, bool keep_going,
                                std::ostream& out, std::ostream& err) {
  const tavu::ParallelFor on_jobs = [jobs](std::size_t n,
                                           const std::function<void(std::size_t)>& body) {
    util::parallel_for(n, jobs, body);
  };
  std::optional<tavu::ReadAhead> ahead;
  if (jobs > 1) {
    ahead.emplace(args, on_jobs);
  }
  tavu::DataManager manager(args);
  auto loaded = manager.load([&out](std::string_view line) { out << line << '\n'; },
                             ahead ? &*ahead : nullptr, tavu::LoadOptions{keep_going});
  if (!loaded) {
    fail_lines(out, err, tavu::error_line(loaded.error()), loaded.error().explanation);
    return std::nullopt;
  }
  if (keep_going) {
    leave_out_unbuildable(manager, *loaded, on_jobs);
  }
  // `data` is the one value the pages are rendered from, and the plan walks its sorted objects:
  // the catalogue's texts move into it rather than being copied.
  return Loaded{tavu::to_data(std::move(manager)), std::move(*loaded)};
}

// Takes the lock on `output`, saying so on `err` when another run holds it. A directory that
// cannot be locked (a file system without locks) is written without: the run warns and goes on.
OutputLock take_lock(const std::string& output, std::ostream& out, std::ostream& err,
                     const std::function<void(const std::string&)>& warn) {
  OutputLock held = lock_output(
      output, [&] { fail_line(out, err, "Waiting for another run writing " + output); });
  if (held.error) {
    warn("Warning: cannot lock " + output + " (" + held.error->to_string() +
         "): another run writing it at the same time would mix its files with these");
  }
  return held;
}

int build(const std::vector<std::string>& argv, std::ostream& out, std::ostream& err,
          bool exit_when_done) {
  out << "Load data from soundbase\n";
  auto options = parse_args(argv, out, err);
  if (!options) {
    return options.error().status;
  }
  const tavu::Args& args = options->args;
  // --check reads and renders as --keep-going does, and writes nothing: no lock, no output.
  const bool check = options->check;
  const bool keep_going = options->keep_going || check;
  const auto warn = [&](const std::string& line) {
    if (!options->quiet) {
      fail_line(out, err, line);
    }
  };
  const unsigned jobs = options->jobs;
  // Pages, index and writers run three groups of threads at once: with a pool each, the room one
  // thread frees stays out of the others' reach.
  util::limit_allocator_arenas(kAllocatorArenas);

  out << "Create data manager\n";
  // An output that exists is locked before the soundbase is read, so a run that had to wait
  // builds from the soundbase as it is once the other run is done.
  OutputLock lock;
  if (!check && is_listable_directory(args.output)) {
    lock = take_lock(args.output, out, err, warn);
  }
  // The feeds' artwork is made before the catalogue is loaded, while its pictures are the most
  // the run holds; it is made again should the soundbase be read again below.
  const auto make_artwork = [&] {
    const nlohmann::json fics = artwork_fics(args);
    return site_origin(options->site_origin, fics) ? podcast_artwork(args, fics, jobs)
                                                   : ArtworkSet{};
  };
  ArtworkSet artwork = make_artwork();
  std::optional<Loaded> loaded = load_data(args, jobs, keep_going, out, err);
  if (!loaded) {
    return kFailed;
  }
  out << "Create " << tmpl::kEngineName << " instance\n";
  tmpl::Environment env;
  // What the feeds and cards read from the media: kept in the cache directory when there is one.
  std::optional<MediaFacts> facts;
  if (options->cache_dir) {
    facts.emplace(*options->cache_dir);
  } else {
    facts.emplace();
  }
  register_template_functions(env, args, &*facts);
  // The compiled-in set always registers; should it ever not, stop here instead of at the first
  // page that needs the template.
  if (auto registered = env.add_templates(compiled_templates()); !registered) {
    fail_line(out, err, "Error: " + registered.error().to_string());
    return kFailed;
  }

  // A new output is made only now, so that a run that fails to read its soundbase creates
  // nothing; should another run have made and locked it meanwhile, this one waits and reads the
  // soundbase again. A directory that cannot be made is the plan's to report.
  if (!check && !lock.lock && !lock.waited && util::make_dirs(args.output)) {
    lock = take_lock(args.output, out, err, warn);
    if (lock.waited) {
      artwork = make_artwork();
      loaded = load_data(args, jobs, keep_going, out, err);
      if (!loaded) {
        return kFailed;
      }
    }
  }
  const nlohmann::json& data = loaded->data;
  // What the build leaves out, and the data that gives broken pages: one warning each, naming
  // the fic or file to mend.
  for (const tavu::LeftOut& item : loaded->report.left_out) {
    warn(left_out_line(item));
  }
  const tavu::ParallelFor on_jobs = [jobs](std::size_t n,
                                           const std::function<void(std::size_t)>& body) {
    util::parallel_for(n, jobs, body);
  };
  for (const std::string& line : data_warnings(data, loaded->report, args, on_jobs)) {
    warn(line);
  }

  PlanOptions plan_options;
  if (auto origin = site_origin(options->site_origin, data); origin) {
    plan_options.origin = std::move(*origin);
  } else {
    // Not a failure: the pages are whole without feeds, and the line says how to get them.
    warn(origin.error());
  }
  plan_options.index_page_size = options->index_page_size;
  if (plan_options.origin) {
    for (const std::string& warning : artwork.warnings) {
      warn(warning);
    }
    plan_options.artwork = &artwork;
  }
  // The search index reads every description once more: built beside the pages, whose writing
  // leaves most processors idle, and written beside them too by a plan of its own.
  // On half the jobs: built in about the time the pages take, it leaves them processors,
  // and fewer threads hold fewer pools of memory.
  SearchIndexBuild index_build(data, args, std::max(1u, jobs / 2));
  const SitePlan plan = plan_site(data, plan_options);
  for (const std::string& warning : plan.warnings) {
    warn(warning);
  }
  // Every planned directory is checked before anything is written: one that is a link or not a
  // directory would lead the files elsewhere.
  auto output = OutputDir::open(args.output, plan);
  if (!output) {
    fail_line(out, err, output.error());
    return kFailed;
  }
  // What the output holds spares the executor a look at each new file. With the lock held, what a
  // killed run left there goes first.
  std::vector<ListedDirectory> listed;
  if (!check) {
    listed = output->list();
    if (lock.lock) {
      for (const std::string& warning : output->remove_leftovers(listed)) {
        warn(warning);
      }
    }
  }
  const OutputListing listing(std::move(listed));
  const LinkScope link_scope(args, plan);
  LinkCheck link_check(link_scope, plan);
  ExecuteOptions execute;
  execute.listing = check ? nullptr : &listing;
  execute.jobs = jobs;
  execute.page_reader = &link_check;
  execute.group_started = [&out](Group group) { out << progress_line(group) << '\n'; };
  execute.dry_run = check;
  // Without a key every page needs, every page would be left out, which is no site: such a build
  // stops at the first page, as any build does.
  execute.keep_going = keep_going && !lacks_keys_every_page_needs(data);
  // The index is written as soon as it is built, in a directory of its own opened for its plan,
  // and its bytes let go at once: held until the pages are done, they would add to the most
  // memory the pages take.
  std::optional<PlanOutcome> searched_outcome;
  std::optional<std::string> search_open_failure;
  std::vector<std::string> search_paths;
  util::ThreadGroup search_writer(1, [&](std::size_t) {
    {
      const SitePlan search_plan = plan_search(index_build.take());
      // What building the index freed, before its files are written.
      util::release_free_memory();
      for (const OutputEntry& entry : search_plan.entries) {
        search_paths.push_back(entry.path);
      }
      auto search_output = OutputDir::open(args.output, search_plan);
      if (!search_output) {
        search_open_failure = search_output.error();
        return;
      }
      ExecuteOptions search_execute = execute;
      search_execute.jobs = std::max(1u, jobs / 4);
      // No progress line, and no page to read for links.
      search_execute.group_started = nullptr;
      search_execute.page_reader = nullptr;
      searched_outcome = execute_plan(search_plan, env, data, *search_output, search_execute);
    }
    // The index's room, freed on its threads, would not serve the pages' threads.
    util::release_free_memory();
  });
  const PlanOutcome outcome = execute_plan(plan, env, data, *output, execute);
  search_writer.join();
  RenderFaults faults(data, plan, args);
  for (const WriteFailure& failure : outcome.skipped) {
    fail_line(out, err, failure_line(failure));
  }
  if (outcome.stop) {
    const auto* render = std::get_if<RenderFailure>(&*outcome.stop);
    fail_lines(out, err, failure_line(*outcome.stop),
               render != nullptr ? faults.explain(*render) : std::string());
    return kFailed;
  }
  if (search_open_failure) {
    fail_line(out, err, *search_open_failure);
    return kFailed;
  }
  const PlanOutcome& searched = *searched_outcome;
  for (const WriteFailure& failure : searched.skipped) {
    fail_line(out, err, failure_line(failure));
  }
  if (searched.stop) {
    fail_line(out, err, failure_line(*searched.stop));
    return kFailed;
  }
  for (const RenderFailure& failure : outcome.left_out) {
    warn(left_out_line(failure, faults.cause(failure)));
  }
  // Dead links are the station's to mend, not a failed build.
  for (const MissingTarget& missing : link_check.missing()) {
    warn(warning_line(missing, args.output));
  }
  int status = !outcome.skipped.empty() || !searched.skipped.empty()           ? kFailed
               : !outcome.left_out.empty() || !loaded->report.left_out.empty() ? kIncomplete
                                                                               : 0;
  // What was learned of the media is kept (--check writes nothing); only a run that rendered
  // every page knows which kept facts are no longer needed.
  if (!check) {
    if (auto saved = facts->save(status == 0); !saved) {
      warn(saved.error());
    }
  }
  // Only a build that wrote its site knows which pages are no longer the site's; the pages of
  // what it left out still are, and so are the files of the search index.
  std::vector<std::string> kept;
  const bool prunes = options->prune && !check && status != kFailed;
  if (prunes && !pages_left_out(loaded->report.left_out, kept)) {
    warn(
        "Warning: --prune removed nothing: a series left out could not be read, so the pages of "
        "its episodes are not known");
  } else if (prunes) {
    kept.insert(kept.end(), search_paths.begin(), search_paths.end());
    const std::vector<PrunedDirectory> directories = pruned_directories();
    PruneOutcome pruned = prune_site(plan, *output, directories, kept);
    prune_artwork(plan, *output, pruned);
    for (const std::string& path : pruned.removed) {
      out << "Removed " << path << '\n';
    }
    for (const util::PathError& failed : pruned.failed) {
      fail_line(out, err,
                "Error: " + failed.error.diagnostic() + " (removing " + failed.path + ")");
      status = kFailed;
    }
  }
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

}  // namespace site
