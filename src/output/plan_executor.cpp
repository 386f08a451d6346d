// SPDX-License-Identifier: GPL-3.0-or-later
#include "output/plan_executor.h"

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <limits>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "output/ordered_slots.h"
#include "util/file_replacer.h"
#include "util/path.h"
#include "util/text.h"
#include "util/threads.h"

// How a plan runs, on `jobs` renderer threads beside one writer, the calling thread:
//
//   renderer:  i = the next entry; claim(i); render_entry(i): render, compare, stage; finish(i);
//              hand the page to the page reader (the link check)
//   writer:    for each i in plan order: take(i); commit_entry(i): make or name; release(i)
//
// - Order. Only the writer makes directories and names files, strictly in plan order, so the
//   files appear in that order and the first failure is the one a single thread meets, whatever
//   the number of jobs.
// - Ahead. Entry i is rendered only once entry i - OrderedSlots::kMostAhead is released.
// - Descriptors. Entry i stages a file only once entry i - StagedRoom is released (with the rest
//   of its StagedRoom::kGroup), so at most that many staged files are open at once. (A counting
//   semaphore would not do: a renderer holding a permit for a later entry could starve the one the
//   writer waits for.)
// - Directories. An entry stages its file only once the entry that makes its directory is
//   released, so no page waits in memory for its directory.
// - No deadlock. The writer waits only for the entry it takes next; a renderer waits only for the
//   release of entries before its own. Renderers take entries in increasing order, so the entry
//   the writer waits for is held by a renderer that waits, if at all, for entries already
//   released.
// - Replacers. Entry i stages with replacer i % StagedRoom, which entry i - StagedRoom, the last
//   one to use it, is done with; a staged file carries its own names, so committing it touches no
//   replacer and the writer shares no mutable state with the renderers but the slots.
//
// With one job too, the renderer runs beside the writer, so that the naming of one page overlaps
// the rendering of the next: a fresh build of 50,818 files took 7.87 s against 8.40 s on one
// thread (medians of 3, alternating, with the I/O floor at 3.75 s).

namespace site {
namespace {

// Entries holding a staged file at most, within the descriptor limit. Files are named one at a
// time in plan order, so a page that takes long to render (the episode index lists every
// episode) holds up every file after it; meanwhile the other jobs go on rendering and staging
// the pages behind it, each staged file a descriptor and no page.
struct StagedRoom {
  static constexpr rlim_t kMost = 1024;
  // A renderer a whole room ahead waits for a group of this many entries to be released rather
  // than for each one, so that the writer wakes the renderers once a group, not once a file: a
  // fresh build of 5,216 files at 15 jobs took 1.34 s of processor time waking per file against
  // 1.20 s before (medians of 10). Entry i then waits for an entry before i - room + group, still
  // before its own, since the group is no larger than the room.
  static constexpr std::size_t kGroup = 64;
  // Descriptors left for everything else the process has open, besides one per renderer (the
  // snippet it reads).
  static constexpr rlim_t kSpare = 256;

  // As many as the descriptor limit leaves room for with `jobs` renderers, up to kMost, and at
  // least one. A soft limit below what that needs (1024 under systemd) is raised toward the hard
  // one, as far as it allows; nothing here uses select(), which is what the low soft limit
  // guards.
  static std::size_t for_jobs(unsigned jobs) {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
      return kMost;
    }
    const rlim_t wanted = kMost + kSpare + jobs;
    if (limit.rlim_cur < wanted) {
      rlimit raised = limit;
      raised.rlim_cur = limit.rlim_max == RLIM_INFINITY ? wanted : std::min(wanted, limit.rlim_max);
      if (raised.rlim_cur > limit.rlim_cur && ::setrlimit(RLIMIT_NOFILE, &raised) == 0) {
        limit = raised;
      }
    }
    const rlim_t taken = kSpare + jobs;
    const rlim_t room = limit.rlim_cur > taken ? limit.rlim_cur - taken : 1;
    return static_cast<std::size_t>(std::clamp<rlim_t>(room, 1, kMost));
  }
};

// A render buffer that grew past this (a page listing the whole catalogue) is given back after
// use rather than kept by its thread.
constexpr std::size_t kKeptBuffer = std::size_t{4} << 20;

constexpr std::size_t kNoDirectory = std::numeric_limits<std::size_t>::max();

// For each entry, the entry that makes its directory (the last one before it for that
// directory; for a file of the output itself, the first directory made, which makes the output
// with it), or kNoDirectory.
std::vector<std::size_t> directory_entries(const SitePlan& plan) {
  std::vector<std::size_t> made_by(plan.entries.size(), kNoDirectory);
  std::unordered_map<std::string_view, std::size_t> latest;
  std::size_t first = kNoDirectory;
  for (std::size_t i = 0; i < plan.entries.size(); ++i) {
    const OutputEntry& entry = plan.entries[i];
    if (entry.kind == OutputEntry::Kind::MakeDirectory) {
      latest[entry.path] = i;
      first = std::min(first, i);
      continue;
    }
    const std::string_view directory = util::split_path(entry.path).directory;
    if (directory.empty()) {
      made_by[i] = first;
    } else if (const auto found = latest.find(directory); found != latest.end()) {
      made_by[i] = found->second;
    }
  }
  return made_by;
}

// For each entry, whether a later one writes the same path. Both would compare with the file on
// disk at the same time, and the earlier one, seeing the later one's bytes of the last run,
// would write its own: only the last one's page is the file.
std::vector<bool> superseded_entries(const SitePlan& plan) {
  std::vector<bool> superseded(plan.entries.size(), false);
  std::unordered_map<std::string_view, std::size_t> last;
  for (std::size_t i = 0; i < plan.entries.size(); ++i) {
    const OutputEntry& entry = plan.entries[i];
    if (entry.kind == OutputEntry::Kind::MakeDirectory) {
      continue;
    }
    if (const auto [at, added] = last.try_emplace(entry.path, i); !added) {
      superseded[at->second] = true;
      at->second = i;
    }
  }
  return superseded;
}

// Announces the plan's groups to the caller, each once and in order.
class GroupAnnouncer {
 public:
  explicit GroupAnnouncer(const std::function<void(Group)>& started) : started_(started) {}
  // Every group up to and including `group` not announced yet.
  void through(Group group) {
    while (next_ <= static_cast<int>(group)) {
      if (started_) {
        started_(static_cast<Group>(next_));
      }
      ++next_;
    }
  }

