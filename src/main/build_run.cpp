#include "main/build_run.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <iostream>
#include <nlohmann/json.hpp>
#include <optional>
#include <thread>
#include <utility>

#include "main/args.h"
#include "main/output_plan.h"
#include "main/plan_executor.h"
#include "main/prune.h"
#include "main/site_origin.h"
#include "main/template_functions.h"
#include "tavu_helpers/catalogue.h"
#include "tavu_helpers/read_ahead.h"
#include "tavu_helpers/site_data.h"
#include "tmpl/environment.h"
#include "util/dir_lock.h"
#include "util/file_replacer.h"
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
// With several jobs the fics are read ahead on that many threads; the load still takes them in
// its own order.
std::optional<nlohmann::json> load_data(const tavu::Args& args, unsigned jobs, std::ostream& out,
                                        std::ostream& err) {
  std::optional<tavu::ReadAhead> ahead;
  if (jobs > 1) {
    // Plain threads taking the next index: each read is a few system calls, and the threads'
    // start and join order everything they did before the load takes it.
    ahead.emplace(args, [jobs](std::size_t n, const std::function<void(std::size_t)>& body) {
      std::atomic<std::size_t> next = 0;
      std::vector<std::thread> threads;
      for (unsigned t = 0; t < std::min<std::size_t>(jobs, n); ++t) {
        threads.emplace_back([&] {
          for (std::size_t i; (i = next.fetch_add(1, std::memory_order_relaxed)) < n;) {
            body(i);
          }
        });
      }
      for (std::thread& thread : threads) {
        thread.join();
      }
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

// The run's hold on its output directory: one run writes it at a time. Takes the lock, saying so
// on `err` when another run holds it, and tells whether it waited. A directory that cannot be
// locked (a file system without locks) is written without: the run says so and goes on.
struct OutputLock {
  std::optional<util::DirectoryLock> lock;
  bool waited = false;
};
OutputLock lock_output(const std::string& output, std::ostream& out, std::ostream& err) {
  OutputLock held;
  auto lock = util::lock_directory(output, [&] {
    held.waited = true;
    fail_line(out, err, "Waiting for another run writing " + output);
  });
  if (lock) {
    held.lock.emplace(std::move(*lock));
  } else {
    fail_line(out, err,
              "Warning: cannot lock " + output + " (" + lock.error().to_string() +
                  "): another run writing it at the same time would mix its files with these");
  }
  return held;
}

bool is_directory(const std::string& path) {
  auto entries = util::list_directory(path);
  return entries.has_value();
}

// Lists the directories this run writes, once each, before it writes anything: what they hold
// spares the executor a look at each new file. With the lock held, it also removes what a killed
// run left there, its hidden temporary files (a running writer's files look the same, so only
// then).
OutputListing list_output(const SitePlan& plan, const std::string& output, bool locked,
                          std::ostream& out, std::ostream& err) {
  std::vector<std::string> dirs = {std::string()};
  for (const OutputEntry& entry : plan.entries) {
    if (entry.kind == OutputEntry::Kind::MakeDirectory &&
        std::find(dirs.begin(), dirs.end(), entry.path) == dirs.end()) {
      dirs.push_back(entry.path);
    }
  }
  OutputListing listing;
  for (std::string& relative : dirs) {
    const std::string dir = relative.empty() ? output : output + "/" + relative;
    auto entries = util::list_directory(dir);
    if (!entries) {
      // A directory not there yet holds nothing; one that is not a directory, or cannot be read,
      // is the plan's to report, its files looked up one by one.
      if (entries.error().code == ENOENT) {
        listing.add(std::move(relative), {});
      } else if (locked && entries.error().code != ENOTDIR) {
        fail_line(out, err,
                  "Warning: " + entries.error().diagnostic() +
                      " (removing a leftover temporary file in " + dir + ")");
      }
      continue;
    }
    if (locked) {
      if (auto removed = util::remove_leftover_temporaries(dir, *entries); !removed) {
        fail_line(out, err,
                  "Warning: " + removed.error().error.diagnostic() +
                      " (removing a leftover temporary file in " + removed.error().path + ")");
      }
    }
    std::vector<std::string> names;
    names.reserve(entries->size());
    for (util::DirEntry& entry : *entries) {
      names.push_back(std::move(entry.name));
    }
    listing.add(std::move(relative), std::move(names));
  }
  return listing;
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
  if (is_directory(args.output)) {
    lock = lock_output(args.output, out, err);
  }
  std::optional<nlohmann::json> data = load_data(args, options->jobs, out, err);
  if (!data) {
    return kFailed;
  }
  out << "Create " << tmpl::kEngineName << " instance\n";
  tmpl::Environment env;
  // The feeds come after every page and read most episodes' snippets again. With one renderer
  // that second read is on the path every file waits for, so what the pages read is kept for the
  // feeds, within this many bytes. With more it runs beside the writer's naming, which the end of
  // a build waits for, while the pages rendered ahead of the writer take the memory: nothing is
  // kept.
  constexpr std::size_t kSnippetReuseBudget = std::size_t{48} << 20;
  SnippetReuse snippet_reuse(kSnippetReuseBudget);
  SnippetReuse* const reuse = options->jobs == 1 ? &snippet_reuse : nullptr;
  register_template_functions(env, args, reuse);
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
    lock = lock_output(args.output, out, err);
    if (lock.waited) {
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
  const SitePlan plan = plan_site(*data, plan_options);
  if (reuse != nullptr) {
    for (const std::string_view name : plan.feed_snippets) {
      reuse->expect(name);
    }
  }
  const OutputListing listing =
      list_output(plan, args.output, lock.lock.has_value(), out, err);
  const LinkScope link_scope(args, plan);
  ExecuteOptions execute;
  execute.listing = &listing;
  execute.jobs = options->jobs;
  execute.link_scope = &link_scope;
  execute.group_started = [&out](Group group) { out << progress_line(group) << '\n'; };
  const PlanOutcome outcome = execute_plan(plan, env, *data, args.output, execute);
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
  // Only a build that wrote its whole site knows which pages are no longer the site's.
  if (options->prune && status == 0) {
    const PruneOutcome pruned = prune_site(plan, args.output);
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
