/*
 * Prepares the output directory for a run and remembers what it held. The run takes the lock,
 * lists the directories the plan makes, and clears leftovers using that same list. OutputListing
 * then takes the list over by value and answers from memory whether a file was absent, so
 * remove_leftovers has to come before the list is moved into it.
 */
#include "main/output_dir.h"

#include <algorithm>
#include <cerrno>
#include <utility>

#include "util/file_replacer.h"

namespace site {

OutputLock lock_output(const std::string& output, const std::function<void()>& waiting) {
  OutputLock held;
  auto lock = util::lock_directory(output, [&] {
    held.waited = true;
    if (waiting) {
      waiting();
    }
  });
  // Exactly one of `lock` and `error` is filled; the caller decides whether to go on without a
  // lock.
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

std::vector<ListedDirectory> list_output(const SitePlan& plan, const std::string& output) {
  // The empty name stands for the output itself, which the plan has no need to name.
  std::vector<std::string> dirs = {std::string()};
  for (const OutputEntry& entry : plan.entries) {
    if (entry.kind == OutputEntry::Kind::MakeDirectory &&
        std::find(dirs.begin(), dirs.end(), entry.path) == dirs.end()) {
      dirs.push_back(entry.path);
    }
  }
  std::vector<ListedDirectory> listed;
  listed.reserve(dirs.size());
  for (std::string& relative : dirs) {
    // Built before `relative` is moved from below.
    std::string path = relative.empty() ? output : output + "/" + relative;
    auto entries = util::list_directory(path);
    listed.push_back(ListedDirectory{std::move(relative), std::move(path), std::move(entries)});
  }
  return listed;
}

std::vector<std::string> remove_leftovers(const std::vector<ListedDirectory>& listed) {
  std::vector<std::string> warnings;
  for (const ListedDirectory& dir : listed) {
    if (!dir.entries) {
      // Not there yet, or not a directory (the plan reports that): nothing left in it.
      const int code = dir.entries.error().code;
      if (code != ENOENT && code != ENOTDIR) {
        warnings.push_back("Warning: " + dir.entries.error().diagnostic() +
                           " (removing a leftover temporary file in " + dir.path + ")");
      }
      continue;
    }
    // A failure gives one warning and the other directories are still cleaned. Names removed stay
    // in `entries`, which only costs a later lookup.
    if (auto removed = util::remove_leftover_temporaries(dir.path, *dir.entries); !removed) {
      warnings.push_back("Warning: " + removed.error().error.diagnostic() +
                         " (removing a leftover temporary file in " + removed.error().path + ")");
    }
  }
  return warnings;
}

OutputListing::OutputListing(std::vector<ListedDirectory> listed) {
  for (ListedDirectory& dir : listed) {
    if (!dir.entries) {
      // Other errors leave the directory out of dirs_, so known_missing answers false for its
      // files.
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
  // Makes the entry even when `names` is empty; that is how a directory known to be empty differs
  // from an unknown one.
  auto& held = dirs_[std::move(dir)];
  held.reserve(names.size());
  for (std::string& name : names) {
    held.insert(std::move(name));
  }
}

bool OutputListing::known_missing(std::string_view path) const {
  const std::size_t slash = path.rfind('/');
  const bool top = slash == std::string_view::npos;
  // "episode/a.html" splits into "episode" and "a.html"; "feed.xml" has no slash and is looked up
  // under "". False means present or not known.
  const std::string_view dir = top ? std::string_view() : path.substr(0, slash);
  const std::string_view name = top ? path : path.substr(slash + 1);
  const auto listed = dirs_.find(dir);
  return listed != dirs_.end() && !listed->second.contains(name);
}

}  // namespace site
