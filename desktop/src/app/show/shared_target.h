// The overlay session's target slot as the UI thread writes it: the place
// the ring is drawn at, published whole so that the session judges the
// user's clicks against what is on the screen.
//
// Threads: the UI thread writes; the overlay session reads under the lock.
#pragma once

#include <optional>

#include "os/show/capture.h"

namespace app::show {

// Replaces the slot's value (none: no target is shown) under its lock.
void set_shared_target(os::TargetSlot& slot, std::optional<os::SharedTarget> target);

// A copy of the slot's value taken under its lock.
std::optional<os::SharedTarget> shared_target(os::TargetSlot& slot);

}  // namespace app::show
