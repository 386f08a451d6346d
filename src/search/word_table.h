// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace search {

/// A hash table of words for the index's hot loops: open addressing over entries that keep their
/// own 32-bit hash (a member `hash`), each slot the index of its entry plus one (0 for none). The
/// entries stay in the order added; the slots double, from 1024, before they are half full.
/// `Entries` is a vector or, for entries that must not move, a deque.
template <typename Entry, typename Entries = std::vector<Entry>>
class WordTable {
 public:
  /// The entry of `hash` for which same(entry) holds, else make()'s, whose hash must be `hash`,
  /// added last; and whether it was added. Every earlier reference stays valid in a deque.
  template <typename Same, typename Make>
  std::pair<Entry&, bool> find_or_add(std::uint32_t hash, const Same& same, const Make& make) {
    if (2 * (entries_.size() + 1) > slots_.size()) {
      grow();
    }
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
      const std::uint32_t slot = slots_[i];
      if (slot == 0) {
        slots_[i] = static_cast<std::uint32_t>(entries_.size() + 1);
        entries_.push_back(make());
        return {entries_.back(), true};
      }
      Entry& e = entries_[slot - 1];
      if (e.hash == hash && same(e)) {
        return {e, false};
      }
    }
  }

  /// The entries, in the order added.
  Entries& entries() { return entries_; }
  const Entries& entries() const { return entries_; }

  /// Forgets every entry and keeps the slots, so that a table reused for many small sets of
  /// words does not grow again for each.
  void clear() {
    entries_.clear();
    std::fill(slots_.begin(), slots_.end(), 0);
  }

 private:
  void grow() {
    slots_.assign(std::max<std::size_t>(1024, 2 * slots_.size()), 0);
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t k = 0; k < entries_.size(); ++k) {
      std::size_t i = entries_[k].hash & mask;
      while (slots_[i] != 0) {
        i = (i + 1) & mask;
      }
      slots_[i] = static_cast<std::uint32_t>(k + 1);
    }
  }

  Entries entries_;
  std::vector<std::uint32_t> slots_;
};

}  // namespace search
