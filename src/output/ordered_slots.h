// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "output/entry_step.h"

namespace site {

/// The slots through which renderers hand entries of a plan to the writer, in plan order.
/// Entry i lives in slot i % size(). A renderer claims it once entry i - size() is released,
/// fills it and finishes it; the writer takes entries strictly in plan order, each once it is
/// finished, and releases it when done. Each slot has its own two counters to wait on, so a
/// release wakes only the threads waiting for that entry: no thread is woken for another's entry.
class OrderedSlots {
 public:
  /// Entries held at most, whatever the plan's length. Unchanged pages hold nothing but their
  /// slot, so in a rebuild the renderers compare the rest of the site while the episode index
  /// renders: with 50,818 entries at 15 jobs, a rebuild with nothing changed took 1.35 s with a
  /// slot per entry against 1.67 s with 1024.
  static constexpr std::size_t kMostAhead = 65536;

  /// Slots for a plan of `count` entries (fewer than 2^32 - 1): as many as it has, up to `size`.
  OrderedSlots(std::size_t count, std::size_t size = kMostAhead);

  std::size_t size() const { return size_; }

  /// A renderer's: the slot of entry `i`, once entry i - size() is released.
  Slot& claim(std::size_t i);
  /// A renderer's: entry `i`'s slot is filled; the writer may take it.
  void finish(std::size_t i);
  /// The writer's: the slot of entry `i`, once it is finished.
  Slot& take(std::size_t i);
  /// The writer's: entry `i` is done with, and so is every entry before it.
  void release(std::size_t i);
  /// Waits until entry `i` is released.
  void wait_released(std::size_t i);

 private:
  struct Cell {
    Slot slot;
    // 1 + the last entry finished in, and released from, this slot. 32 bits, so that a wait on
    // one is a futex on its own address.
    std::atomic<std::uint32_t> finished = 0;
    std::atomic<std::uint32_t> released = 0;
    // Threads waiting on either counter: a slot nobody waits for is passed on without a system
    // call, which the standard wait's own check (shared by many addresses) does not spare.
    std::atomic<std::uint32_t> waiters = 0;
  };
  static void wait_for(Cell& cell, std::atomic<std::uint32_t>& counter, std::uint32_t at_least);
  static void wake(Cell& cell, std::atomic<std::uint32_t>& counter, std::uint32_t value);
  Cell& cell(std::size_t i) { return cells_[i % size_]; }

  std::size_t size_;
  std::unique_ptr<Cell[]> cells_;
};

}  // namespace site
