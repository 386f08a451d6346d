// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The site's layout, written once: each kind of page or part that shows one item of the
// catalogue, with its template, where its files go, what --prune may remove there, the words a
// fault uses for it and how the sitemap dates it. The plan, --prune, what --keep-going leaves out,
// the render faults and the sitemap all read this table; a new page kind is a row.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "tavu_helpers/fault.h"

namespace site {

/// The kinds of the table.
enum class PageKind : std::uint8_t {
  Serie,        ///< serie/{key}.html
  Episode,      ///< episode/{key}.html
  CustomPage,   ///< page/{key}.html
  SerieFeed,    ///< feed/{key}.xml
  IndexPage,    ///< episodes/{n}.html: the episode index from its second page on
  SearchFile,   ///< search/{name}: a file of the search index, written as bytes
  EpisodeTile,  ///< a part of other pages: an episode's tile
  SerieTile,    ///< a part of other pages: a series' tile
  FeedItem,     ///< a part of the feeds: an episode's item
};

/// How the sitemap dates a page of a kind.
enum class PageDate : std::uint8_t {
  None,           ///< no date
  Own,            ///< the `Creation` of the item it shows
  NewestEpisode,  ///< the newest `Creation` among the series' episodes
};

/// One row of the layout.
struct PageKindRow {
  PageKind kind;
  /// The template rendered for it ("" for files written as bytes).
  std::string_view template_name;
  /// The directory below the output holding its files, "" for a part of other pages.
  std::string_view directory;
  /// What follows the key in its file's name ("" when the name is the whole key).
  std::string_view extension;
  /// The kind of fic it shows, and the page variable that holds that fic; FicRole::Index for a
  /// kind that shows none.
  tavu::FicRole shows;
  std::string_view variable;
  /// How a render fault names it before the fic: "the page of ", "the tile of ".
  std::string_view fault_words;
  /// Whether --prune removes from its directory the files of `pruned` kinds that the build did
  /// not write.
  bool prunable;
  std::string_view pruned[2];
  PageDate date;
};

/// Every row, in the order of PageKind.
std::span<const PageKindRow> page_kinds();
/// The row of `kind`.
const PageKindRow& page_kind(PageKind kind);
/// The row whose template is `template_name` and that has a directory of its own (a page, not a
/// part), or null.
const PageKindRow* page_kind_of_template(std::string_view template_name);

/// Whether the item `key` has a page of its own: a key with a slash would put it into another
/// directory, so its page is not written.
inline bool writable_key(std::string_view key) {
  return key.find('/') == std::string_view::npos;
}

/// The path below the output of the file of `key` of `kind`: "serie/" + key + ".html".
std::string page_path(PageKind kind, std::string_view key);
/// The directory of `kind`'s files: "serie".
std::string_view page_directory(PageKind kind);

}  // namespace site