 private:
  const std::function<void(Group)>& started_;
  int next_ = 0;
};

constexpr Group kLastGroup = Group::SeriesAndEpisodes;

// What the renderers and the writer share for one plan.
class Execution {
 public:
  Execution(const SitePlan& plan, const RenderInputs& inputs, const ExecuteOptions& options,
            std::size_t staged_room)
      : plan_(plan),
        inputs_(inputs),
        options_(options),
        made_by_(directory_entries(plan)),
        superseded_(superseded_entries(plan)),
        render_only_(inputs),
        groups_(options.group_started) {
    render_only_.dry_run = true;
    replacers_.reserve(staged_room);
    for (std::size_t i = 0; i < staged_room; ++i) {
      util::ReplacerOptions replacer;
      replacer.writer = static_cast<unsigned>(i);
      replacers_.emplace_back(replacer);
    }
  }

  // On `jobs` renderers beside this thread, the writer, within `slot_count` slots.
  PlanOutcome run(unsigned jobs, std::size_t slot_count) {
    const std::size_t count = plan_.entries.size();
    OrderedSlots slots(count, slot_count);
    std::atomic<std::size_t> next = 0;
    std::atomic<bool> stopped = false;
    const auto renderer = [&](std::size_t) {
      std::string page;
      for (std::size_t i; (i = next.fetch_add(1, std::memory_order_relaxed)) < count;) {
        Slot& slot = slots.claim(i);
        // A page that a later entry writes again is rendered for what it may meet, not written.
        const RenderInputs& inputs = superseded_[i] ? render_only_ : inputs_;
        if (!stopped.load(std::memory_order_relaxed)) {
          slot =
              render_entry(plan_.entries[i], inputs, replacers_[i % replacers_.size()], page, [&] {
                wait_before_staging(slots, i);
                return !stopped.load(std::memory_order_relaxed);
              });
        }
        slots.finish(i);
        // The slot is the writer's now; the page is still this thread's.
        if (!stopped.load(std::memory_order_relaxed) && !superseded_[i]) {
          read_page(i, page);
        }
        if (page.capacity() > kKeptBuffer) {
          std::string().swap(page);
        }
      }
    };
    util::ThreadGroup renderers(std::min<std::size_t>(jobs, count), renderer);
    bool going = true;
    for (std::size_t i = 0; i < count; ++i) {
      Slot& slot = slots.take(i);
      if (going && !commit(i, std::move(slot))) {
        going = false;
        stopped.store(true, std::memory_order_relaxed);
      }
      // After a stop the rest is only released, so that every renderer's wait ends; what was
      // staged goes with its slot.
      slots.release(i);
    }
    renderers.join();
    return finish_outcome();
  }

 private:
  // The waits of entry `i` before it stages a file: for the entry that makes its directory, and
  // for the one StagedRoom before it, whose replacer and descriptor it takes over.
  void wait_before_staging(OrderedSlots& slots, std::size_t i) {
    std::size_t after = made_by_[i];
    if (const std::size_t room = replacers_.size(); i >= room) {
      // Waits for the last entry of the group holding i - room: the renderers that are the whole
      // room ahead wait on one slot and are woken together, once a group.
      const std::size_t group = std::min(StagedRoom::kGroup, room);
      const std::size_t behind = i - room;
      const std::size_t last_of_group = behind + (group - 1 - behind % group);
      after = after == kNoDirectory ? last_of_group : std::max(after, last_of_group);
    }
    if (after != kNoDirectory) {
      slots.wait_released(after);
    }
  }

