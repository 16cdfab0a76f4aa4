// The user's own AI key as the ask workers see it: not loaded yet, no key,
// or a key. Only the own-key worker writes it; each write wakes the threads
// waiting for the first load.
//
// Threads: any.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>

#include "model/own_key/own_key.h"

namespace worker {

class OwnKeySlot {
public:
    // A load or save answered: the slot holds this key (or no key).
    void publish(std::optional<model::OwnKey> key);
    // The key store failed: a slot that is still not loaded becomes no key,
    // so that no ask waits for a key that will not come.
    void settle_after_error();
    // Waits while the slot is not loaded, at most `limit`; a copy of the key.
    std::optional<model::OwnKey> wait(std::chrono::milliseconds limit);
    bool loaded();

private:
    std::mutex mu_;
    std::condition_variable cv_;
    bool loaded_ = false;
    std::optional<model::OwnKey> key_;
};

}  // namespace worker
