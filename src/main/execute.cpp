// SPDX-License-Identifier: GPL-3.0-or-later
#include <algorithm>
#include <iterator>
#include <utility>

#include "layout/page_kinds.h"
#include "main/phases.h"
#include "search/site_search.h"
#include "site/buildable.h"
#include "util/memory.h"
#include "util/threads.h"

namespace site {
namespace {

// The search index's plan, made on a thread of its own as soon as the index is built: the room
// the build freed goes back to the system while the pages render, on other threads, which would
// not reuse it. The plan holds the index's bytes until the site's plan is done.
SitePlan plan_built_index(SearchIndexBuild& index_build) {
  std::vector<search::File> files = index_build.take();
  if (index_build.reused()) {
    // The output holds this index, checked file by file: nothing to write, nor to hold meanwhile.
    files = {};
    util::release_free_memory();
    return {};
  }
  SitePlan search_plan = plan_search(std::move(files));
  util::release_free_memory();
  return search_plan;
}

// What `next` met appended to what `so_far` did, as if one plan had met both.
void add_outcome(PlanOutcome& so_far, PlanOutcome next) {
  so_far.skipped.insert(so_far.skipped.end(), std::make_move_iterator(next.skipped.begin()),
                        std::make_move_iterator(next.skipped.end()));
  so_far.stop = std::move(next.stop);
  so_far.files_written += next.files_written;
  so_far.files_unchanged += next.files_unchanged;
}

// The index's files, written in a directory of their own opened for their plans, with no progress
// line and no page read for links, on every job since the pages are done; their bytes let go at
// once. Its manifest comes last, and only once every file it names is written: the one there
// stays otherwise, naming files no run replaces, since a file's name is its bytes'. Once a new
// manifest is in, the files neither it nor the one it replaced names go.
void write_search_index(const RunOptions& options, const Prepared& prepared, SitePlan search_plan,
                        ExecuteOptions execute, Console& console, Executed& executed) {
  const PreviousIndex previous = previous_index(options.args.output);
  const SitePlan manifest_plan = take_manifest(search_plan);
  auto search_output = OutputDir::open(options.args.output, search_plan);
  if (!search_output) {
    executed.search_refused = search_output.error();
    return;
  }
  execute.group_started = nullptr;
  execute.page_reader = nullptr;
  executed.search = execute_plan(search_plan, prepared.env, prepared.data, *search_output, execute);
  if (!executed.search->complete() || manifest_plan.entries.empty() || execute.dry_run) {
    return;
  }
  const PlanOutcome manifest =
      execute_plan(manifest_plan, prepared.env, prepared.data, *search_output, execute);
  const bool replaced = manifest.complete() && manifest.files_written > 0;
  add_outcome(*executed.search, manifest);
  if (!replaced) {
    return;
  }
  std::vector<std::string> kept = previous.named;
  const std::string below = std::string(page_directory(PageKind::SearchFile)) + "/";
  for (const OutputEntry& entry : search_plan.entries) {
    if (entry.path.starts_with(below)) {
      kept.push_back(entry.path.substr(below.size()));
    }
  }
  for (const std::string& warning :
       remove_old_index_files(options.args.output, kept, previous.earlier)) {
    console.warn(warning);
  }
}

}  // namespace

bool execute(const RunOptions& options, const RunPolicy& policy, Console& console,
             Prepared& prepared, Executed& executed) {
  const unsigned jobs = options.jobs;
  // The search index reads every description once more: built beside the pages, whose writing
  // leaves most processors idle. On half the jobs: built in about the time the pages take, it
  // leaves them processors, and fewer threads hold fewer pools of memory.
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
  SitePlan search_plan;
  util::ThreadGroup search_planner(
      1, [&](std::size_t) { search_plan = plan_built_index(index_build); });
  executed.site = execute_plan(plan, prepared.env, prepared.data, *executed.output, execute);
  search_planner.join();
  // search/ is written only by a run that wrote its site: after a stop it stays as it was, so the
  // search never shows what the pages do not.
  if (!executed.site.stop) {
    executed.missing_links = link_check.missing();
    if (index_build.reused()) {
      executed.search = PlanOutcome{};
    } else {
      write_search_index(options, prepared, std::move(search_plan), execute, console, executed);
    }
  }
  // The index's room, freed on the writer's threads, would not serve what comes after.
  util::release_free_memory();
  return true;
}

}  // namespace site
