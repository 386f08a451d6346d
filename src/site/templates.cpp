// SPDX-License-Identifier: GPL-3.0-or-later
#include "site/templates.h"

#include <algorithm>

namespace site {

namespace embedded {
// Generated from the build's list of files under templates/ (src/site/CMakeLists.txt).
std::span<const CompiledFile> template_table();
std::string_view script_main();
}  // namespace embedded

std::span<const CompiledFile> template_files() {
  return embedded::template_table();
}

const std::vector<std::pair<std::string, std::string>>& compiled_templates() {
  // Initialising a function-local static runs once, even when several threads make the first call,
  // and later calls return the same vector, so the reference stays valid until the program exits.
  static const std::vector<std::pair<std::string, std::string>> templates = [] {
    std::vector<std::pair<std::string, std::string>> all;
    all.reserve(template_files().size());
    for (const CompiledFile& file : template_files()) {
      all.emplace_back(file.name, file.text);
    }
    return all;
  }();
  return templates;
}

std::span<const std::string_view> icon_templates() {
  // Holds views into the compiled table, not copies, and must be static because the returned span
  // points into it. The slash in the prefix matters: "img/download.svg" is taken, while a name
  // like "imgs.css" would not be.
  static const std::vector<std::string_view> icons = [] {
    std::vector<std::string_view> names;
    for (const CompiledFile& file : template_files()) {
      if (file.name.starts_with("img/")) {
        names.push_back(file.name);
      }
    }
    return names;
  }();
  return icons;
}

std::string_view main_script() {
  return embedded::script_main();
}

}  // namespace site
