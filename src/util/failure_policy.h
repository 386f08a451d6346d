// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>

namespace util {

/// What a step does with an item it cannot make: the run decides it once, and the load and the
/// executor act on it.
enum class OnFailure : std::uint8_t {
  Stop,      ///< the first failure ends the step
  LeaveOut,  ///< the item is left out and named, and the step goes on
};

}  // namespace util
