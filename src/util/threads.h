// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <functional>
#include <thread>
#include <vector>

namespace util {

/// Threads running one body each, started at once and joined when the object goes, so that no
/// path out of the caller's scope leaves one running.
class ThreadGroup {
 public:
  /// Starts `count` threads, each running `body(t)` with its number t from 0.
  ThreadGroup(std::size_t count, const std::function<void(std::size_t)>& body);
  ~ThreadGroup() { join(); }
  ThreadGroup(const ThreadGroup&) = delete;
  ThreadGroup& operator=(const ThreadGroup&) = delete;

  /// Waits for every thread to end.
  void join();

 private:
  std::vector<std::thread> threads_;
};

/// Runs `body(i)` for every i below `n` on up to `threads` threads, each taking the next i, and
/// returns once all are done: their work happens before the return.
void parallel_for(std::size_t n, std::size_t threads, const std::function<void(std::size_t)>& body);

}  // namespace util
