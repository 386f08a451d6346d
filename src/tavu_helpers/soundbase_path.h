// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <tl/expected.hpp>

#include "tavu_helpers/args.h"
#include "util/fs.h"

namespace tavu {

/// The file {soundbase}/{dir}/{name} with the extension of its last element set to `extension`:
/// the text after the element's last dot is replaced, a dot that begins the element starts no
/// extension, and an element without one gets it appended ("a.b" -> a.ext, ".notes" ->
/// .notes.ext, "" -> {soundbase}/{dir}.ext). Plain text, no file-system lookup.
std::string soundbase_file(const Args& args, std::string_view dir, std::string_view name,
                           std::string_view extension);

/// Why `name` may not be read below the soundbase's `dir` directory, if it may not: it is
/// absolute, holds a ".." element or a NUL byte. The text reads "refused {what} name "…": …".
std::optional<std::string> name_refusal(std::string_view what, std::string_view dir,
                                        std::string_view name);

/// Reads the file `path` below the soundbase with its times, as util::read_file_with_times does,
/// links followed as long as the file they lead to lies below the soundbase; a file outside it
/// fails unread: "it is a symbolic link leading outside the soundbase, to …".
[[nodiscard]] tl::expected<util::FileContents, util::OsError> read_soundbase_file(
    const Args& args, const std::string& path);

}  // namespace tavu
