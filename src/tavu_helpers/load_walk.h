// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <string_view>
#include <tl/expected.hpp>

#include "tavu_helpers/fic.h"

namespace tavu {

/// The fic that lists the series under kSeriesKey; its links are not followed.
inline constexpr std::string_view kIndexFic = "_series-_index";
/// The site configuration, listing the custom pages under kPagesKey; its links are not followed.
inline constexpr std::string_view kConfigFic = "_website-_config";
/// The index's list of series keys.
inline constexpr std::string_view kSeriesKey = "PodcastsStatiques";
/// A series' list of episode keys.
inline constexpr std::string_view kEpisodesKey = "Episodes";
/// The configuration's list of custom page keys.
inline constexpr std::string_view kPagesKey = "Pages";

/// What a fic read by the load stands for.
enum class FicRole : std::uint8_t { Index, Serie, Episode, Config, Page, Slot };

/// One read of the load: the fic `name`, its "Reel" links followed or not.
struct FicRead {
  FicRole role = FicRole::Index;
  std::string_view name;
  bool follow_links = false;
  std::string_view day;  ///< a Slot's day, one of kDays
  int hour = 0;          ///< a Slot's hour
};

/// Takes the reads of walk_load, one by one.
class LoadVisitor {
 public:
  virtual ~LoadVisitor() = default;

  /// Takes `read`: gives the fic whose lists are walked next (nullptr: none) or the error that
  /// ends the walk. That fic must stay as it is until leave(read).
  [[nodiscard]] virtual tl::expected<const Fic*, LoadError> enter(const FicRead& read) = 0;
  /// Runs once the reads listed by the fic that enter(read) gave are walked; an error ends the
  /// walk. Does nothing unless overridden.
  [[nodiscard]] virtual tl::expected<void, LoadError> leave(const FicRead& read);
};

/// Walks the reads of a load in its order, each fic's lists before the next fic: the series
/// index, each series it lists followed by the episodes that series lists, the site
/// configuration followed by the custom pages it lists, the 168 slots of the grid from Monday
/// 0h. A name listed twice is walked twice. Ends with the first error that `visitor` gives.
[[nodiscard]] tl::expected<void, LoadError> walk_load(LoadVisitor& visitor);

}  // namespace tavu
