// The seams the phone host is given: the relay connection it writes to and
// the road to the engine's delivery worker, with the one-shot channel that
// brings a job's outcome back.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "common/result.h"
#include "computer/delivery_ticket.h"
#include "mobile/delivery_outcome.h"
#include "mobile/registry_row.h"
#include "mobile/service_answer.h"

namespace mobile::host {

using Clock = std::chrono::steady_clock;

// Writes one binary WebSocket message to the relay.
class RelaySink {
public:
    virtual ~RelaySink() = default;
    virtual pv::Status write_binary(std::span<const std::uint8_t> message) = 0;
};

// The one-shot answer of one delivery job: at most one outcome, then closed.
// The worker's side calls send() or close() (a job dropped unanswered);
// the phone host polls it without waiting. Safe between two threads.
class OutcomeChannel {
public:
    void send(DeliveryOutcome outcome);
    void close();
    // The outcome once it came; it stays readable.
    std::optional<DeliveryOutcome> peek() const;
    // True once the sending side is gone (after send() too).
    bool closed() const;

private:
    mutable std::mutex mu_;
    std::optional<DeliveryOutcome> outcome_;
    bool closed_ = false;
};

// One message to type into an agent for a phone.
struct PhoneDeliveryJob {
    std::string agent_id;
    std::string text;
    Clock::time_point deadline;                        // typing must start before this
    std::shared_ptr<computer::DeliveryTicket> ticket;  // 0 waiting, 1 cancelled, 2 typing
};

// Hands a job to the engine's delivery worker. An outcome Refused with code
// "internal", or a channel closed without an outcome, means the worker is gone.
class DeliveryRoad {
public:
    virtual ~DeliveryRoad() = default;
    virtual std::shared_ptr<OutcomeChannel> post(PhoneDeliveryJob job) = 0;
    // Brings the outcomes that came since the last call into their channels;
    // the phone host calls it once a turn, before it looks at them.
    virtual void poll() {}
};

using RegistryLookupFn =
    std::function<api::CallResult<std::optional<api::RegistryEntry>>(std::string_view bind)>;

}  // namespace mobile::host
