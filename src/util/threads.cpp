// SPDX-License-Identifier: GPL-3.0-or-later
#include "util/threads.h"

#include <algorithm>
#include <atomic>

namespace util {

// Runs indexed work on a group of threads that share one counter and are joined when the group is
// destroyed.
ThreadGroup::ThreadGroup(std::size_t count, const std::function<void(std::size_t)>& body) {
  threads_.reserve(count);
  for (std::size_t t = 0; t < count; ++t) {
    threads_.emplace_back(body, t);
  }
}

void ThreadGroup::join() {
  for (std::thread& thread : threads_) {
    if (thread.joinable()) {
      thread.join();
    }
  }
}

void parallel_for(std::size_t n, std::size_t threads,
                  const std::function<void(std::size_t)>& body) {
  // Must be declared before `group`: the threads use it until the group's destructor, which runs
  // first, has joined them.
  std::atomic<std::size_t> next = 0;
  ThreadGroup group(std::min(threads, n), [&](std::size_t) {
    // Each fetch_add yields a different index, so no two threads run the same i.
    for (std::size_t i; (i = next.fetch_add(1, std::memory_order_relaxed)) < n;) {
      body(i);
    }
  });
}

}  // namespace util
