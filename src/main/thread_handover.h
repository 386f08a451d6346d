#pragma once

// oneTBB hands work from thread to thread with synchronisation of its own, which
// ThreadSanitizer cannot see in an uninstrumented libtbb (tools/tsan.sh). Under it, each
// hand-over is told to it; elsewhere these cost nothing.

#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define DROVIK_THREAD_SANITIZER 1
#endif
#endif
#if defined(__SANITIZE_THREAD__)
#define DROVIK_THREAD_SANITIZER 1
#endif

#ifdef DROVIK_THREAD_SANITIZER
extern "C" void __tsan_acquire(void* addr);
extern "C" void __tsan_release(void* addr);
#endif

namespace site {

/// What a thread finds of what another left in `object` before hand_over(object).
inline void take_over(const void* object) {
#ifdef DROVIK_THREAD_SANITIZER
  __tsan_acquire(const_cast<void*>(object));
#else
  (void)object;
#endif
}

/// What a thread leaves in `object` for the next to take_over(object).
inline void hand_over(const void* object) {
#ifdef DROVIK_THREAD_SANITIZER
  __tsan_release(const_cast<void*>(object));
#else
  (void)object;
#endif
}

/// Only its address serves: the start of work handed to other threads, told before they read
/// the state the work was made with (a lambda's captures, not reachable through one).
inline char work_start;

}  // namespace site
