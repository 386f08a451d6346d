// SPDX-License-Identifier: GPL-3.0-or-later
#include "layout/page_kinds.h"

#include <cassert>

namespace site {
namespace {

using tavu::FicRole;

// In the order of PageKind, so that a kind is its row's index.
constexpr PageKindRow kRows[] = {
    {PageKind::Serie,
     "serie.html",
     "serie",
     ".html",
     FicRole::Serie,
     "serie",
     "the page of ",
     true,
     {".html", ".xml"},
     PageDate::NewestEpisode},
    {PageKind::Episode,
     "episode.html",
     "episode",
     ".html",
     FicRole::Episode,
     "episode",
     "the page of ",
     true,
     {".html", ".xml"},
     PageDate::Own},
    {PageKind::CustomPage,
     "page.html",
     "page",
     ".html",
     FicRole::Page,
     "page",
     "the page of ",
     true,
     {".html", ".xml"},
     PageDate::None},
    {PageKind::SerieFeed,
     "serie_feed.xml",
     "feed",
     ".xml",
     FicRole::Serie,
     "serie",
     "",
     true,
     {".html", ".xml"},
     PageDate::None},
    {PageKind::IndexPage,
     "episode_index.html",
     "episodes",
     ".html",
     FicRole::Index,
     "",
     "",
     true,
     {".html", ".xml"},
     PageDate::None},
    {PageKind::SearchFile,
     "",
     "search",
     "",
     FicRole::Index,
     "",
     "",
     true,
     {".json", ".txt"},
     PageDate::None},
    {PageKind::EpisodeTile,
     "single_episode.html",
     "",
     "",
     FicRole::Episode,
     "",
     "the tile of ",
     false,
     {},
     PageDate::None},
    {PageKind::SerieTile,
     "single_serie.html",
     "",
     "",
     FicRole::Serie,
     "",
     "the tile of ",
     false,
     {},
     PageDate::None},
    {PageKind::FeedItem,
     "feed_item.xml",
     "",
     "",
     FicRole::Episode,
     "",
     "the feed item of ",
     false,
     {},
     PageDate::None},
};

}  // namespace

// The span covers the static table itself, so it and the addresses of its rows stay valid for the
// whole run.
std::span<const PageKindRow> page_kinds() {
  return kRows;
}

// Uses the kind as an index, so `kind` must be one of the enumerators and kRows must keep their
// order. The assert catches a row out of place, but only in builds without NDEBUG.
const PageKindRow& page_kind(PageKind kind) {
  const PageKindRow& row = kRows[static_cast<std::size_t>(kind)];
  assert(row.kind == kind);
  return row;
}

const PageKindRow* page_kind_of_template(std::string_view template_name) {
  for (const PageKindRow& row : kRows) {
    // Parts have no directory, so "single_episode.html" gives null. Files written as bytes have no
    // template, and without the second test an empty name would find the SearchFile row.
    if (!row.directory.empty() && !row.template_name.empty() &&
        row.template_name == template_name) {
      return &row;
    }
  }
  return nullptr;
}

// Joins directory, slash, key and extension: SearchFile with "index.json" has no extension and
// gives the 17 bytes "search/index.json". The key goes in unchanged, so writable_key is for the
// caller to ask, and the kind should be one with a directory, as a part's path would start with
// the slash.
std::string page_path(PageKind kind, std::string_view key) {
  const PageKindRow& row = page_kind(kind);
  std::string path;
  path.reserve(row.directory.size() + 1 + key.size() + row.extension.size());
  path += row.directory;
  path += '/';
  path += key;
  path += row.extension;
  return path;
}

std::string_view page_directory(PageKind kind) {
  return page_kind(kind).directory;
}

}  // namespace site
