// SPDX-License-Identifier: GPL-3.0-or-later
// Taking back an earlier index instead of building it: only when its seal vouches that it was
// built from the same inputs by this builder, and its files still have their bytes.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "search/index_types.h"

namespace search {

/// The most bytes a file of an earlier index may hold to be read back: the whole index of 50,000
/// episodes is 30 MB, so a larger file is no file build_index wrote, and the index is built anew
/// rather than such a file held in memory.
inline constexpr std::size_t kMostIndexFileBytes = std::size_t{64} << 20;

/// The bytes of a file of an earlier index by its name below search/, no value when it cannot be
/// read (a link is not read) or holds more than kMostIndexFileBytes, which it does not read;
/// called on the threads of ParallelFor.
using ReadIndexFile = std::function<std::optional<std::string>(const std::string& name)>;

/// The files build_index would return for these arguments, read back from an earlier index
/// instead of built: when its index.json was sealed for inputs with the same index_inputs and was
/// not changed since, and every file it lists still has the bytes it was written with (their
/// SHA-256, Manifest::files). No value otherwise (nothing there, another station or program, a
/// file changed, gone or too large), and then the index must be built. Costs about what
/// index_inputs costs and reading the files.
std::optional<std::vector<File>> reuse_index(std::size_t count, const EpisodeAt& episode_at,
                                             const Describe& describe, const ParallelFor& parallel,
                                             const ReadIndexFile& read,
                                             const IndexLimits& limits = {});

}  // namespace search
