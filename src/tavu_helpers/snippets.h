// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The soundbase's snippets and media files as the pages, feeds and index name them: their paths,
// the names refused, the text of a snippet and why it cannot be read.

#include <optional>
#include <string>
#include <string_view>
#include <tl/expected.hpp>
#include <unordered_set>

#include "tavu_helpers/args.h"

namespace tavu {

/// The names in the soundbase's mp3/ and m4a/ directories, listed once: the copies of the Ogg
/// recordings that the feeds offer instead. Empty when a directory is not there.
struct AudioCopies {
  std::unordered_set<std::string> mp3;
  std::unordered_set<std::string> m4a;
};
/// Lists the copies below `args.soundbase_path`.
AudioCopies list_audio_copies(const Args& args);

/// The media file {soundbase}/{dir}/{name}.{dir} ("ogg", "mp3", "m4a", "webpL"), as the pages and
/// feeds link it: the name kept whole ("a.b" -> a.b.ogg).
std::string media_path(const Args& args, std::string_view dir, std::string_view name);

/// The audio file of the episode `name`: media_path in "ogg".
std::string audio_path(const Args& args, std::string_view name);

/// The text of the snippet `name` from the soundbase's "txt" directory, checked to be UTF-8: "" for
/// "Vide" and "" (no file read). Fails with the refusal of the name, or the Io diagnostic of a
/// snippet that cannot be read (missing, a directory, not UTF-8), as `txt_content` gives them.
[[nodiscard]] tl::expected<std::string, std::string> read_snippet(const Args& args,
                                                                  std::string_view name);

/// Why `txt_content(name=…)` fails for `name`, in plain words that name the snippet's file below
/// the soundbase: "txt/x.txt cannot be read: No such file or directory", "txt/x.txt is not UTF-8:
/// …", or the refusal of the name. No value when it gives a text.
std::optional<std::string> snippet_fault(const Args& args, std::string_view name);

/// The file of the snippet `name`: {soundbase}/txt/{name} with the extension of its last element
/// set to "txt" (accueil -> accueil.txt, 2024.05.edito -> 2024.05.txt, .notes -> .notes.txt).
std::string snippet_path(const Args& args, std::string_view name);

/// Why `name` may not be read as a snippet: an absolute name, a ".." element or a NUL byte would
/// lead outside the "txt" directory. No value when it may.
std::optional<std::string> snippet_refusal(std::string_view name);

}  // namespace tavu
