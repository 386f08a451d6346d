// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string_view>

namespace tavu {

/// What places an episode in the site's order: its `Creation` text, its series' key and its own.
struct EpisodePlace {
  std::string_view creation;
  std::string_view serie;
  std::string_view key;
};

/// True when `a` comes before `b` in the site's episode order, the one of its indexes, its feeds
/// and its search: the later `Creation` text first, compared byte by byte (a longer text after
/// its own prefix, never read as a number, so a text that is no number still has its place);
/// equal texts by series key, then episode key, ascending, so every run orders them alike.
inline bool comes_before(const EpisodePlace& a, const EpisodePlace& b) {
  if (a.creation != b.creation) {
    return a.creation > b.creation;
  }
  if (a.serie != b.serie) {
    return a.serie < b.serie;
  }
  return a.key < b.key;
}

}  // namespace tavu
