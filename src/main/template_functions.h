#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <tl/expected.hpp>

#include "main/templates.h"  // the template set the environment registers beside these functions
#include "tavu_helpers/args.h"
#include "tmpl/environment.h"

namespace site {

/// Registers the site's two template functions, `helper_test` then `txt_content`; `txt_content`
/// keeps its own copy of `args` and reads snippets below `args.soundbase_path`.
void register_template_functions(tmpl::Environment& env, const tavu::Args& args);

/// `txt_content(name=…)`: the text of the snippet `name` from the soundbase's "txt" directory, or
/// "" for "Vide" and "" (no file read). Errors: "name is required in txt_content" (`name` absent),
/// "oops" (not a string), a refused name, or the Io diagnostic of a snippet that cannot be read
/// (missing, a directory, not UTF-8).
[[nodiscard]] tl::expected<tmpl::Value, std::string> txt_content(const tavu::Args& args,
                                                                 const tmpl::Value* name);

/// `helper_test(name=…)`: `name` when it is a string, null otherwise; "no entry found for key"
/// when `name` is absent.
[[nodiscard]] tl::expected<tmpl::Value, std::string> helper_test(const tmpl::Value* name);

/// The file of the snippet `name`: {soundbase}/txt/{name} with the extension of its last element
/// set to "txt" (accueil -> accueil.txt, 2024.05.edito -> 2024.05.txt, .notes -> .notes.txt).
std::string snippet_path(const tavu::Args& args, std::string_view name);

/// Why `name` may not be read as a snippet: an absolute name, a ".." element or a NUL byte would
/// lead outside the "txt" directory. No value when it may.
std::optional<std::string> snippet_refusal(std::string_view name);

}  // namespace site
