#include "main/plan_executor.h"

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <memory>
#include <thread>
#include <utility>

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

// One entry on its way from its render to its name. A page is rendered into its thread's buffer
// and written beside its target at once, so a slot waiting to be named holds at most a
// descriptor, not the page: only a page whose directory is not made yet keeps its bytes here. An
// unchanged page holds neither.
struct Slot {
  const OutputEntry* entry = nullptr;
  // Failures are rare, and a plan may have tens of thousands of slots: each is held apart.
  std::unique_ptr<tmpl::Error> render_error;
  util::OnDisk on_disk = util::OnDisk::Missing;
  // The new version, written beside its target; it is given the target's name in plan order.
  util::StagedFile staged;
  std::unique_ptr<util::OsError> stage_error;
  // The writer writes the bytes (a page's in `later`): the page was handed to it, or its directory
  // was not made yet when the page was done.
  bool stage_later = false;
  std::string later;
  // With one renderer, the renderer is the busier of the two threads: it hands a copy of its page
  // (in `later`) to the writer, which writes it and reads it for its links.
  bool handed = false;
};

// Entries holding a staged file at most. Files are named one at a time in plan order, so a page
// that takes long to render (the episode index lists every episode) holds up every file after it;
// meanwhile the other jobs go on rendering and staging the pages behind it. A staged file costs a
// descriptor and no page, so there can be many.
constexpr rlim_t kMostInFlight = 1024;
// Entries rendered ahead of the one being named, at most. Beyond the staged ones, the rest are
// pages found unchanged, which hold nothing: in a rebuild the other jobs compare most of the site
// while the episode index renders.
constexpr std::size_t kMostAhead = 65536;
// Descriptors left for everything else the process has open, besides one per renderer (the
// snippet it reads).
constexpr rlim_t kSpareDescriptors = 256;
// A render buffer that grew past this (a page listing the whole catalogue) is given back after
// use rather than kept by its thread.
constexpr std::size_t kKeptBuffer = std::size_t{4} << 20;
// Entries the writer lets finish before it wakes, when it has caught up with the renderers.
constexpr std::size_t kNamedTogether = 32;
// With one renderer, the writer writes the pages handed to it while it is fewer than this many
// entries behind; further behind, the renderer writes them beside their targets itself, as it does
// with more renderers.
constexpr std::size_t kWriterBacklog = 128;

// The buffer this thread renders pages into; it keeps its capacity from page to page.
std::string& render_buffer() {
  thread_local std::string page;
  return page;
}

// How many entries may hold a staged file at once with `jobs` renderers: as many as the descriptor
// limit leaves room for, up to kMostInFlight, and at least one (a renderer with a file to stage
// beyond them waits for the writer). A soft limit below what that needs (1024 under systemd) is
// raised toward the hard one, as far as it allows; nothing here uses select(), which is what the
// low soft limit guards.
unsigned staged_room_for(unsigned jobs, unsigned asked) {
  if (asked != 0) {
    return asked;
  }
  rlim_t room = kMostInFlight;
  if (rlimit limit{}; ::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
    const rlim_t wanted = kMostInFlight + kSpareDescriptors + jobs;
    if (limit.rlim_cur < wanted) {
      rlimit raised = limit;
      raised.rlim_cur = limit.rlim_max == RLIM_INFINITY ? wanted : std::min(wanted, limit.rlim_max);
      if (raised.rlim_cur > limit.rlim_cur && ::setrlimit(RLIMIT_NOFILE, &raised) == 0) {
        limit = raised;
      }
    }
    const rlim_t taken = kSpareDescriptors + jobs;
    room = limit.rlim_cur > taken ? limit.rlim_cur - taken : 1;
  }
  return static_cast<unsigned>(std::clamp<rlim_t>(room, 1, kMostInFlight));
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
  const bool top = slash == std::string_view::npos;
  const std::string_view dir = top ? std::string_view() : path.substr(0, slash);
  const std::string_view name = top ? path : path.substr(slash + 1);
  const auto listed = dirs_.find(dir);
  return listed != dirs_.end() && !listed->second.contains(name);
}

