#include "serve/delivery.h"

namespace serve {

DeliveryReply& DeliveryReply::operator=(DeliveryReply&& o) noexcept {
    if (this != &o) {
        (*this)(DeliveryOutcome::failed(kInternal, kWorkerStoppedText));
        fn_ = std::exchange(o.fn_, nullptr);
    }
    return *this;
}

DeliveryReply::~DeliveryReply() {
    if (fn_) (*this)(DeliveryOutcome::failed(kInternal, kWorkerStoppedText));
}

void DeliveryReply::operator()(DeliveryOutcome outcome) noexcept {
    Fn fn = std::exchange(fn_, nullptr);
    if (!fn) return;
    try {
        fn(std::move(outcome));
    } catch (...) {
        // A reply that cannot be given is lost, as a result line that cannot
        // be written is.
    }
}

}  // namespace serve
