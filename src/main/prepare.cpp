// SPDX-License-Identifier: GPL-3.0-or-later
#include <algorithm>
#include <functional>
#include <memory>
#include <utility>

#include "main/phases.h"
#include "podcast/artwork_files.h"
#include "podcast/site_origin.h"
#include "search/site_search.h"
#include "site/buildable.h"
#include "site/data_warnings.h"
#include "site/media_warnings.h"
#include "site/template_functions.h"
#include "tavu_helpers/read_ahead.h"
#include "tavu_helpers/site_data.h"
#include "util/fs.h"
#include "util/threads.h"

namespace site {
namespace {

tavu::ParallelFor on_jobs(unsigned jobs) {
  return [jobs](std::size_t n, const std::function<void(std::size_t)>& body) {
    util::parallel_for(n, jobs, body);
  };
}

// The catalogue of the soundbase as the pages see it into `prepared`, or false once the reason is
// printed. With several jobs the fics are read ahead on that many threads (each read is a few
// system calls; the threads' end orders everything they did before the load takes it); the load
// still takes them in its own order. Left out, when the policy says so, is also what cannot be
// built, before the catalogue becomes `data`.
bool load_data(const RunOptions& options, const RunPolicy& policy, Console& console,
               Prepared& prepared) {
  const tavu::Args& args = options.args;
  std::optional<tavu::ReadAhead> ahead;
  if (options.jobs > 1) {
    ahead.emplace(args, on_jobs(options.jobs));
  }
  tavu::DataManager manager(args);
  auto loaded = manager.load([&console](std::string_view line) { console.progress(line); },
                             ahead ? &*ahead : nullptr, tavu::LoadOptions{policy.on_failure});
  if (!loaded) {
    console.fail(tavu::error_line(loaded.error()), loaded.error().explanation);
    return false;
  }
  if (policy.on_failure == util::OnFailure::LeaveOut) {
    leave_out_unbuildable(manager, *loaded, on_jobs(options.jobs));
  }
  // `data` is the one value the pages are rendered from, and the plan walks its sorted objects:
  // the catalogue's texts move into it rather than being copied.
  prepared.data = tavu::to_data(std::move(manager));
  prepared.report = std::move(*loaded);
  return true;
}

// Takes the lock on the output, saying so when another run holds it. A directory that cannot be
// locked (a file system without locks) is written without: the run warns and goes on.
OutputLock take_lock(const std::string& output, Console& console) {
  OutputLock held = wait_for_output(output, console);
  warn_unlocked(output, held, console);
  return held;
}

// The engine with the site's functions and compiled-in templates. The set always registers;
// should it ever not, the run stops here instead of at the first page that needs the template.
bool make_engine(const RunOptions& options, Console& console, Prepared& prepared,
                 const std::shared_ptr<AudioCopyListing>& copies,
                 const std::shared_ptr<const LearnedMedia>& learned) {
  console.progress("Create " + std::string(tmpl::kEngineName) + " instance");
  if (options.cache_dir) {
    prepared.facts = std::make_unique<MediaFacts>(
        *options.cache_dir, MediaFacts::reader_beneath(options.args.soundbase_path));
    if (const auto& warning = prepared.facts->cache_warning()) {
      console.warn(*warning);
    }
  } else {
    prepared.facts =
        std::make_unique<MediaFacts>(MediaFacts::reader_beneath(options.args.soundbase_path));
  }
  // The artwork is made later, before the first render: the functions see it by its place.
  register_template_functions(prepared.env, options.args, prepared.facts.get(),
                              std::shared_ptr<const tavu::AudioCopies>(copies, &copies->offered),
                              learned, &prepared.artwork);
  if (auto registered = prepared.env.add_templates(compiled_templates()); !registered) {
    console.fail("Error: " + registered.error().to_string());
    return false;
  }
  return true;
}

// What the build leaves out, the data that gives broken pages, and what the feeds lack: one
// warning each, naming the fic or file to mend. The plan's options follow from the data. With
// feeds, the facts their items and the cards show are learned here, so that a file that tells
// none is named once, in data order, whatever the number of jobs.
void warn_and_plan(const RunOptions& options, const RunPolicy& policy, Console& console,
                   Prepared& prepared, AudioCopyListing& copies, LearnedMedia& learned) {
  for (const tavu::LeftOut& item : prepared.report.left_out) {
    console.left_out(left_out_line(item));
  }
  for (const std::string& line :
       data_warnings(prepared.data, prepared.report, options.args, on_jobs(options.jobs))) {
    console.warn(line);
  }
  if (auto refused = unwritable_index(options.args)) {
    console.warn(*refused);
  }
  PlanOptions& plan = prepared.plan_options;
  if (auto origin = site_origin(options.site_origin, prepared.data); origin) {
    plan.origin = std::move(*origin);
  } else {
    // Not a failure: the pages are whole without feeds, and the line says how to get them.
    console.warn(origin.error());
  }
  if (plan.origin) {
    // On half the jobs: the pass opens a small file per episode and little else, and more threads
    // would only queue on the process's table of open files.
    const tavu::ParallelFor on_half = on_jobs(std::max(1u, options.jobs / 2));
    for (const std::string& line :
         media_warnings(prepared.data, options.args, copies, *prepared.facts, on_half, &learned,
                        &prepared.unoffered_audio)) {
      console.warn(line);
    }
    plan.unoffered_audio = &prepared.unoffered_audio;
    // After the media's warnings, which name an episode picture that tells nothing; written
    // into the output now, under the lock, so that no artwork is held in memory.
    prepared.artwork = podcast_artwork(options.args, prepared.data, prepared.facts.get(),
                                       options.jobs, policy.write);
  }
  plan.index_page_size = options.index_page_size;
  if (plan.origin) {
    for (const std::string& warning : prepared.artwork.warnings) {
      console.warn(warning);
    }
    plan.artwork = &prepared.artwork;
  }
}

}  // namespace

OutputLock wait_for_output(const std::string& output, Console& console) {
  // Not kept in the run's record: another run holding the output is no part of what it builds.
  return lock_output(output, [&] { console.note("Waiting for another run writing " + output); });
}

void warn_unlocked(const std::string& output, const OutputLock& held, Console& console) {
  if (held.error) {
    console.warn("Warning: cannot lock " + output + " (" + held.error->to_string() +
                 "): another run writing it at the same time would mix its files with these");
  }
}

RunPolicy run_policy(const RunOptions& options) {
  RunPolicy policy;
  policy.on_failure =
      options.keep_going || options.check ? util::OnFailure::LeaveOut : util::OnFailure::Stop;
  policy.write = !options.check;
  policy.prune = options.prune && !options.check;
  return policy;
}

bool prepare(const RunOptions& options, const RunPolicy& policy, Console& console,
             Prepared& prepared) {
  const std::string& output = options.args.output;
  // An output that exists is locked before the soundbase is read, so a run that had to wait
  // builds from the soundbase as it is once the other run is done.
  if (prepared.lock_taken) {
    warn_unlocked(output, prepared.lock, console);
  } else if (policy.write && is_listable_directory(output)) {
    prepared.lock = take_lock(output, console);
  }
  // Listed once, for the renders and for the facts learned before them, which the renders
  // then take from `learned` instead of looking at each file again.
  const auto copies = std::make_shared<AudioCopyListing>(list_copies(options.args));
  const auto learned = std::make_shared<LearnedMedia>();
  if (!load_data(options, policy, console, prepared) ||
      !make_engine(options, console, prepared, copies, learned)) {
    return false;
  }
  // A new output is made only now, so that a run that fails to read its soundbase creates
  // nothing; should another run have made and locked it meanwhile, this one waits and reads the
  // soundbase again. A directory that cannot be made is the plan's to report.
  OutputLock& lock = prepared.lock;
  if (policy.write && !lock.lock && !lock.waited && util::make_dirs(output)) {
    lock = take_lock(output, console);
    if (lock.waited) {
      if (!load_data(options, policy, console, prepared)) {
        return false;
      }
    }
  }
  warn_and_plan(options, policy, console, prepared, *copies, *learned);
  return true;
}

}  // namespace site
