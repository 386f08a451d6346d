#include "main/plan_executor.h"

#include <tbb/parallel_pipeline.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <atomic>
#include <utility>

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

// One entry on its way through the pipeline. The slots are reused round robin, so each keeps the
// capacity of its page buffer from one page to the next.
struct Slot {
  const OutputEntry* entry = nullptr;
  std::string path;
  std::string page;
  std::optional<tmpl::Error> render_error;
  std::vector<std::string> missing_links;
};

// Entries in flight per job: enough that a slow page does not hold the others up, few enough
// that memory stays a few pages per thread.
constexpr std::size_t kSlotsPerJob = 4;

}  // namespace

PlanOutcome execute_plan(const SitePlan& plan, const tmpl::Environment& env,
                         const nlohmann::json& data, const std::string& output,
                         const ExecuteOptions& options) {
  PlanOutcome outcome;
  const unsigned jobs = std::max(options.jobs, 1u);
  const std::size_t slot_count = jobs == 1 ? 1 : jobs * kSlotsPerJob;
  std::vector<Slot> slots(slot_count);
  std::size_t next = 0;
  // Set by the writing stage when the plan must end; the input stage then stops handing out.
  std::atomic<bool> stopped = false;
  std::optional<Group> group;
  LinkReport links;

  // Reads the next entry in plan order. The pipeline keeps at most `slot_count` entries in flight
  // and retires them in order, so the slot of entry i is free again when entry i + slot_count
  // is read.
  const auto read = [&](tbb::flow_control& flow) -> Slot* {
    if (next == plan.entries.size() || stopped.load(std::memory_order_relaxed)) {
      flow.stop();
      return nullptr;
    }
    Slot* slot = &slots[next % slot_count];
    slot->entry = &plan.entries[next++];
    slot->path = path_of(output, slot->entry->path);
    slot->render_error.reset();
    slot->missing_links.clear();
    return slot;
  };
  // Renders a page; any number of these run at once, each with its own context and buffer.
  const auto render = [&](Slot* slot) -> Slot* {
    const OutputEntry& entry = *slot->entry;
    if (entry.kind != OutputEntry::Kind::Render || stopped.load(std::memory_order_relaxed)) {
      return slot;
    }
    slot->page.clear();
    if (auto rendered = env.render_to(entry.template_name, context_for(entry, data), slot->page);
        !rendered) {
      slot->render_error = std::move(rendered.error());
    } else if (options.link_scope != nullptr && entry.path.ends_with(".html")) {
      find_missing_links(slot->page, *options.link_scope, slot->missing_links);
    }
    return slot;
  };
  // Makes directories and writes files strictly in plan order, so the first failure met is the
  // one a single thread would meet.
  const auto write = [&](Slot* slot) {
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
    std::string_view bytes;
    switch (entry.kind) {
      case OutputEntry::Kind::MakeDirectory:
        if (auto made = util::make_dirs(slot->path); !made) {
          outcome.stop = DirectoryFailure{std::move(slot->path), std::move(made.error())};
          stopped = true;
        }
        return;
      case OutputEntry::Kind::Render:
        if (slot->render_error) {
          outcome.stop = RenderFailure{std::move(slot->path), std::move(*slot->render_error)};
          stopped = true;
          return;
        }
        bytes = slot->page;
        links.add(entry.path, slot->missing_links);
        break;
      case OutputEntry::Kind::Bytes:
        bytes = entry.bytes;
        break;
    }
    if (auto written = util::replace_file(slot->path, bytes); !written) {
      // Not fatal: the rest of the site is still written, and the run's status tells of the loss.
      outcome.skipped.push_back(WriteFailure{std::move(slot->path), std::move(written.error())});
      return;
    }
    ++outcome.files_written;
  };

  // One job is the same pipeline with one slot, run on the calling thread alone.
  tbb::task_arena arena(static_cast<int>(jobs));
  arena.execute([&] {
    tbb::parallel_pipeline(
        slot_count, tbb::make_filter<void, Slot*>(tbb::filter_mode::serial_in_order, read) &
                        tbb::make_filter<Slot*, Slot*>(tbb::filter_mode::parallel, render) &
                        tbb::make_filter<Slot*, void>(tbb::filter_mode::serial_in_order, write));
  });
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
