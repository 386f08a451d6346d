// SPDX-License-Identifier: GPL-3.0-or-later
#include "tavu_helpers/ordering.h"

#include <algorithm>
#include <cassert>
#include <string>

#include "tavu_helpers/episode_order.h"
#include "util/text.h"

namespace tavu {
namespace {

// Puts a loaded catalogue in latest-first order, in two steps. The per-series step stores the
// episode count and latest time in the series, and must succeed for each series first, since the
// ranking step copies that stored time and expects each episode to have its creation text.
constexpr std::string_view kCreationKey = "Creation";
constexpr std::string_view kCountKey = "EpisodeNumber";

}  // namespace

tl::expected<void, Stop> finish_serie(Serie& serie) {
  // Written before the check below, so the fic holds the count even when this returns a Stop.
  serie.fic.insert_or_assign(std::string(kCountKey), std::to_string(serie.episodes.size()));
  const std::string key(kCreationKey);
  const std::string* latest = nullptr;
  const std::string* missing = nullptr;  // the least such episode key, so the message is stable
  for (const auto& [name, episode] : serie.episodes) {
    const auto creation = episode.find(key);
    if (creation == episode.end()) {
      if (missing == nullptr || name < *missing) {
        missing = &name;
      }
      // The loop goes on after a miss, because a later one may have a smaller key.
      continue;
    }
    // Texts compare byte by byte from a floor of "0": with "999" and "1000", "999" wins, and an
    // empty Creation leaves the result at "0".
    if (later(creation->second, latest != nullptr ? std::string_view(*latest) : "0")) {
      latest = &creation->second;
    }
  }
  if (missing != nullptr) {
    return tl::make_unexpected(Stop{"no entry found for key " + util::debug_quoted(kCreationKey) +
                                    " in episode " + util::debug_quoted(*missing) + " of series " +
                                    util::debug_quoted(serie.filename)});
  }
  serie.last_episode_time = latest != nullptr ? *latest : "0";
  return {};
}

void rank_catalogue(DataManager& catalogue) {
  const std::string key(kCreationKey);
  auto& by_serie = catalogue.series_by_last_episode;
  auto& by_date = catalogue.episodes_by_date;
  // Without clearing, a second call would list everything twice.
  by_serie.clear();
  by_date.clear();
  by_serie.reserve(catalogue.series.size());
  std::size_t episode_count = 0;
  for (const auto& [name, serie] : catalogue.series) {
    by_serie.emplace_back(name, serie.last_episode_time);
    episode_count += serie.episodes.size();
  }
  by_date.reserve(episode_count);
  for (const auto& [serie_name, serie] : catalogue.series) {
    for (const auto& [episode_name, episode] : serie.episodes) {
      const auto creation = episode.find(key);
      assert(creation != episode.end() && "finish_serie stops on an episode without Creation");
      // With assertions compiled out, a missing Creation becomes empty text instead of a read
      // through end().
      by_date.emplace_back(serie_name, episode_name,
                           creation != episode.end() ? creation->second : std::string());
    }
  }
  // The maps give no order, so ties are broken by key: the same soundbase ranks the same way on
  // every run.
  std::sort(by_serie.begin(), by_serie.end(), [](const auto& a, const auto& b) {
    if (a.second != b.second) {
      return later(a.second, b.second);
    }
    return a.first < b.first;
  });
  std::sort(by_date.begin(), by_date.end(), [](const auto& a, const auto& b) {
    // Entries are stored as series, episode, time, so the time is moved to the front here.
    return comes_before({std::get<2>(a), std::get<0>(a), std::get<1>(a)},
                        {std::get<2>(b), std::get<0>(b), std::get<1>(b)});
  });
}

}  // namespace tavu
