// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace util {

/// Lets the allocator keep at most `arenas` pools for all threads (glibc; elsewhere nothing).
/// Its default, eight per processor, gives each of a build's short-lived worker threads a pool of
/// its own, whose freed room no other thread reuses: at 50,000 episodes a fifth of the resident
/// memory was such room.
void limit_allocator_arenas(int arenas);

/// Hands the allocator's free room back to the system (glibc; elsewhere nothing), as after a
/// phase that let go of much memory which later phases, on other threads, would not reuse.
void release_free_memory();

}  // namespace util
