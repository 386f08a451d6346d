#include "main/plan_executor.h"

#include <sys/resource.h>
#include <tbb/global_control.h>
#include <tbb/parallel_pipeline.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <utility>

#include "main/thread_handover.h"
#include "util/file_replacer.h"

namespace site {
namespace {

std::string path_of(const std::string& output, const std::string& relative) {
  std::string path;
  path.reserve(output.size() + 1 + relative.size());
  path += output;
  path += '/';
  path += relative;
  return path;
}

// The context of one render: `data` and the variables the entry lists, all borrowed.
tmpl::Context context_for(const OutputEntry& entry, const nlohmann::json& data) {
  tmpl::Context context;
  context.set_ref("data", data);
  for (const PageVariable& v : entry.variables) {
    context.set_ref(std::string(v.name), *v.value);
  }
  return context;
}

// One entry on its way through the pipeline. Each slot has its own file replacer, whose hidden
// names carry the slot's number. A page is rendered into its thread's buffer and written beside
// its target at once, so a slot waiting to be named holds a descriptor, not the page: only a page
// whose directory is not made yet keeps its bytes here.
struct Slot {
  explicit Slot(unsigned number) : replacer(options_for(number)) {}
  static util::ReplacerOptions options_for(unsigned number) {
    util::ReplacerOptions options;
    options.writer = number;
    return options;
  }

  const OutputEntry* entry = nullptr;
  std::string path;
  std::optional<tmpl::Error> render_error;
  std::vector<std::string> missing_links;
  util::FileReplacer replacer;
  util::OnDisk on_disk = util::OnDisk::Missing;
  // The new version, written beside its target; it is given the target's name in plan order.
  util::StagedFile staged;
  std::optional<util::OsError> stage_error;
  // Its directory was not made yet when the page was done: the bytes wait here for the writing
  // stage.
  bool stage_later = false;
  std::string later;
};

// Entries in flight at most. The naming of files is serial and in plan order, so a page that
// takes long to render (the episode index lists every episode) holds up every file after it;
// meanwhile the other jobs go on rendering and staging the pages behind it, as many as there are
// slots. A slot waiting to be named costs a descriptor and no page, so there can be many.
constexpr unsigned kMostInFlight = 4096;
// At least this many per job, so that a slow page does not hold the others up.
constexpr unsigned kSlotsPerJob = 4;
// Descriptors left for everything else the process has open.
constexpr rlim_t kSpareDescriptors = 256;
// A render buffer that grew past this (a page listing the whole catalogue) is given back after
// use rather than kept by its thread.
constexpr std::size_t kKeptBuffer = std::size_t{4} << 20;

unsigned slots_for(unsigned jobs) {
  if (jobs == 1) {
    return 1;
  }
  rlimit limit{};
  rlim_t room = kMostInFlight;
  if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
    room = limit.rlim_cur > kSpareDescriptors ? limit.rlim_cur - kSpareDescriptors : 0;
  }
  const unsigned least = jobs * kSlotsPerJob;
  return std::max(least, static_cast<unsigned>(std::min<rlim_t>(room, kMostInFlight)));
}

}  // namespace

void OutputListing::add(std::string dir, std::vector<std::string> names) {
  auto& held = dirs_[std::move(dir)];
  held.reserve(names.size());
  for (std::string& name : names) {
    held.insert(std::move(name));
  }
}

bool OutputListing::known_missing(std::string_view path) const {
  const std::size_t slash = path.rfind('/');
  const std::string_view dir = slash == std::string_view::npos ? std::string_view() : path.substr(0, slash);
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const auto listed = dirs_.find(dir);
  return listed != dirs_.end() && !listed->second.contains(name);
}

