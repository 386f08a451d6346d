// SPDX-License-Identifier: GPL-3.0-or-later
#include "podcast/podcast.h"

#include <uuid/uuid.h>

#include <initializer_list>

#include "util/text.h"

namespace site {
namespace {

// Matches category texts against a fixed list and derives version 5 UUIDs, among them the guid of
// a feed. The two halves share no state: podcast_category searches the static table below, while
// feed_guid shortens an address and hands it to uuid_v5, which leaves the hashing to libuuid. Bad
// input gives no value rather than an exception.
struct Listed {
  std::string_view name;
  std::initializer_list<std::string_view> subs;
};

// The directories' category list, 2019 revision, as they spell it.
const Listed kCategories[] = {
    {"Arts", {"Books", "Design", "Fashion & Beauty", "Food", "Performing Arts", "Visual Arts"}},
    {"Business",
     {"Careers", "Entrepreneurship", "Investing", "Management", "Marketing", "Non-Profit"}},
    {"Comedy", {"Comedy Interviews", "Improv", "Stand-Up"}},
    {"Education", {"Courses", "How To", "Language Learning", "Self-Improvement"}},
    {"Fiction", {"Comedy Fiction", "Drama", "Science Fiction"}},
    {"Government", {}},
    {"History", {}},
    {"Health & Fitness",
     {"Alternative Health", "Fitness", "Medicine", "Mental Health", "Nutrition", "Sexuality"}},
    {"Kids & Family", {"Education for Kids", "Parenting", "Pets & Animals", "Stories for Kids"}},
    {"Leisure",
     {"Animation & Manga", "Automotive", "Aviation", "Crafts", "Games", "Hobbies", "Home & Garden",
      "Video Games"}},
    {"Music", {"Music Commentary", "Music History", "Music Interviews"}},
    {"News",
     {"Business News", "Daily News", "Entertainment News", "News Commentary", "Politics",
      "Sports News", "Tech News"}},
    {"Religion & Spirituality",
     {"Buddhism", "Christianity", "Hinduism", "Islam", "Judaism", "Religion", "Spirituality"}},
    {"Science",
     {"Astronomy", "Chemistry", "Earth Sciences", "Life Sciences", "Mathematics",
      "Natural Sciences", "Nature", "Physics", "Social Sciences"}},
    {"Society & Culture",
     {"Documentary", "Personal Journals", "Philosophy", "Places & Travel", "Relationships"}},
    {"Sports",
     {"Baseball", "Basketball", "Cricket", "Fantasy Sports", "Football", "Golf", "Hockey", "Rugby",
      "Running", "Soccer", "Swimming", "Tennis", "Volleyball", "Wilderness", "Wrestling"}},
    {"Technology", {}},
    {"True Crime", {}},
    {"TV & Film", {"After Shows", "Film History", "Film Interviews", "Film Reviews", "TV Reviews"}},
};

}  // namespace

std::optional<PodcastCategory> podcast_category(std::string_view text) {
  // Only the first ">" cuts the text, so "Music > Music History > x" looks for a subcategory
  // "Music History > x" and finds none.
  const std::size_t mark = text.find('>');
  const std::string_view name = util::trim_blanks(text.substr(0, mark));
  const std::string_view sub = mark == std::string_view::npos
                                   ? std::string_view()
                                   : util::trim_blanks(text.substr(mark + 1));
  // Without this test "Music >" would pass as plain "Music", since an empty `sub` means below that
  // none was asked for.
  if (mark != std::string_view::npos && sub.empty()) {
    return std::nullopt;
  }
  for (const Listed& listed : kCategories) {
    if (listed.name != name) {
      continue;
    }
    if (sub.empty()) {
      // The views returned are the table's, not the caller's, so the result stays valid after
      // `text` is gone.
      return PodcastCategory{listed.name, {}};
    }
    for (const std::string_view s : listed.subs) {
      if (s == sub) {
        return PodcastCategory{listed.name, s};
      }
    }
    // Each name stands once in the table, so no later entry could hold the subcategory.
    return std::nullopt;
  }
  return std::nullopt;
}

std::optional<std::string> uuid_v5(std::string_view namespace_uuid, std::string_view name) {
  // uuid_parse reads a C string, and a string_view need not end in a NUL.
  const std::string text(util::trim_blanks(namespace_uuid));
  uuid_t space;
  if (text.size() != 36 || uuid_parse(text.c_str(), space) != 0) {
    return std::nullopt;
  }
  uuid_t out;
  uuid_generate_sha1(out, space, name.data(), name.size());
  // 36 characters and the closing NUL that uuid_unparse_lower writes.
  char printed[37];
  uuid_unparse_lower(out, printed);
  return std::string(printed, 36);
}

std::string feed_guid(std::string_view address) {
  if (const std::size_t scheme = address.find("://"); scheme != std::string_view::npos) {
    address.remove_prefix(scheme + 3);
  }
  while (address.ends_with('/')) {
    address.remove_suffix(1);
  }
  // The namespace constant is a well-formed UUID, so there is a value to dereference; a malformed
  // constant would make this undefined.
  return *uuid_v5(kPodcastGuidNamespace, address);
}

}  // namespace site
