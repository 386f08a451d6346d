#pragma once

#include <string_view>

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

}  // namespace tavu