PlanOutcome execute_plan(const SitePlan& plan, const tmpl::Environment& env,
                         const nlohmann::json& data, const std::string& output,
                         const ExecuteOptions& options) {
  PlanOutcome outcome;
  const unsigned jobs = std::max(options.jobs, 1u);
  const unsigned slot_count = slots_for(jobs);
  std::vector<Slot> slots;
  slots.reserve(slot_count);
  for (unsigned i = 0; i < slot_count; ++i) {
    slots.emplace_back(i);
  }
  std::size_t next = 0;
  // Set by the writing stage when the plan must end; the input stage then stops handing out.
  std::atomic<bool> stopped = false;
  std::optional<Group> group;
  LinkReport links;

  // Reads the next entry in plan order. The pipeline keeps at most `slot_count` entries in flight
  // and retires them in order, so the slot of entry i is free again when entry i + slot_count
  // is read.
  const auto read = [&](tbb::flow_control& flow) -> Slot* {
    take_over(&work_start);
    take_over(&next);
    if (next == plan.entries.size() || stopped.load(std::memory_order_relaxed)) {
      flow.stop();
      hand_over(&next);
      return nullptr;
    }
    Slot* slot = &slots[next % slot_count];
    take_over(slot);
    slot->entry = &plan.entries[next++];
    slot->path = path_of(output, slot->entry->path);
    slot->render_error.reset();
    slot->missing_links.clear();
    slot->staged = util::StagedFile();
    slot->stage_error.reset();
    slot->stage_later = false;
    slot->later.clear();
    hand_over(slot);
    hand_over(&next);
    return slot;
  };
  // Renders a page, compares it with the file on disk and writes a changed one beside it; any
  // number of these run at once, each with its own slot. Only the naming waits for plan order.
  const auto render_slot = [&](Slot* slot) {
    const OutputEntry& entry = *slot->entry;
    if (entry.kind == OutputEntry::Kind::MakeDirectory || stopped.load(std::memory_order_relaxed)) {
      return;
    }
    // Each thread renders into its own buffer, which keeps its capacity from page to page.
    thread_local std::string page;
    std::string_view bytes = entry.bytes;
    if (entry.kind == OutputEntry::Kind::Render) {
      page.clear();
      if (auto rendered = env.render_to(entry.template_name, context_for(entry, data), page);
          !rendered) {
        slot->render_error = std::move(rendered.error());
        return;
      }
      if (options.link_scope != nullptr && entry.path.ends_with(".html")) {
        find_missing_links(page, *options.link_scope, slot->missing_links);
      }
      bytes = page;
    }
    slot->on_disk = options.listing != nullptr && options.listing->known_missing(entry.path)
                        ? util::OnDisk::Missing
                        : util::compare_file(slot->path, bytes);
    auto staged = slot->replacer.stage(slot->path, bytes, slot->on_disk);
    if (staged) {
      slot->staged = std::move(*staged);
    } else if (staged.error().code == ENOENT) {
      // The directory comes earlier in the plan and the writing stage has not reached it yet.
      slot->stage_later = true;
      if (entry.kind == OutputEntry::Kind::Render) {
        slot->later.assign(page);
      }
    } else {
      slot->stage_error = std::move(staged.error());
    }
    if (page.capacity() > kKeptBuffer) {
      std::string().swap(page);
    }
  };
  const auto render = [&](Slot* slot) -> Slot* {
    take_over(&work_start);
    take_over(slot);
    render_slot(slot);
    hand_over(slot);
    return slot;
  };
  // Makes directories and names files strictly in plan order, so the files appear in that order
  // and the first failure met is the one a single thread would meet.
  const auto write_slot = [&](Slot* slot) {
    if (stopped.load(std::memory_order_relaxed)) {
      return;
    }
    const OutputEntry& entry = *slot->entry;
    if (group != entry.group) {
      group = entry.group;
      if (options.group_started) {
        options.group_started(entry.group);
      }
    }
    if (entry.kind == OutputEntry::Kind::MakeDirectory) {
      if (auto made = util::make_dirs(slot->path); !made) {
        outcome.stop = DirectoryFailure{std::move(slot->path), std::move(made.error())};
        stopped = true;
      }
      return;
    }
    if (slot->render_error) {
      outcome.stop = RenderFailure{std::move(slot->path), std::move(*slot->render_error)};
      stopped = true;
      return;
    }
    links.add(entry.path, slot->missing_links);
    tl::expected<util::Replaced, util::OsError> done = tl::make_unexpected(util::OsError());
    if (slot->stage_error) {
      done = tl::make_unexpected(std::move(*slot->stage_error));
    } else if (slot->stage_later) {
      const std::string_view bytes =
          entry.kind == OutputEntry::Kind::Render ? std::string_view(slot->later) : entry.bytes;
      done = slot->replacer.replace(slot->path, bytes, slot->on_disk);
    } else {
      done = slot->replacer.commit(std::move(slot->staged));
    }
    if (!done) {
      // Not fatal: the rest of the site is still written, and the run's status tells of the loss.
      outcome.skipped.push_back(WriteFailure{std::move(slot->path), std::move(done.error())});
      return;
    }
    ++(*done == util::Replaced::Written ? outcome.files_written : outcome.files_unchanged);
  };
  const auto write = [&](Slot* slot) {
    take_over(&work_start);
    take_over(slot);
    take_over(&outcome);
    write_slot(slot);
    hand_over(&outcome);
    hand_over(slot);  // free for the entry it serves next
  };

  // One job is the same pipeline with one slot, run on the calling thread alone. More jobs than
  // CPUs is the caller's choice: the limit is raised to it rather than TBB warning about it.
  tbb::global_control threads(tbb::global_control::max_allowed_parallelism, jobs);
  tbb::task_arena arena(static_cast<int>(jobs));
  arena.execute([&] {
    const auto stages = tbb::make_filter<void, Slot*>(tbb::filter_mode::serial_in_order, read) &
                        tbb::make_filter<Slot*, Slot*>(tbb::filter_mode::parallel, render) &
                        tbb::make_filter<Slot*, void>(tbb::filter_mode::serial_in_order, write);
    hand_over(&work_start);  // the stages as made here, for the threads that run them
    tbb::parallel_pipeline(slot_count, stages);
  });
  // Whatever thread ran each stage last, this one now sees all they did.
  take_over(&next);
  take_over(&outcome);
  for (Slot& slot : slots) {
    take_over(&slot);
  }
  if (!outcome.stop) {
    outcome.missing_links = links.missing();
  }
  return outcome;
}

std::string failure_line(const WriteFailure& failure) {
  return "Error: " + failure.error.diagnostic() + " (writing " + failure.path + ")";
}

std::string failure_line(const PlanStop& stop) {
  if (const auto* dir = std::get_if<DirectoryFailure>(&stop)) {
    return "Error: " + dir->error.diagnostic() + " (creating directory " + dir->path + ")";
  }
  return std::get<RenderFailure>(stop).error.to_string();
}

}  // namespace site
