// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace site {

/// A category of the big directories' list, and its subcategory when it has one.
struct PodcastCategory {
  std::string_view name;
  std::string_view sub;  ///< "" for none
  friend bool operator==(const PodcastCategory&, const PodcastCategory&) = default;
};

/// `text`, "Category" or "Category > Subcategory" (blanks around each ignored), as a category of
/// the directories' official list (2019 revision), names as the list writes them; no value when
/// the list has no such category, or no such subcategory under it.
std::optional<PodcastCategory> podcast_category(std::string_view text);

/// The RFC 4122 version 5 UUID (SHA-1) of `name` in the namespace `namespace_uuid` (a UUID in its
/// text form, any case), in lower-case text form; no value when `namespace_uuid` is no UUID.
std::optional<std::string> uuid_v5(std::string_view namespace_uuid, std::string_view name);

/// The namespace of Podcasting 2.0's feed guids.
inline constexpr std::string_view kPodcastGuidNamespace = "ead4c236-bf58-58c6-a2c6-a6b28d128cb6";

/// The Podcasting 2.0 guid of the feed at `address`: the UUIDv5 of the address without its scheme
/// ("https://") and trailing slashes, in kPodcastGuidNamespace.
std::string feed_guid(std::string_view address);

}  // namespace site
