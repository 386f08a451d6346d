#include "main/build_run.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <iostream>
#include <nlohmann/json.hpp>
#include <optional>
#include <utility>

#include "main/args.h"
#include "main/artwork_files.h"
#include "main/media_facts.h"
#include "main/output_dir.h"
#include "main/output_plan.h"
#include "main/plan_executor.h"
#include "main/prune.h"
#include "main/site_origin.h"
#include "main/template_functions.h"
#include "main/threads.h"
#include "tavu_helpers/catalogue.h"
#include "tavu_helpers/read_ahead.h"
#include "tavu_helpers/site_data.h"
#include "tmpl/environment.h"
#include "util/fs.h"

namespace site {
namespace {

constexpr int kFailed = 1;

// stdout is buffered and stderr is not: flush the progress lines first so that a log holding both
// shows the error after the phase it belongs to.
void fail_line(std::ostream& out, std::ostream& err, const std::string& line) {
  out.flush();
  err << line << '\n';
  err.flush();
}

int build(const std::vector<std::string>& argv, std::ostream& out, std::ostream& err,
          bool exit_when_done);

}  // namespace

int run(const std::vector<std::string>& argv, std::ostream& out, std::ostream& err) {
  return build(argv, out, err, /*exit_when_done=*/false);
}

int run(int argc, char** argv) {
  std::vector<std::string> arguments(argv, argv + argc);
  return build(arguments, std::cout, std::cerr, /*exit_when_done=*/true);
}

namespace {

// The catalogue of the soundbase as the pages see it, or nothing once the reason is printed.
// With several jobs the fics are read ahead on that many threads (each read is a few system calls;
// the threads' end orders everything they did before the load takes it); the load still takes
// them in its own order.
std::optional<nlohmann::json> load_data(const tavu::Args& args, unsigned jobs, std::ostream& out,
                                        std::ostream& err) {
  std::optional<tavu::ReadAhead> ahead;
  if (jobs > 1) {
    ahead.emplace(args, [jobs](std::size_t n, const std::function<void(std::size_t)>& body) {
      parallel_for(n, jobs, body);
    });
  }
  tavu::DataManager manager(args);
  auto loaded = manager.load([&out](std::string_view line) { out << line << '\n'; },
                             ahead ? &*ahead : nullptr);
  if (!loaded) {
    fail_line(out, err, tavu::error_line(loaded.error()));
    return std::nullopt;
  }
  // `data` is the one value the pages are rendered from, and the plan walks its sorted objects:
  // the catalogue's texts move into it rather than being copied.
  return tavu::to_data(std::move(manager));
}

// Takes the lock on `output`, saying so on `err` when another run holds it. A directory that
// cannot be locked (a file system without locks) is written without: the run says so and goes on.
OutputLock take_lock(const std::string& output, std::ostream& out, std::ostream& err) {
  OutputLock held = lock_output(
      output, [&] { fail_line(out, err, "Waiting for another run writing " + output); });
  if (held.error) {
    fail_line(out, err,
              "Warning: cannot lock " + output + " (" + held.error->to_string() +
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

  out << "Create data manager\n";
  // An output that exists is locked before the soundbase is read, so a run that had to wait
  // builds from the soundbase as it is once the other run is done.
  OutputLock lock;
  if (is_listable_directory(args.output)) {
    lock = take_lock(args.output, out, err);
  }
  // The feeds' artwork is made before the catalogue is loaded, while its pictures are the most
  // the run holds; it is made again should the soundbase be read again below.
  const auto make_artwork = [&] {
    const nlohmann::json fics = artwork_fics(args);
    return site_origin(options->site_origin, fics) ? podcast_artwork(args, fics, options->jobs)
                                                   : ArtworkSet{};
  };
  ArtworkSet artwork = make_artwork();
  std::optional<nlohmann::json> data = load_data(args, options->jobs, out, err);
  if (!data) {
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
  if (!lock.lock && !lock.waited && util::make_dirs(args.output)) {
    lock = take_lock(args.output, out, err);
    if (lock.waited) {
      artwork = make_artwork();
      data = load_data(args, options->jobs, out, err);
      if (!data) {
        return kFailed;
      }
    }
  }

  PlanOptions plan_options;
  if (auto origin = site_origin(options->site_origin, *data); origin) {
    plan_options.origin = std::move(*origin);
  } else {
    // Not a failure: the pages are whole without feeds, and the line says how to get them.
    fail_line(out, err, origin.error());
  }
  if (plan_options.origin) {
    for (const std::string& warning : artwork.warnings) {
      fail_line(out, err, warning);
    }
    plan_options.artwork = &artwork;
  }
  const SitePlan plan = plan_site(*data, plan_options);
  for (const std::string& warning : plan.warnings) {
    fail_line(out, err, warning);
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
  std::vector<ListedDirectory> listed = output->list();
  if (lock.lock) {
    for (const std::string& warning : output->remove_leftovers(listed)) {
      fail_line(out, err, warning);
    }
  }
  const OutputListing listing(std::move(listed));
  const LinkScope link_scope(args, plan);
  ExecuteOptions execute;
  execute.listing = &listing;
  execute.jobs = options->jobs;
  execute.link_scope = &link_scope;
  execute.group_started = [&out](Group group) { out << progress_line(group) << '\n'; };
  const PlanOutcome outcome = execute_plan(plan, env, *data, *output, execute);
  for (const WriteFailure& failure : outcome.skipped) {
    fail_line(out, err, failure_line(failure));
  }
  if (outcome.stop) {
    fail_line(out, err, failure_line(*outcome.stop));
    return kFailed;
  }
  // Dead links are the station's to mend, not a failed build.
  for (const MissingTarget& missing : outcome.missing_links) {
    fail_line(out, err, warning_line(missing, args.output));
  }
  int status = outcome.skipped.empty() ? 0 : kFailed;
  if (auto saved = facts->save(status == 0); !saved) {
    fail_line(out, err, saved.error());
  }
  // Only a build that wrote its whole site knows which pages are no longer the site's.
  if (options->prune && status == 0) {
    PruneOutcome pruned = prune_site(plan, *output);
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
