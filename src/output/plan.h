// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The plan's vocabulary: what the site and the podcast list, and the executor carries out. A plan
// knows paths, groups, templates, bytes and variables, never what a page is about.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace site {

/// The four groups of the plan, in writing order; the build run announces each with its line.
enum class Group : std::uint8_t { KnownPages, ImagesAndScript, CustomPages, SeriesAndEpisodes };

/// "Render known pages", "Render images", "Render custom pages", "Render serie page".
std::string_view progress_line(Group group);

/// A page variable as one render sees it: its name and the value it refers to, inside `data` or
/// owned by the plan.
struct PageVariable {
  std::string_view name;
  const nlohmann::json* value = nullptr;

  friend bool operator==(const PageVariable&, const PageVariable&) = default;
};

/// One step of the plan: make a directory, render a template into a file, write fixed bytes, or
/// keep a file the run made before the plan (Kept: the artwork, too large to hold in memory).
struct OutputEntry {
  enum class Kind : std::uint8_t { MakeDirectory, Render, Bytes, Kept };

  Kind kind = Kind::Render;
  Group group = Group::KnownPages;
  /// For Kept: whether this run wrote the file (counted as written) or found it (unchanged).
  bool written_before = false;
  /// Below the output directory: "serie", "serie/s1.html", "script/main.js".
  std::string path;
  /// For Render: the template; the page is escaped by its name's suffix.
  std::string_view template_name;
  /// For Bytes: the file's contents, written as they are.
  std::string_view bytes;
  /// For Render: every page variable visible to this render besides `data`. A variable keeps the
  /// value it was last given until it is given another, so an entry lists what earlier pages left.
  std::vector<PageVariable> variables;
};

/// The whole site as a list of steps in writing order. Entries refer into the `data` the plan was
/// made from, and into the plan's own values: both must outlive every use of the entries.
struct SitePlan {
  std::vector<OutputEntry> entries;
  /// Values the plan made itself (the page keys, as the texts `serie_name` and `episode_name`).
  /// A deque, so that adding one never moves those already referred to.
  std::deque<nlohmann::json> owned;
  /// What the run should tell the station about its feeds: lines beginning with "Warning: ".
  std::vector<std::string> warnings;

  SitePlan() = default;
  SitePlan(SitePlan&&) = default;
  SitePlan& operator=(SitePlan&&) = default;
  // Entries point into `owned`: a copy would point into the original.
  SitePlan(const SitePlan&) = delete;
  SitePlan& operator=(const SitePlan&) = delete;
};

/// The page variables as the renders see them at each point of a plan's walk. Names in the order
/// they are first set; a later value of a variable replaces the earlier one in place.
class Variables {
 public:
  void set(std::string_view name, const nlohmann::json& value);
  const std::vector<PageVariable>& list() const { return list_; }

 private:
  std::vector<PageVariable> list_;
};

/// Appends entries to a plan and keeps the values they refer to.
class Planner {
 public:
  SitePlan take() { return std::move(plan_); }

  void directory(Group group, std::string path);
  void render(Group group, std::string_view template_name, std::string path,
              const Variables& vars = {});
  void bytes(Group group, std::string path, std::string_view contents);
  /// A file this run wrote already (`written`) or found as it should be: the plan counts it and
  /// --prune keeps it.
  void kept(Group group, std::string path, bool written);
  /// A text the plan holds for the renders that refer to it.
  const nlohmann::json& own_text(const std::string& text) { return plan_.owned.emplace_back(text); }
  /// Any value the plan holds for the renders that refer to it.
  const nlohmann::json& own(nlohmann::json value) {
    return plan_.owned.emplace_back(std::move(value));
  }
  const std::vector<OutputEntry>& entries() const { return plan_.entries; }
  std::vector<std::string>& warnings() { return plan_.warnings; }

 private:
  SitePlan plan_;
};

}  // namespace site
