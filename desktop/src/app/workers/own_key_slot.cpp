/*
 * A mutex-guarded key slot: publish and settle_after_error mark it loaded and wake every waiter,
 * while wait blocks up to its limit.
 */
#include "app/workers/own_key_slot.h"

namespace worker {

void OwnKeySlot::publish(std::optional<model::OwnKey> key) {
    {
        std::lock_guard lock(mu_);
        loaded_ = true;
        key_ = std::move(key);
    }
    cv_.notify_all();
}

void OwnKeySlot::settle_after_error() {
    {
        std::lock_guard lock(mu_);
        // An error never replaces a key that was already published.
        if (loaded_) return;
        loaded_ = true;
        key_.reset();
    }
    cv_.notify_all();
}

std::optional<model::OwnKey> OwnKeySlot::wait(std::chrono::milliseconds limit) {
    std::unique_lock lock(mu_);
    cv_.wait_for(lock, limit, [&] { return loaded_; });
    return key_;
}

bool OwnKeySlot::loaded() {
    std::lock_guard lock(mu_);
    return loaded_;
}

}  // namespace worker
