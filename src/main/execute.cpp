// SPDX-License-Identifier: GPL-3.0-or-later
#include <algorithm>
#include <utility>

#include "main/phases.h"
#include "search/site_search.h"
#include "site/buildable.h"
#include "util/memory.h"
#include "util/threads.h"

namespace site {
namespace {

// The index is written as soon as it is built, in a directory of its own opened for its plan, and
// its bytes let go at once: held until the pages are done, they would add to the most memory the
// pages take. Its plan runs on a quarter of the jobs, with no progress line and no page read for
// links.
void write_search_index(const RunOptions& options, const Prepared& prepared,
                        SearchIndexBuild& index_build, ExecuteOptions execute, Executed& executed) {
  {
    const SitePlan search_plan = plan_search(index_build.take());
    // What building the index freed, before its files are written.
    util::release_free_memory();
    for (const OutputEntry& entry : search_plan.entries) {
      executed.search_paths.push_back(entry.path);
    }
    auto search_output = OutputDir::open(options.args.output, search_plan);
    if (!search_output) {
      executed.search_refused = search_output.error();
      return;
    }
    execute.jobs = std::max(1u, options.jobs / 4);
    execute.group_started = nullptr;
    execute.page_reader = nullptr;
    executed.search =
        execute_plan(search_plan, prepared.env, prepared.data, *search_output, execute);
  }
  // The index's room, freed on its threads, would not serve the pages' threads.
  util::release_free_memory();
}

}  // namespace

bool execute(const RunOptions& options, const RunPolicy& policy, Console& console,
             Prepared& prepared, Executed& executed) {
  const unsigned jobs = options.jobs;
  // The search index reads every description once more: built beside the pages, whose writing
  // leaves most processors idle, and written beside them too by a plan of its own. On half the
  // jobs: built in about the time the pages take, it leaves them processors, and fewer threads
  // hold fewer pools of memory.
  SearchIndexBuild index_build(prepared.data, options.args, std::max(1u, jobs / 2));
  executed.plan = plan_site(prepared.data, prepared.plan_options);
  const SitePlan& plan = executed.plan;
  for (const std::string& warning : plan.warnings) {
    console.warn(warning);
  }
  // Every planned directory is checked before anything is written: one that is a link or not a
  // directory would lead the files elsewhere.
  auto output = OutputDir::open(options.args.output, plan);
  if (!output) {
    console.fail(output.error());
    return false;
  }
  executed.output.emplace(std::move(*output));
  // What the output holds spares the executor a look at each new file. With the lock held, what a
  // killed run left there goes first.
  std::vector<ListedDirectory> listed;
  if (policy.write) {
    listed = executed.output->list();
    if (prepared.lock.lock) {
      for (const std::string& warning : executed.output->remove_leftovers(listed)) {
        console.warn(warning);
      }
    }
  }
  const OutputListing listing(std::move(listed));
  const LinkScope link_scope(options.args, plan);
  LinkCheck link_check(link_scope, plan);
  ExecuteOptions execute;
  execute.listing = policy.write ? &listing : nullptr;
  execute.jobs = jobs;
  execute.page_reader = &link_check;
  execute.group_started = [&console](Group group) { console.progress(progress_line(group)); };
  execute.dry_run = !policy.write;
  // Without a key every page needs, every page would be left out, which is no site: such a build
  // stops at the first page, as any build does.
  execute.on_render_failure =
      lacks_keys_every_page_needs(prepared.data) ? util::OnFailure::Stop : policy.on_failure;
  util::ThreadGroup search_writer(1, [&](std::size_t) {
    write_search_index(options, prepared, index_build, execute, executed);
  });
  executed.site = execute_plan(plan, prepared.env, prepared.data, *executed.output, execute);
  search_writer.join();
  if (!executed.site.stop) {
    executed.missing_links = link_check.missing();
  }
  return true;
}

}  // namespace site
