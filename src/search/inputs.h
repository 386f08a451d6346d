// SPDX-License-Identifier: GPL-3.0-or-later
// The digest of what an index is made of, which seals it: a later build that finds the same digest
// may take the index back as it is.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "search/index_types.h"

namespace search {

/// What the bytes of an index depend on beyond its inputs: changed whenever this code, html_text
/// included, would write other bytes for the same inputs, so that no index of an older form is
/// reused. The manifest's "version" is what the script reads, and changes only when the script
/// must.
inline constexpr std::string_view kFormat = "search index 3.1";

/// A digest of everything the bytes of build_index depend on: the episodes with their
/// descriptions, the limits, the folding table and the index's format. Reads each description
/// once, and costs a small part of building the index.
std::string index_inputs(std::size_t count, const EpisodeAt& episode_at, const Describe& describe,
                         const ParallelFor& parallel, const IndexLimits& limits = {});

/// The digest of everything of one episode that its words and its display data are made of.
std::uint64_t episode_digest(const Episode& episode, std::string_view description);

/// index_inputs of the episodes' digests (episode_digest), in their order.
std::string inputs_digest(std::span<const std::uint64_t> episodes, const IndexLimits& limits);

}  // namespace search
