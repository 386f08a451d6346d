// SPDX-License-Identifier: GPL-3.0-or-later
#include "layout/page_kinds.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace site {
namespace {

TEST(PageKinds, EachRowSitsAtItsKindAndPagesHaveTheirPaths) {
  for (const PageKindRow& row : page_kinds()) {
    // Compares addresses, not contents: page_kind has to return the very row of the table, which
    // holds only while each row stands at the index of its kind.
    EXPECT_EQ(&page_kind(row.kind), &row);
  }
  // Covers each kind that has a directory. "a.b" shows that a dot in the key is kept and the
  // extension still added, "index.json" that a search file's key is its whole name.
  const struct {
    PageKind kind;
    std::string key;
    std::string path;
  } cases[] = {
      {PageKind::Serie, "club-jazz", "serie/club-jazz.html"},
      {PageKind::Serie, "index", "serie/index.html"},
      {PageKind::Episode, "a.b", "episode/a.b.html"},
      {PageKind::CustomPage, "contact", "page/contact.html"},
      {PageKind::SerieFeed, "club-jazz", "feed/club-jazz.xml"},
      {PageKind::IndexPage, "2", "episodes/2.html"},
      {PageKind::SearchFile, "index.json", "search/index.json"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(page_path(c.kind, c.key), c.path);
  }
}

TEST(PageKinds, TemplatesNameThePagesNotTheParts) {
  // The expected rows are pointers into the table, compared as such below. The empty name must
  // give null although the SearchFile row has an empty template.
  const struct {
    std::string_view template_name;
    const PageKindRow* row;
  } cases[] = {
      {"serie.html", &page_kind(PageKind::Serie)},
      {"episode.html", &page_kind(PageKind::Episode)},
      {"page.html", &page_kind(PageKind::CustomPage)},
      {"serie_feed.xml", &page_kind(PageKind::SerieFeed)},
      // A tile is part of other pages: no page of its own to name.
      {"single_episode.html", nullptr},
      {"feed_item.xml", nullptr},
      {"index.html", nullptr},
      {"", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.template_name));
    EXPECT_EQ(page_kind_of_template(c.template_name), c.row);
  }
}

TEST(PageKinds, EveryDirectoryIsOneKindsAndPagesShowWhatTheirVariableHolds) {
  std::set<std::string_view> directories;
  std::vector<std::string_view> pruned;
  for (const PageKindRow& row : page_kinds()) {
    if (row.directory.empty()) {
      // A part has no files of its own, hence nothing that could be pruned.
      EXPECT_FALSE(row.prunable);
      continue;
    }
    // insert reports false in `second` when the directory is already in the set, that is, when two
    // kinds share one.
    EXPECT_TRUE(directories.insert(row.directory).second) << row.directory;
    if (row.prunable) {
      // Collected in table order, so moving a row changes this list and fails the comparison at
      // the end.
      pruned.push_back(row.directory);
    }
    // A page that shows a fic finds it under a page variable, which a fault reads.
    EXPECT_EQ(row.shows == tavu::FicRole::Index, row.variable.empty()) << row.directory;
  }
  // The order --prune goes through them, which its lines follow.
  EXPECT_EQ(pruned, (std::vector<std::string_view>{"serie", "episode", "page", "feed", "episodes",
                                                   "search"}));
}

}  // namespace
}  // namespace site
