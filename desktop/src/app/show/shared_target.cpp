#include "app/show/shared_target.h"

namespace app::show {

void set_shared_target(os::TargetSlot& slot, std::optional<os::SharedTarget> target) {
    std::optional<os::SharedTarget> old;
    {
        std::lock_guard<std::mutex> hold(slot.lock);
        old = std::exchange(slot.value, std::move(target));
    }
    // The old title is let go outside the lock.
}

std::optional<os::SharedTarget> shared_target(os::TargetSlot& slot) {
    std::lock_guard<std::mutex> hold(slot.lock);
    return slot.value;
}

}  // namespace app::show
