// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What a webmaster reads about a fault of the soundbase: which fic, listed where, and what is
// wrong with it, in plain words. These texts follow the error lines the driver prints, whose
// form scripts may match, and make the warnings of what a build leaves out.

#include <string>
#include <string_view>

#include "tavu_helpers/args.h"
#include "tavu_helpers/fic.h"
#include "tavu_helpers/load_walk.h"

namespace tavu {

/// The three bytes of a byte order mark, which a fic reader keeps as part of the first key.
inline constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

/// A fic of the load as its webmaster knows it: what it stands for and the name it is listed
/// under, with, for an episode, the series that lists it.
struct FicPlace {
  FicRole role = FicRole::Index;
  std::string name{};        ///< as listed; the fixed name of the index, configuration or a slot
  std::string file{};        ///< the name its keys were read under (`_filename`), when not `name`
  std::string serie{};       ///< for an episode: the key of the series that lists it
  std::string serie_file{};  ///< that series' `_filename`, when not `serie`

  friend bool operator==(const FicPlace&, const FicPlace&) = default;
};

/// The key of `fic` that begins with a byte order mark, or "".
std::string_view bom_key(const Fic& fic);

/// The name `fic` was read under, when it is not `listed`, the name a list gave it (the fic is a
/// Reel link's target); "" otherwise.
std::string linked_file(const Fic& fic, std::string_view listed);

/// `path` as seen from the soundbase: "fic/x.fic" for a path below it, any other path unchanged.
std::string from_soundbase(std::string_view path, const Args& args);

/// "fic/x.fic": the file of the fic `name` below the soundbase.
std::string shown_fic(std::string_view name);

/// The list that names the fic at `place`, as "fic/s.fic's Episodes"; "" for the index, the
/// configuration and the slots, which no list names.
std::string listing_of(const FicPlace& place);

/// The fic at `place` and the list that names it: "fic/x.fic (listed in fic/s.fic's Episodes)",
/// a link's target first ("fic/t.fic (the Reel link of fic/x.fic, listed in …)"); the index, the
/// configuration and a slot by their file alone.
std::string describe(const FicPlace& place);

/// Why the read at `place` failed, in plain words: "fic/s.fic names x in Episodes, but fic/x.fic
/// cannot be read: No such file or directory". For a malformed line or bytes that are not UTF-8,
/// the file is read again for the line, the column and the text to show.
std::string read_fault(const FicPlace& place, const LoadError& error, const Args& args);

/// That the fic at `place` lacks `key`: "{owner}{describe(place)} needs {key}". `bom_key` is the
/// fic's key that begins with a byte order mark, if any: then what the mark made of its first
/// key is said too, with its line and column.
std::string missing_key_fault(const FicPlace& place, std::string_view key, std::string_view bom_key,
                              std::string_view owner = "");

/// That the snippet `name`, which the fic at `place` names in `key` (its own text for
/// `_filename`), cannot be given: `why` says so in plain words.
std::string snippet_key_fault(const FicPlace& place, std::string_view key, std::string_view name,
                              std::string_view why);

/// That the episode at `place` has no `Creation`, which the file system did not give either.
std::string missing_creation_fault(const FicPlace& place);

/// What a list that holds an empty name (a double space, or one at its start or end) is read as:
/// "fic/s.fic's Episodes holds an empty name (…)", and for Pages that the name is read as the fic
/// fic.fic.
std::string empty_name_fault(std::string_view listing, bool read_as_fic);

}  // namespace tavu
