// SPDX-License-Identifier: GPL-3.0-or-later
#include "output/ordered_slots.h"

#include <algorithm>
#include <cassert>
#include <limits>

namespace site {
namespace {

std::uint32_t one_past(std::size_t i) {
  assert(i < std::numeric_limits<std::uint32_t>::max());
  return static_cast<std::uint32_t>(i + 1);
}

}  // namespace

// A waiter counts itself before it reads the counter, and a waker sets the counter before it
// reads the count; both in sequential consistency, so at least one sees the other: either the
// waiter finds the new value, or the waker finds the waiter and wakes it.
void OrderedSlots::wait_for(Cell& cell, std::atomic<std::uint32_t>& counter,
                            std::uint32_t at_least) {
  if (counter.load(std::memory_order_acquire) >= at_least) {
    return;
  }
  cell.waiters.fetch_add(1, std::memory_order_seq_cst);
  for (std::uint32_t seen; (seen = counter.load(std::memory_order_seq_cst)) < at_least;) {
    counter.wait(seen, std::memory_order_seq_cst);
  }
  cell.waiters.fetch_sub(1, std::memory_order_relaxed);
}

void OrderedSlots::wake(Cell& cell, std::atomic<std::uint32_t>& counter, std::uint32_t value) {
  counter.store(value, std::memory_order_seq_cst);
  if (cell.waiters.load(std::memory_order_seq_cst) != 0) {
    counter.notify_all();
  }
}

OrderedSlots::OrderedSlots(std::size_t count, std::size_t size)
    : size_(std::max<std::size_t>(std::min(count, size), 1)),
      cells_(std::make_unique<Cell[]>(size_)) {}

Slot& OrderedSlots::claim(std::size_t i) {
  Cell& c = cell(i);
  if (i >= size_) {
    wait_for(c, c.released, one_past(i - size_));
  }
  return c.slot;
}

void OrderedSlots::finish(std::size_t i) {
  Cell& c = cell(i);
  wake(c, c.finished, one_past(i));
}

Slot& OrderedSlots::take(std::size_t i) {
  Cell& c = cell(i);
  wait_for(c, c.finished, one_past(i));
  return c.slot;
}

void OrderedSlots::release(std::size_t i) {
  Cell& c = cell(i);
  c.slot = slot::Empty{};
  // The renderer claiming the slot next, and those waiting to stage after this entry.
  wake(c, c.released, one_past(i));
}

void OrderedSlots::wait_released(std::size_t i) {
  Cell& c = cell(i);
  wait_for(c, c.released, one_past(i));
}

}  // namespace site
