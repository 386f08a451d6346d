// SPDX-License-Identifier: GPL-3.0-or-later
#include "output/plan.h"

#include <utility>

namespace site {

// Builds a plan one step at a time and names its groups for the progress output. Each Planner
// method appends one entry and fills the fields its kind uses, leaving the others at their
// defaults. Variables carries page variables from one render to the next; render() copies the
// current list, so a later set() does not alter entries already made.
std::string_view progress_line(Group group) {
  switch (group) {
    case Group::KnownPages:
      return "Render known pages";
    case Group::ImagesAndScript:
      return "Render images";
    case Group::CustomPages:
      return "Render custom pages";
    case Group::SeriesAndEpisodes:
      return "Render serie page";
  }
  return {};
}

void Variables::set(std::string_view name, const nlohmann::json& value) {
  for (PageVariable& v : list_) {
    if (v.name == name) {
      // Only the address is kept, so `value` must outlive the entries; the variable keeps its
      // place in the list.
      v.value = &value;
      return;
    }
  }
  list_.push_back(PageVariable{name, &value});
}

void Planner::directory(Group group, std::string path) {
  OutputEntry& e = plan_.entries.emplace_back();
  e.kind = OutputEntry::Kind::MakeDirectory;
  e.group = group;
  e.path = std::move(path);
}

void Planner::render(Group group, std::string_view template_name, std::string path,
                     const Variables& vars) {
  OutputEntry& e = plan_.entries.emplace_back();
  e.kind = OutputEntry::Kind::Render;
  e.group = group;
  e.template_name = template_name;
  e.path = std::move(path);
  e.variables = vars.list();
}

void Planner::bytes(Group group, std::string path, std::string_view contents) {
  OutputEntry& e = plan_.entries.emplace_back();
  e.kind = OutputEntry::Kind::Bytes;
  e.group = group;
  e.path = std::move(path);
  // A view, not a copy: `contents` must stay alive until the entry is written.
  e.bytes = contents;
}

void Planner::kept(Group group, std::string path, bool written) {
  OutputEntry& e = plan_.entries.emplace_back();
  e.kind = OutputEntry::Kind::Kept;
  e.group = group;
  e.path = std::move(path);
  e.written_before = written;
}

}  // namespace site