  void read_page(std::size_t i, std::string_view page) {
    const OutputEntry& entry = plan_.entries[i];
    if (options_.page_reader != nullptr && entry.kind == OutputEntry::Kind::Render &&
        entry.path.ends_with(".html")) {
      options_.page_reader->read(i, page);
    }
  }

  // The writer's step for entry `i`; false once the plan stops.
  bool commit(std::size_t i, Slot&& slot) {
    const OutputEntry& entry = plan_.entries[i];
    groups_.through(entry.group);
    if (!commit_entry(entry, std::move(slot), inputs_, outcome_)) {
      return false;
    }
    if (i + 1 == plan_.entries.size()) {
      groups_.through(kLastGroup);
    }
    return true;
  }

  PlanOutcome finish_outcome() {
    if (plan_.entries.empty()) {
      groups_.through(kLastGroup);
    }
    return std::move(outcome_);
  }

  const SitePlan& plan_;
  const RenderInputs& inputs_;
  const ExecuteOptions& options_;
  const std::vector<std::size_t> made_by_;
  const std::vector<bool> superseded_;
  RenderInputs render_only_;
  std::vector<util::FileReplacer> replacers_;
  GroupAnnouncer groups_;
  PlanOutcome outcome_;
};

}  // namespace

namespace detail {

Bounds bounds_for(std::size_t count, unsigned jobs) {
  const std::size_t slots = std::max<std::size_t>(std::min(count, OrderedSlots::kMostAhead), 1);
  return Bounds{slots, std::min(StagedRoom::for_jobs(std::max(jobs, 1u)), slots)};
}

PlanOutcome execute_plan(const SitePlan& plan, const tmpl::Environment& env,
                         const nlohmann::json& data, OutputDir& output,
                         const ExecuteOptions& options, Bounds bounds) {
  const RenderInputs inputs{
      env, data, output, options.listing, options.dry_run, options.on_render_failure};
  Execution execution(plan, inputs, options, std::max<std::size_t>(bounds.staged, 1));
  return execution.run(std::max(options.jobs, 1u), bounds.slots);
}

}  // namespace detail

PlanOutcome execute_plan(const SitePlan& plan, const tmpl::Environment& env,
                         const nlohmann::json& data, OutputDir& output,
                         const ExecuteOptions& options) {
  return detail::execute_plan(plan, env, data, output, options,
                              detail::bounds_for(plan.entries.size(), options.jobs));
}

PlanOutcome execute_plan(const SitePlan& plan, const tmpl::Environment& env,
                         const nlohmann::json& data, const std::string& output,
                         const ExecuteOptions& options) {
  auto dirs = OutputDir::open(output, plan);
  if (!dirs) {
    PlanOutcome refused;
    refused.stop = OutputRefused{std::move(dirs.error())};
    return refused;
  }
  return execute_plan(plan, env, data, *dirs, options);
}

std::string failure_line(const WriteFailure& failure) {
  return "Error: " + failure.error.diagnostic() + " (writing " + failure.path + ")" + failure.note;
}

std::string failure_line(const PlanStop& stop) {
  if (const auto* dir = std::get_if<DirectoryFailure>(&stop)) {
    return "Error: " + dir->error.diagnostic() + " (creating directory " + dir->path + ")" +
           dir->note;
  }
  if (const auto* refused = std::get_if<OutputRefused>(&stop)) {
    return refused->line;
  }
  return std::get<RenderFailure>(stop).error.to_string();
}

std::optional<std::string> WriteFailureLines::add(const WriteFailure& failure) {
  if (added_ < kWriteFailuresShown) {
    ++added_;
    return failure_line(failure);
  }
  std::string directory(util::split_path(failure.path).directory);
  // Failures come directory by directory, in plan order: the group is nearly always the last.
  const auto same = [&](const Counted& c) {
    return c.directory == directory && c.error == failure.error.message && c.note == failure.note;
  };
  if (const auto found = std::find_if(counted_.rbegin(), counted_.rend(), same);
      found != counted_.rend()) {
    ++found->files;
    return std::nullopt;
  }
  counted_.push_back(Counted{std::move(directory), failure.error.message, failure.note, 1});
  return std::nullopt;
}

std::vector<std::string> WriteFailureLines::counted() {
  std::vector<std::string> lines;
  for (const Counted& c : counted_) {
    lines.push_back("Error: … and " + util::grouped(c.files) +
                    (c.files == 1 ? " more file in " : " more files in ") + c.directory +
                    "/ not written: " + c.error + c.note);
  }
  counted_.clear();
  return lines;
}

}  // namespace site
