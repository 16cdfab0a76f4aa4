/*
 * Holds one job's outcome behind a mutex, so the worker thread can fill it while the phone host
 * polls peek() and closed().
 */
#include "mobile/phone_host_seams.h"

namespace mobile::host {

void OutcomeChannel::send(DeliveryOutcome outcome) {
    std::lock_guard lock(mu_);
    // The first send wins; a later send, or a send after close(), is dropped.
    if (closed_) return;
    outcome_ = std::move(outcome);
    closed_ = true;
}

void OutcomeChannel::close() {
    std::lock_guard lock(mu_);
    closed_ = true;
}

std::optional<DeliveryOutcome> OutcomeChannel::peek() const {
    std::lock_guard lock(mu_);
    return outcome_;
}

bool OutcomeChannel::closed() const {
    std::lock_guard lock(mu_);
    return closed_;
}

}  // namespace mobile::host
