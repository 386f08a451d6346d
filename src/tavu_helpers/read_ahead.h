// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tl/expected.hpp>
#include <utility>
#include <vector>

#include "tavu_helpers/args.h"
#include "tavu_helpers/fic.h"

namespace tavu {

/// Runs body(i) for every i below n, possibly on several threads at once.
using ParallelFor =
    std::function<void(std::size_t n, const std::function<void(std::size_t)>& body)>;

/// Reads one fic by name, giving its notices to `notice`; may be called from several threads at
/// once.
using FicSource = std::function<tl::expected<Fic, LoadError>(
    std::string_view name, bool follow_links, const NoticeSink& notice)>;

/// The fics that a load of the soundbase reads, read ahead on several threads. The load still
/// takes them one by one in its own order, so it meets the same first error, the same notices
/// in the same order and builds the same catalogue as when it reads each file itself.
class ReadAhead {
 public:
  /// Reads ahead, with read_fic below `args.soundbase_path`, what DataManager::load reads.
  ReadAhead(const Args& args, const ParallelFor& parallel_for);
  /// Reads ahead through `source` the fics of walk_load, a list deeper each round: first the
  /// series index, the site configuration and the slots at once; then the series and the pages
  /// those list; then the series' episodes.
  ReadAhead(FicSource source, const ParallelFor& parallel_for);

  /// What the source gives for (name, follow_links, notice): the result read ahead, its notices
  /// given to `notice` now, or a read made now. Each result read ahead is given once.
  [[nodiscard]] tl::expected<Fic, LoadError> read(std::string_view name, bool follow_links,
                                                  const NoticeSink& notice);

  /// How many results are read ahead and not given yet.
  std::size_t waiting() const { return entries_.size(); }

 private:
  struct Entry {
    std::optional<tl::expected<Fic, LoadError>> result;
    std::vector<std::string> notices;
  };
  using Key = std::pair<std::string, bool>;

  void read_all(const std::vector<Key>& keys, const ParallelFor& parallel_for);

  FicSource source_;
  std::map<Key, Entry, std::less<>> entries_;
};

}  // namespace tavu
