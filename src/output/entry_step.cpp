// SPDX-License-Identifier: GPL-3.0-or-later
#include "output/entry_step.h"

#include <cerrno>
#include <utility>

#include "util/path.h"

namespace site {
namespace {

// The context of one render: `data` and the variables the entry lists, all borrowed.
tmpl::Context context_for(const OutputEntry& entry, const nlohmann::json& data) {
  tmpl::Context context;
  context.set_ref("data", data);
  // The context holds references, not copies, so the entry's variable values and `data` must
  // outlive the render, and `v.value` must not be null.
  for (const PageVariable& v : entry.variables) {
    context.set_ref(std::string(v.name), *v.value);
  }
  return context;
}

// Only these two codes earn a permission note; a failure such as ENOENT is reported with an empty
// one.
bool refused(const util::OsError& error) {
  return error.code == EACCES || error.code == EPERM;
}

// The failure of writing `entry`, with a word on ownership when the write was refused.
WriteFailure write_failure(const OutputEntry& entry, const RenderInputs& inputs,
                           util::OsError error) {
  // The note is worked out before `error` is moved into the result, since `refused` still has to
  // read its code.
  std::string note =
      refused(error) ? inputs.dirs.permission_note(util::split_path(entry.path).directory) : "";
  return WriteFailure{output_path(inputs.dirs.path(), entry.path), std::move(error),
                      std::move(note)};
}

}  // namespace

std::string output_path(const std::string& output, const std::string& relative) {
  std::string path;
  // Room for both parts and the slash, so the appends need no further allocation. The text is not
  // normalized: "out/" and "a.html" give "out//a.html".
  path.reserve(output.size() + 1 + relative.size());
  path += output;
  path += '/';
  path += relative;
  return path;
}

Slot render_entry(const OutputEntry& entry, const RenderInputs& inputs,
                  util::FileReplacer& replacer, std::string& page,
                  const std::function<bool()>& may_stage) {
  if (entry.kind == OutputEntry::Kind::MakeDirectory) {
    return slot::Directory{};
  }
  // A kept entry is neither rendered nor compared here; `written_before` only decides which
  // counter `commit_entry` raises.
  if (entry.kind == OutputEntry::Kind::Kept) {
    if (inputs.dry_run) {
      return slot::Rendered{};
    }
    return entry.written_before ? Slot(slot::WrittenBefore{}) : Slot(slot::Unchanged{});
  }
  // A view, not a copy: it points into the entry or, after a render, into `page`, so neither may
  // change until staging is done.
  std::string_view bytes = entry.bytes;
  if (entry.kind == OutputEntry::Kind::Render) {
    page.clear();
    if (auto rendered =
            inputs.env.render_to(entry.template_name, context_for(entry, inputs.data), page);
        !rendered) {
      return slot::RenderFailed{std::make_unique<tmpl::Error>(std::move(rendered.error()))};
    }
    bytes = page;
  }
  // Checked after the render, so a dry run still meets template errors but touches no file.
  if (inputs.dry_run) {
    return slot::Rendered{};
  }
  const auto [dir, name] = util::split_path(entry.path);
  // A directory not made yet holds no file.
  const int known_fd = inputs.dirs.fd_of(dir);
  const util::OnDisk on_disk =
      known_fd < 0 || (inputs.listing != nullptr && inputs.listing->known_missing(entry.path))
          ? util::OnDisk::Missing
          : util::compare_file(known_fd, name, bytes);
  if (on_disk == util::OnDisk::Same) {
    return slot::Unchanged{};
  }
  // Asked only once the bytes are known to differ, so an unchanged file never waits for the plan's
  // leave.
  if (!may_stage()) {
    return slot::Empty{};  // passed over: the plan stopped
  }
  // Looked up afresh: a directory that had no descriptor at the comparison may have been made
  // since. If it still has none, no system call has failed to set errno, so ENOENT is supplied by
  // hand.
  const int dir_fd = inputs.dirs.fd_of(dir);
  if (dir_fd < 0) {
    return slot::StageFailed{std::make_unique<util::OsError>(util::OsError::from_errno(ENOENT))};
  }
  auto staged = replacer.stage(dir_fd, name, bytes, on_disk);
  if (!staged) {
    return slot::StageFailed{std::make_unique<util::OsError>(std::move(staged.error()))};
  }
  return slot::Staged{std::move(*staged)};
}

bool commit_entry(const OutputEntry& entry, Slot&& slot, const RenderInputs& inputs,
                  PlanOutcome& outcome) {
  const std::string& output = inputs.dirs.path();
  if (entry.kind == OutputEntry::Kind::MakeDirectory) {
    if (inputs.dry_run) {
      return true;
    }
    if (auto made = inputs.dirs.make(entry.path); !made) {
      // A dangling link is looked for first, because its own message replaces the general
      // directory failure.
      if (std::string line = inputs.dirs.dangling_link(entry.path, made.error()); !line.empty()) {
        outcome.stop = OutputRefused{std::move(line)};
        return false;
      }
      // As in `write_failure`, the note must be taken before the error is moved out.
      std::string note = refused(made.error()) ? inputs.dirs.permission_note(entry.path) : "";
      outcome.stop = DirectoryFailure{output_path(output, entry.path), std::move(made.error()),
                                      std::move(note)};
      return false;
    }
    return true;
  }
  // The slot is visited as an rvalue and its contents are moved out, so it can be committed only
  // once.
  return std::visit(
      [&](auto&& held) -> bool {
        using Held = std::decay_t<decltype(held)>;
        if constexpr (std::is_same_v<Held, slot::RenderFailed>) {
          // `render_entry` always fills the box of a RenderFailed slot, so it is dereferenced
          // unchecked.
          RenderFailure failure{output_path(output, entry.path), std::move(*held.error)};
          if (inputs.on_render_failure == util::OnFailure::LeaveOut) {
            outcome.left_out.push_back(std::move(failure));
            return true;
          }
          outcome.stop = std::move(failure);
          return false;
        } else if constexpr (std::is_same_v<Held, slot::Unchanged>) {
          ++outcome.files_unchanged;
        } else if constexpr (std::is_same_v<Held, slot::WrittenBefore>) {
          ++outcome.files_written;
        } else if constexpr (std::is_same_v<Held, slot::Staged>) {
          auto done = util::commit(std::move(held.file));
          if (!done) {
            // Not fatal: the rest of the site is still written, and the run's status tells of
            // the loss.
            outcome.skipped.push_back(write_failure(entry, inputs, std::move(done.error())));
          } else {
            // A staged file does not always count as written: unless the commit reports `Written`,
            // it is added to the unchanged ones.
            ++(*done == util::Replaced::Written ? outcome.files_written : outcome.files_unchanged);
          }
        } else if constexpr (std::is_same_v<Held, slot::StageFailed>) {
          // Handled like a failed commit: the file is listed as skipped and the plan goes on.
          outcome.skipped.push_back(write_failure(entry, inputs, std::move(*held.error)));
        }
        // Empty, Directory (made above), Rendered: nothing to record.
        return true;
      },
      std::move(slot));
}

}  // namespace site
