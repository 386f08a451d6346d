// SPDX-License-Identifier: GPL-3.0-or-later
#include "site/buildable.h"

#include <algorithm>
#include <iterator>
#include <optional>
#include <string>
#include <utility>

#include "layout/page_kinds.h"
#include "site/template_functions.h"
#include "tavu_helpers/fault.h"
#include "util/text.h"

namespace site {
namespace {

// The keys of the templates without a default: the tiles write a series' Titre and an episode's
// TextePod, a custom page writes its Titre.
constexpr std::string_view kSerieNeeds = "Titre";
constexpr std::string_view kEpisodeNeeds = "TextePod";
constexpr std::string_view kPageNeeds = "Titre";
// The snippets the pages read: an episode page its description, a custom page its own text.
constexpr std::string_view kEpisodeSnippet = "Texte";
constexpr std::string_view kPageSnippet = "_filename";

// Returns pointers into `map`, sorted by key whatever order the map iterates in, so that the items
// left out come in the same order on each run. The pointers hold only while the map keeps its
// entries.
template <class Map>
std::vector<const typename Map::value_type*> in_key_order(const Map& map) {
  std::vector<const typename Map::value_type*> entries;
  entries.reserve(map.size());
  for (const auto& entry : map) {
    entries.push_back(&entry);
  }
  std::sort(entries.begin(), entries.end(),
            [](const auto* a, const auto* b) { return a->first < b->first; });
  return entries;
}

// A missing key and an empty value both give an empty view. The view points into `fic`, which must
// outlive it.
std::string_view text_of(const tavu::Fic& fic, std::string_view key) {
  const auto found = fic.find(std::string(key));
  return found == fic.end() ? std::string_view() : std::string_view(found->second);
}

// An item that may be left out: decided at once for a missing key, once its snippet is read for
// the others.
struct Candidate {
  tavu::LeftOut item;
  std::string_view snippet_key;  // empty: `item.why` is decided
  std::string_view snippet;
  // Set when the snippet cannot be read; nullopt after the reading means that the item stays in
  // the build.
  std::optional<std::string> snippet_why;
};

}  // namespace

bool lacks_keys_every_page_needs(const nlohmann::json& data) {
  // find() gives end() for JSON that is not an object, so such data counts as lacking the keys
  // too.
  const auto config = data.find("config");
  if (config == data.end() || !config->is_object()) {
    return true;
  }
  // Only presence counts: a key with an empty or null value passes.
  return std::any_of(std::begin(kKeysEveryPageNeeds), std::end(kKeysEveryPageNeeds),
                     [&](std::string_view key) { return !config->contains(key); });
}

// Works in three passes: candidates are collected in key order, their snippets are read in
// parallel, then the faulty ones are gathered in the order collected, so the result does not
// depend on how the threads ran.
std::vector<tavu::LeftOut> unbuildable(const tavu::DataManager& catalogue,
                                       const tavu::ParallelFor& parallel_for) {
  std::vector<Candidate> candidates;
  // True when `key` is absent, and then the candidate just added is the last one, which the series
  // loop relies on. A key with an empty value is not absent.
  const auto needs = [&](const tavu::FicPlace& place, const tavu::Fic& fic, std::string_view key,
                         std::string_view owner) {
    if (fic.find(std::string(key)) != fic.end()) {
      return false;
    }
    candidates.push_back(Candidate{
        tavu::LeftOut{place, tavu::missing_key_fault(place, key, tavu::bom_key(fic), owner)},
        {},
        {},
        std::nullopt});
    return true;
  };
  // An empty or missing name adds no candidate, so it is never a reason to leave the item out. The
  // views kept point into the catalogue and the constants above, which outlast the candidates.
  const auto reads = [&](const tavu::FicPlace& place, const tavu::Fic& fic, std::string_view key) {
    const std::string_view name = text_of(fic, key);
    if (!name.empty()) {
      candidates.push_back(Candidate{tavu::LeftOut{place, {}}, key, name, std::nullopt});
    }
  };
  for (const auto* serie : in_key_order(catalogue.series)) {
    const auto& [serie_key, record] = *serie;
    const tavu::FicPlace serie_place{
        tavu::FicRole::Serie, serie_key, tavu::linked_file(record.fic, serie_key), {}, {}};
    if (needs(serie_place, record.fic, kSerieNeeds, "the tile of ")) {
      // This reference into the vector holds only until the next candidate is added; the loop
      // below adds none.
      tavu::LeftOut& item = candidates.back().item;
      for (const auto* episode : in_key_order(record.episodes)) {
        // pages_left_out later derives the episodes' pages from these names.
        item.episodes.push_back(episode->first);
      }
      continue;
    }
    for (const auto* episode : in_key_order(record.episodes)) {
      const auto& [episode_key, fic] = *episode;
      const tavu::FicPlace place{tavu::FicRole::Episode, episode_key,
                                 tavu::linked_file(fic, episode_key), serie_key, serie_place.file};
      // An episode that lacks its key skips the snippet check, so it is listed once, with one
      // reason.
      if (!needs(place, fic, kEpisodeNeeds, "the tile of ")) {
        reads(place, fic, kEpisodeSnippet);
      }
    }
  }
  for (const auto* page : in_key_order(catalogue.pages)) {
    const auto& [page_key, fic] = *page;
    const tavu::FicPlace place{
        tavu::FicRole::Page, page_key, tavu::linked_file(fic, page_key), {}, {}};
    if (!needs(place, fic, kPageNeeds, "the page of ")) {
      reads(place, fic, kPageSnippet);
    }
  }

  // Reading the snippets is the only part that touches the disk, one file per episode.
  const tavu::Args& args = catalogue.tavu.args;
  // Each call writes only to its own candidate and the vector keeps its size, so no lock is
  // needed. All calls must be done when parallel_for returns, as the loop below reads their
  // results.
  parallel_for(candidates.size(), [&](std::size_t i) {
    Candidate& c = candidates[i];
    if (!c.snippet_key.empty()) {
      c.snippet_why = snippet_fault(args, c.snippet);
    }
  });
  std::vector<tavu::LeftOut> left_out;
  for (Candidate& c : candidates) {
    // Candidates that match neither branch had a readable snippet and are dropped here.
    if (c.snippet_key.empty()) {
      left_out.push_back(std::move(c.item));
    } else if (c.snippet_why) {
      c.item.why = tavu::snippet_key_fault(c.item.place, c.snippet_key, c.snippet, *c.snippet_why);
      left_out.push_back(std::move(c.item));
    }
  }
  return left_out;
}

void leave_out_unbuildable(tavu::DataManager& catalogue, tavu::LoadReport& report,
                           const tavu::ParallelFor& parallel_for) {
  std::vector<tavu::LeftOut> left_out = unbuildable(catalogue, parallel_for);
  if (left_out.empty()) {
    return;
  }
  // Must come before the move below, which empties the items that leave_out reads.
  catalogue.leave_out(left_out);
  std::move(left_out.begin(), left_out.end(), std::back_inserter(report.left_out));
}

std::string left_out_line(const tavu::LeftOut& item) {
  const tavu::FicPlace& place = item.place;
  std::string what;
  switch (place.role) {
    case tavu::FicRole::Serie:
      what = "the series " + place.name + " and its episodes";
      break;
    case tavu::FicRole::Episode:
      what = "the episode " + place.name + " of " + place.serie;
      break;
    case tavu::FicRole::Page:
      what = "the custom page " + place.name;
      break;
    case tavu::FicRole::Slot:
      what = "the programme slot " + place.name;
      break;
    case tavu::FicRole::Index:
    case tavu::FicRole::Config:
      what = place.name;
      break;
  }
  // The whole line is escaped at once, since names and reasons may hold any byte and the warning
  // must stay one line.
  return util::printable("Warning: left out " + what + ": " + item.why);
}

std::string left_out_line(const RenderFailure& failure, const std::string& cause) {
  // The parentheses around the choice are needed, as + binds tighter than ?:. With cause "c" and
  // error "e" the line ends in "version: c (e)", without a cause in "version (e)".
  return util::printable(
      "Warning: left out " + failure.path + ", which keeps its previous version" +
      (cause.empty() ? "" : ": " + cause) + " (" + failure.error.to_string() + ")");
}

// Appends to `pages` without clearing it. A left-out series s with episodes a and b adds the page
// of s for each kind that shows a series, and those of a and b for each kind that shows an
// episode.
bool pages_left_out(const std::vector<tavu::LeftOut>& items, std::vector<std::string>& pages) {
  bool known = true;
  for (const tavu::LeftOut& item : items) {
    // The files of every kind that shows the item; a series takes its episodes' along.
    for (const PageKindRow& kind : page_kinds()) {
      // Pages that show an index belong to no single item, so they are never added here.
      if (kind.directory.empty() || kind.shows == tavu::FicRole::Index) {
        continue;
      }
      if (kind.shows == item.place.role) {
        pages.push_back(page_path(kind.kind, item.place.name));
      }
      if (item.place.role == tavu::FicRole::Serie && kind.shows == tavu::FicRole::Episode) {
        for (const std::string& episode : item.episodes) {
          pages.push_back(page_path(kind.kind, episode));
        }
      }
    }
    if (item.place.role == tavu::FicRole::Serie) {
      // One series with unknown episodes makes the result false for good, yet the loop goes on to
      // add the pages of the other items.
      known = known && item.episodes_known;
    }
  }
  return known;
}

}  // namespace site
