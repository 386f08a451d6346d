// SPDX-License-Identifier: GPL-3.0-or-later
#include "output/output_dir.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <system_error>
#include <utility>

#include "util/file_replacer.h"
#include "util/path.h"

namespace site {

// Locks the output directory, opens and makes the directories below it, and reports what they
// held. OutputDir::open registers the output first, then each planned directory after its parents,
// and opens those that exist; make() adds the missing ones later, each through its parent. These
// Directory objects are the shared state: their list stays fixed after opening, and each
// descriptor is published through an atomic for fd_of to read from other threads. What list()
// returns serves both remove_leftovers and OutputListing, which answers whether a file is known to
// be missing.
OutputLock lock_output(const std::string& output, const std::function<void()>& waiting) {
  OutputLock held;
  auto lock = util::lock_directory(output, [&] {
    // Recorded even when the caller passed an empty function, which would throw
    // std::bad_function_call if it were called.
    held.waited = true;
    if (waiting) {
      waiting();
    }
  });
  // On return exactly one of `lock` and `error` is set; a failed lock is handed back as data, and
  // the caller decides whether to go on.
  if (lock) {
    held.lock.emplace(std::move(*lock));
  } else {
    held.error = std::move(lock.error());
  }
  return held;
}

bool is_listable_directory(const std::string& path) {
  return util::list_directory(path).has_value();
}

namespace {

// The directories `plan` makes, relative to the output, in plan order, each once.
std::vector<std::string> planned_directories(const SitePlan& plan) {
  std::vector<std::string> dirs;
  for (const OutputEntry& entry : plan.entries) {
    if (entry.kind == OutputEntry::Kind::MakeDirectory &&
        std::find(dirs.begin(), dirs.end(), entry.path) == dirs.end()) {
      dirs.push_back(entry.path);
    }
  }
  return dirs;
}

std::string joined(const std::string& output, std::string_view relative) {
  return relative.empty() ? output : output + "/" + std::string(relative);
}

}  // namespace

std::string OutputDir::refusal(std::string_view relative, int parent_fd,
                               const util::OsError& error) const {
  const std::string path = joined(output_, relative);
  // ENOTDIR does not tell a link from a plain file, so the entry's own type is looked up by name
  // in its parent. If that lookup fails, or the entry has become a directory meanwhile, the
  // general line at the end is used.
  if (error.code == ENOTDIR) {
    if (auto type = util::entry_type(parent_fd, util::split_path(relative).name); type) {
      if (*type == util::EntryType::Symlink) {
        return "Error: " + path +
               " is a symbolic link: nothing below the output is written through a link (link "
               "the output directory itself instead)";
      }
      if (*type != util::EntryType::Directory) {
        return "Error: " + path + " is not a directory";
      }
    }
  }
  return "Error: " + error.diagnostic() + " (opening directory " + path + ")";
}

tl::expected<OutputDir, std::string> OutputDir::open(const std::string& output,
                                                     const SitePlan& plan) {
  return open(output, planned_directories(plan));
}

tl::expected<OutputDir, std::string> OutputDir::open(const std::string& output,
                                                     const std::vector<std::string>& relatives) {
  OutputDir out(output);
  // The output itself, with empty `relative` and `parent`, must stay at index 0: open_root, make
  // and open_unplanned reach it as the front.
  out.dirs_.push_back(std::make_unique<Directory>());
  const auto add = [&out](std::string_view relative) {
    // A parent shared by several directories is added once, and "" finds the output's own entry.
    if (out.find(relative) == nullptr) {
      auto& d = out.dirs_.emplace_back(std::make_unique<Directory>());
      d->relative = relative;
      d->parent = util::split_path(relative).directory;
    }
  };
  for (const std::string& relative : relatives) {
    // Each directory above it first, so that a parent always comes before its children.
    for (std::size_t slash = relative.find('/'); slash != std::string::npos;
         slash = relative.find('/', slash + 1)) {
      // For "a/b/c" this adds "a", then "a/b"; the full path follows after the loop.
      add(std::string_view(relative).substr(0, slash));
    }
    add(relative);
  }
  if (!out.open_root()) {
    return out;  // not there yet, or not a directory: the first make() says which
  }
  // Starts at 1 because open_root has dealt with the output. Parents come first, so a parent has
  // had its own attempt by the time its child is reached.
  for (std::size_t i = 1; i < out.dirs_.size(); ++i) {
    Directory& d = *out.dirs_[i];
    const Directory& parent = *out.find(d.parent);
    if (!parent.dir.valid()) {
      continue;  // its parent is not there yet: neither is it
    }
    auto opened = parent.dir.open_below(util::split_path(d.relative).name);
    if (!opened) {
      // A missing directory stays without a descriptor until make() is asked for it; any other
      // failure ends the opening.
      if (opened.error().code == ENOENT) {
        continue;
      }
      return tl::make_unexpected(out.refusal(d.relative, parent.dir.fd(), opened.error()));
    }
    out.set(d, std::move(*opened));
  }
  return out;
}

OutputDir::Directory* OutputDir::find(std::string_view relative) const {
  for (const auto& d : dirs_) {
    if (d->relative == relative) {
      return d.get();
    }
  }
  return nullptr;
}

int OutputDir::fd_of(std::string_view relative) const {
  const Directory* d = find(relative);
  // Reads only the atomic, not `dir`, which the making thread may be assigning at that moment; the
  // acquire pairs with the release in set().
  return d == nullptr ? -1 : d->fd.load(std::memory_order_acquire);
}

void OutputDir::set(Directory& d, util::Dir dir) {
  // The Dir goes into place before its number is published, so a thread that sees the descriptor
  // sees one that is already owned here.
  d.dir = std::move(dir);
  d.fd.store(d.dir.fd(), std::memory_order_release);
}

tl::expected<void, util::OsError> OutputDir::open_root() {
  Directory& root = *dirs_.front();
  if (root.dir.valid()) {
    return {};
  }
  auto opened = util::Dir::open(output_);
  if (!opened) {
    return tl::make_unexpected(std::move(opened.error()));
  }
  set(root, std::move(*opened));
  return {};
}

tl::expected<void, util::OsError> OutputDir::make(std::string_view relative) {
  Directory* d = find(relative);
  if (d == nullptr) {
    return tl::make_unexpected(
        util::OsError::make_custom(util::ErrorKind::InvalidInput, "not a directory of the plan"));
  }
  // Asking again for a directory already open succeeds without touching the disk.
  if (d->dir.valid()) {
    return {};
  }
  if (!dirs_.front()->dir.valid()) {
    // The output is not there yet: it is made by its own name, which may lead through links,
    // with the directory asked for, as `mkdir -p` makes them (and fails as it does).
    if (auto made = util::make_dirs(joined(output_, relative)); !made) {
      return made;
    }
    // From here on the output is held by descriptor. With "serie/a" asked for, the recursion below
    // then opens "serie" and "a" through it, though make_dirs has just made both.
    if (auto root = open_root(); !root) {
      return root;
    }
  }
  if (relative.empty()) {
    return {};
  }
  // The recursion ends at "", which is open by now, so on success the parent has a valid Dir to
  // make this one in.
  if (auto parent = make(d->parent); !parent) {
    return parent;
  }
  auto made = find(d->parent)->dir.make_below(util::split_path(relative).name);
  if (!made) {
    return tl::make_unexpected(std::move(made.error()));
  }
  set(*d, std::move(*made));
  return {};
}

std::string OutputDir::dangling_link(std::string_view relative, const util::OsError& error) const {
  // The output is made by its name, as `mkdir -p` makes it, and a link to nothing on the way
  // fails that with EEXIST, which names neither the link nor what it lacks.
  if (error.code != EEXIST) {
    return {};
  }
  namespace fs = std::filesystem;
  // Climbs from the output's name: with "site/out" and `site` a dangling link, "site/out" itself
  // is simply not found, and the next step up finds the link.
  for (fs::path at = output_; !at.empty(); at = at.parent_path()) {
    std::error_code failed;
    if (fs::is_symlink(fs::symlink_status(at, failed))) {
      // Unlike symlink_status, status follows the link. Only not_found makes it a link to nothing;
      // one that leads somewhere, or fails otherwise, gives no line.
      if (fs::status(at, failed).type() != fs::file_type::not_found) {
        return {};
      }
      const fs::path target = fs::read_symlink(at, failed);
      if (failed) {
        return {};
      }
      return "Error: " + at.string() + " is a symbolic link to " + target.string() +
             ", which is missing, not a directory (creating directory " +
             joined(output_, relative) + ")";
    }
    // The root directory is its own parent, so an absolute path would never become empty.
    if (at == at.parent_path()) {
      break;
    }
  }
  return {};
}

std::string OutputDir::permission_note(std::string_view relative) const {
  // The nearest directory there is: the one refused, or the one above it that a make was refused
  // in.
  for (std::string_view at = relative;; at = util::split_path(at).directory) {
    // With "serie/a" not made but "serie" open, the note names the owner of "serie"; the climb
    // ends at the output.
    if (const int fd = fd_of(at); fd >= 0) {
      const auto owner = util::owner_of(fd);
      if (!owner) {
        return {};
      }
      return " (" + joined(output_, at) + " is owned by " + util::user_name(*owner) +
             "; this run is " + util::user_name(::geteuid()) + ")";
    }
    if (at.empty()) {
      return {};
    }
  }
}

tl::expected<util::Dir, util::OsError> OutputDir::open_unplanned(std::string_view name) const {
  const util::Dir& root = dirs_.front()->dir;
  if (!root.valid()) {
    return tl::make_unexpected(util::OsError::from_errno(ENOENT));
  }
  return root.open_below(name);
}

std::vector<ListedDirectory> OutputDir::list() const {
  std::vector<ListedDirectory> listed;
  listed.reserve(dirs_.size());
  for (const auto& d : dirs_) {
    // Starts as ENOENT, so a directory without a descriptor reads as not there yet:
    // remove_leftovers passes over it silently and OutputListing takes it as empty.
    tl::expected<std::vector<util::DirEntry>, util::OsError> entries =
        tl::make_unexpected(util::OsError::from_errno(ENOENT));
    if (d->dir.valid()) {
      entries = util::list_directory(d->dir.fd());
    }
    listed.push_back(
        ListedDirectory{d->relative, joined(output_, d->relative), std::move(entries)});
  }
  return listed;
}

std::vector<std::string> OutputDir::remove_leftovers(
    const std::vector<ListedDirectory>& listed) const {
  std::vector<std::string> warnings;
  for (const ListedDirectory& dir : listed) {
    if (!dir.entries) {
      // Not there yet: nothing left in it.
      if (dir.entries.error().code != ENOENT) {
        warnings.push_back("Warning: " + dir.entries.error().diagnostic() +
                           " (removing a leftover temporary file in " + dir.path + ")");
      }
      continue;
    }
    const int fd = fd_of(dir.relative);
    // A failure costs one warning, and the remaining directories are still gone through.
    if (auto removed = util::remove_leftover_temporaries(fd, dir.path, *dir.entries); !removed) {
      warnings.push_back("Warning: " + removed.error().error.diagnostic() +
                         " (removing a leftover temporary file in " + removed.error().path + ")");
    }
  }
  return warnings;
}

OutputListing::OutputListing(std::vector<ListedDirectory> listed) {
  for (ListedDirectory& dir : listed) {
    if (!dir.entries) {
      // An absent directory is recorded with no names, so each file in it is known to be missing.
      // One that failed otherwise is not recorded, and nothing is claimed about its files.
      if (dir.entries.error().code == ENOENT) {
        add(std::move(dir.relative), {});
      }
      continue;
    }
    std::vector<std::string> names;
    names.reserve(dir.entries->size());
    for (util::DirEntry& entry : *dir.entries) {
      names.push_back(std::move(entry.name));
    }
    add(std::move(dir.relative), std::move(names));
  }
}

void OutputListing::add(std::string dir, std::vector<std::string> names) {
  // Adding the same directory again merges the names into those already held.
  auto& held = dirs_[std::move(dir)];
  held.reserve(names.size());
  for (std::string& name : names) {
    held.insert(std::move(name));
  }
}

bool OutputListing::known_missing(std::string_view path) const {
  const auto [dir, name] = util::split_path(path);
  const auto listed = dirs_.find(dir);
  // False means "not known to be missing", not "present". If "serie" was listed with only
  // "s1.html", "serie/s2.html" gives true, while "serie/s1.html" and a file in an unlisted
  // directory give false.
  return listed != dirs_.end() && !listed->second.contains(name);
}

}  // namespace site
