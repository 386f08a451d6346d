// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace site {

/// A file of templates/ compiled into the program: its name there and its bytes.
struct CompiledFile {
  std::string_view name;
  std::string_view text;
};

/// The site's templates, in registration order (the macro library, the skeleton, the pages, the
/// partials, the stylesheet and the icons). Generated at build time from the build's one list.
std::span<const CompiledFile> template_files();

/// The templates as (name, text) pairs, as the engine registers them; built once.
const std::vector<std::pair<std::string, std::string>>& compiled_templates();

/// The names of the icon templates ("img/download.svg", ...), in registration order. Each is
/// rendered to the file of the same name below the output.
std::span<const std::string_view> icon_templates();

/// The browser script, written to script/main.js byte for byte.
std::string_view main_script();

}  // namespace site
