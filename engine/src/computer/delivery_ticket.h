// The ticket of one queued piece of input for an agent: who may still stop it.
// Shared between the job and whoever may withdraw it (a phone that gave up,
// a delivery worker that stopped waiting for the core link); its state changes
// only by atomic compare-and-exchange, so a withdrawal and a start cannot
// both win.
#pragma once

#include <atomic>
#include <cstdint>

namespace computer {

struct DeliveryTicket {
    enum : std::uint8_t { kWaiting = 0, kCanceledState = 1, kTyping = 2 };

    std::uint64_t epoch = 0;                    // the app-access epoch when the job was queued
    std::atomic<std::uint8_t> state{kWaiting};  // kWaiting, kCanceledState or kTyping

    explicit DeliveryTicket(std::uint64_t e) : epoch(e) {}

    // Waiting -> canceled. False when typing already started (or it was canceled before).
    bool cancel() {
        std::uint8_t want = kWaiting;
        return state.compare_exchange_strong(want, kCanceledState);
    }
    // Waiting -> typing. False when the job was canceled.
    bool claim() {
        std::uint8_t want = kWaiting;
        return state.compare_exchange_strong(want, kTyping);
    }
    bool canceled() const { return state.load() == kCanceledState; }
    bool started() const { return state.load() == kTyping; }
};

}  // namespace computer