PlanOutcome execute_plan(const SitePlan& plan, const tmpl::Environment& env,
                         const nlohmann::json& data, const std::string& output,
                         const ExecuteOptions& options) {
  PlanOutcome outcome;
  const unsigned jobs = std::max(options.jobs, 1u);
  const std::size_t count = plan.entries.size();
  // The entry `index` is in the slot `index % slot_count`, free again once the entry
  // `index - slot_count` is written. It may hold a staged file only once the entry
  // `index - staged_room` is written, and then uses the file replacer `index % staged_room`: no
  // other entry holds that one then, so hidden names cannot collide.
  const std::size_t slot_count =
      std::max<std::size_t>(options.window != 0 ? options.window : std::min(count, kMostAhead), 1);
  const std::size_t staged_room =
      std::min<std::size_t>(staged_room_for(jobs, options.in_flight), slot_count);
  std::vector<Slot> slots(slot_count);
  std::vector<util::FileReplacer> replacers;
  replacers.reserve(staged_room);
  for (std::size_t i = 0; i < staged_room; ++i) {
    util::ReplacerOptions replacer_options;
    replacer_options.writer = static_cast<unsigned>(i);
    replacers.emplace_back(replacer_options);
  }
  const auto replacer_for = [&](std::size_t index) -> util::FileReplacer& {
    return replacers[index % staged_room];
  };
  // Set by the writer when the plan must end; the renderers then pass over what is left.
  std::atomic<bool> stopped = false;
  std::optional<Group> group;
  // Per entry: the files its page links to that the plan does not write, found after the page is
  // handed to the writer (the episode index takes a tenth of a second to read, and every file
  // after it waits for its name). They count only for a plan that did not stop, whose every page
  // the writer came to.
  std::vector<std::vector<std::string>> page_links(options.link_scope != nullptr ? count : 0);

  // Readies `slot` for the entry at `index`.
  const auto prepare = [&](Slot* slot, std::size_t index) {
    slot->entry = &plan.entries[index];
    slot->render_error.reset();
    slot->staged = util::StagedFile();
    slot->stage_error.reset();
    slot->stage_later = false;
    slot->handed = false;
    slot->later.clear();
  };
  const auto has_links = [&](const OutputEntry& entry) {
    return options.link_scope != nullptr && entry.kind == OutputEntry::Kind::Render &&
           entry.path.ends_with(".html");
  };
  // With one renderer, the writer has time to spare: it writes the pages and reads them for their
  // links, from copies the renderer hands it with the slots.
  const bool writer_takes_pages = jobs == 1;
  // The bytes of the copies handed to the writer and not done with yet.
  std::atomic<std::size_t> handed_bytes = 0;
  // Entries written (or passed over once the plan stopped), all before the count.
  std::atomic<std::size_t> written = 0;
  const auto wait_written = [&](std::size_t needed) {
    for (std::size_t w; (w = written.load(std::memory_order_acquire)) < needed;) {
      written.wait(w, std::memory_order_acquire);
    }
  };
  // Hands `slot`'s page, already compared with the file on disk, to the writer, within
  // `options.handed_in_flight` bytes of copies (the episode index does not fit): to read for its
  // links, and to write while the writer keeps up. Tells whether the writer writes it.
  const auto hand_over = [&](Slot* slot, std::size_t index, const std::string& page) {
    if (!writer_takes_pages) {
      return false;
    }
    const OutputEntry& entry = *slot->entry;
    const bool write = slot->on_disk != util::OnDisk::Same &&
                       index < written.load(std::memory_order_relaxed) + kWriterBacklog;
    const bool rendered = entry.kind == OutputEntry::Kind::Render;
    if ((!write && !has_links(entry)) ||
        (rendered &&
         handed_bytes.load(std::memory_order_relaxed) + page.size() > options.handed_in_flight)) {
      return false;
    }
    if (rendered) {
      handed_bytes.fetch_add(page.size(), std::memory_order_relaxed);
      slot->later.assign(page);
    }
    slot->handed = true;
    slot->stage_later = write;
    return write;
  };
  // Renders a page, compares it with the file on disk and writes a changed one beside it; any
  // number of these run at once, each with its own slot. Only the naming waits for plan order.
  const auto render_slot = [&](Slot* slot, std::size_t index) {
    const OutputEntry& entry = *slot->entry;
    if (entry.kind == OutputEntry::Kind::MakeDirectory || stopped.load(std::memory_order_relaxed)) {
      return;
    }
    const std::string path = path_of(output, entry.path);
    std::string& page = render_buffer();
    std::string_view bytes = entry.bytes;
    if (entry.kind == OutputEntry::Kind::Render) {
      page.clear();
      if (auto rendered = env.render_to(entry.template_name, context_for(entry, data), page);
          !rendered) {
        slot->render_error = std::make_unique<tmpl::Error>(std::move(rendered.error()));
        return;
      }
      bytes = page;
    }
    slot->on_disk = options.listing != nullptr && options.listing->known_missing(entry.path)
                        ? util::OnDisk::Missing
                        : util::compare_file(path, bytes);
    if (hand_over(slot, index, page)) {
      return;
    }
    if (slot->on_disk != util::OnDisk::Same && index >= staged_room) {
      wait_written(index - staged_room + 1);
    }
    auto staged = replacer_for(index).stage(path, bytes, slot->on_disk);
    if (staged) {
      slot->staged = std::move(*staged);
    } else if (staged.error().code == ENOENT) {
      // The directory comes earlier in the plan and the writer has not made it yet.
      slot->stage_later = true;
      if (entry.kind == OutputEntry::Kind::Render) {
        slot->later.assign(page);
      }
    } else {
      slot->stage_error = std::make_unique<util::OsError>(std::move(staged.error()));
    }
  };
  // Reads the entry's page for its links, on whichever thread holds it.
  const auto read_links = [&](std::string_view page, const OutputEntry& entry, std::size_t index) {
    if (has_links(entry) && !stopped.load(std::memory_order_relaxed)) {
      find_missing_links(page, *options.link_scope, page_links[index]);
    }
  };
  // The writer's part after naming a handed page: reads it for its links, then gives back its
  // bytes.
  const auto finish_handed = [&](Slot* slot, std::size_t index) {
    read_links(slot->later, *slot->entry, index);
    handed_bytes.fetch_sub(slot->later.size(), std::memory_order_relaxed);
  };
  // Reads the page just rendered on this thread for its links, once its slot is the writer's.
  const auto scan_links = [&](const OutputEntry& entry, std::size_t index) {
    std::string& page = render_buffer();
    read_links(page, entry, index);
    if (page.capacity() > kKeptBuffer) {
      std::string().swap(page);
    }
  };
  // Makes directories and names files strictly in plan order, so the files appear in that order
  // and the first failure met is the one a single thread would meet.
  const auto write_slot = [&](Slot* slot, std::size_t index) {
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
      if (auto made = util::make_dirs(path_of(output, entry.path)); !made) {
        outcome.stop = DirectoryFailure{path_of(output, entry.path), std::move(made.error())};
        stopped = true;
      }
      return;
    }
    if (slot->render_error) {
      outcome.stop = RenderFailure{path_of(output, entry.path), std::move(*slot->render_error)};
      stopped = true;
      return;
    }
    tl::expected<util::Replaced, util::OsError> done = tl::make_unexpected(util::OsError());
    if (slot->stage_error) {
      done = tl::make_unexpected(std::move(*slot->stage_error));
    } else if (slot->stage_later) {
      const std::string_view bytes =
          entry.kind == OutputEntry::Kind::Render ? std::string_view(slot->later) : entry.bytes;
      done = replacer_for(index).replace(path_of(output, entry.path), bytes, slot->on_disk);
    } else {
      done = replacer_for(index).commit(std::move(slot->staged));
    }
    if (!done) {
      // Not fatal: the rest of the site is still written, and the run's status tells of the loss.
      outcome.skipped.push_back(WriteFailure{path_of(output, entry.path), std::move(done.error())});
      return;
    }
    ++(*done == util::Replaced::Written ? outcome.files_written : outcome.files_unchanged);
  };

  // The renderers take entries in plan order, each into the slot `index % slot_count`, free again
  // once the entry `index - slot_count` is written; this thread writes them in plan order as they
  // are done. It waits only when the next entry is not done yet, so the naming, which is serial
  // whatever the number of jobs, goes on from file to file without a hand-over. With one renderer
  // too: the naming of one page overlaps the rendering of the next.
  std::atomic<std::size_t> next = 0;
  // Per slot: 1 + the index of the entry rendered into it last.
  std::vector<std::atomic<std::size_t>> done(slot_count);
  const auto renderer = [&] {
    for (std::size_t i; (i = next.fetch_add(1, std::memory_order_relaxed)) < count;) {
      if (i >= slot_count) {
        wait_written(i - slot_count + 1);
      }
      Slot* slot = &slots[i % slot_count];
      prepare(slot, i);
      render_slot(slot, i);
      const bool handed = slot->handed;
      done[i % slot_count].store(i + 1, std::memory_order_release);
      done[i % slot_count].notify_one();
      if (!handed) {
        scan_links(plan.entries[i], i);  // the slot is the writer's now: not touched again
      }
      if (plan.entries[i].kind == OutputEntry::Kind::MakeDirectory) {
        // The pages that follow go into this directory: a page done before the writer made it
        // would have to keep its bytes (the episode index: 50 MB) until then.
        wait_written(i + 1);
      }
    }
  };
  const std::size_t threads = std::min<std::size_t>(jobs, count);
  std::vector<std::thread> renderers;
  renderers.reserve(threads);
  for (std::size_t t = 0; t < threads; ++t) {
    renderers.emplace_back(renderer);
  }
  // The renderers waiting for a slot are woken in batches, and whenever this thread is about to
  // wait itself, so that it never waits for a renderer that waits for it.
  constexpr std::size_t kWakeEvery = 64;
  std::size_t told = 0;
  // When the next entry is not done, this thread sleeps until a few more are, rather than waking
  // for each: with one renderer it would otherwise wait once per page. It never waits past a
  // directory's entry, whose renderer waits for the directory to be made, nor past more entries
  // than there are slots.
  const std::size_t batch = std::min<std::size_t>(kNamedTogether, staged_room);
  // The first directory's entry at or after `from`, or the count; `from` only grows.
  std::size_t next_directory = 0;
  const auto directory_from = [&](std::size_t from) {
    next_directory = std::max(next_directory, from);
    while (next_directory < count &&
           plan.entries[next_directory].kind != OutputEntry::Kind::MakeDirectory) {
      ++next_directory;
    }
    return next_directory;
  };
  const auto is_done = [&](std::size_t index) {
    return done[index % slot_count].load(std::memory_order_acquire) == index + 1;
  };
  const auto wait_done = [&](std::size_t index) {
    std::atomic<std::size_t>& slot_done = done[index % slot_count];
    for (std::size_t seen; (seen = slot_done.load(std::memory_order_acquire)) != index + 1;) {
      slot_done.wait(seen, std::memory_order_acquire);
    }
  };
  for (std::size_t i = 0; i < count; ++i) {
    if (!is_done(i)) {
      if (told != i) {
        written.notify_all();
        told = i;
      }
      wait_done(std::min({i + batch - 1, count - 1, directory_from(i)}));
      wait_done(i);
    }
    Slot* slot = &slots[i % slot_count];
    write_slot(slot, i);
    if (slot->handed) {
      finish_handed(slot, i);
    }
    // A slot may wait a whole plan for its next entry: it keeps no copy's memory.
    std::string().swap(slot->later);
    written.store(i + 1, std::memory_order_release);
    if (i + 1 - told >= kWakeEvery) {
      written.notify_all();
      told = i + 1;
    }
  }
  written.notify_all();
  for (std::thread& thread : renderers) {
    thread.join();
  }
  if (!outcome.stop && !page_links.empty()) {
    LinkReport links;
    for (std::size_t i = 0; i < count; ++i) {
      links.add(plan.entries[i].path, page_links[i]);
    }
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
