#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace site {

/// The twenty site templates as (template name, text) pairs, in registration order: the macro
/// library, the skeleton, the pages, the partials, the stylesheet and the six icons. Built once,
/// from texts compiled into the program.
const std::vector<std::pair<std::string, std::string>>& compiled_templates();

/// The browser script, written to script/main.js byte for byte.
std::string_view main_script();

}  // namespace site
