// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A small file system that only one test sees, for the faults that need one (a full disk, a
// read-only output), without root: a private mount of tmpfs in new user and mount namespaces.

#include <functional>
#include <string>

namespace faults {

/// Runs `scenario` in a child process that sees a tmpfs of `size` ("4m") mounted at `disk`, as
/// do the programs it starts; the mount goes away with the child, whatever happens. The child
/// takes new user and mount namespaces in which the user keeps its own identity (root may make a
/// mount namespace alone where user namespaces are not allowed). The scenario's assertions are
/// this test's: the child reports its failures on the same output, and the call adds one when the
/// child failed. Returns "" when the scenario ran, or why no such file system can be had here,
/// for the test to skip with.
std::string run_with_small_disk(const std::string& disk, const std::string& size,
                                const std::function<void()>& scenario);

}  // namespace faults
