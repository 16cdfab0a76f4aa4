// The phone host's road to the delivery workers: a reply typed on a phone is
// posted to the serve loop as a PhoneDelivery, which checks it against the
// last snapshot and queues it for the agent's route worker like a desktop
// reply. The outcome comes back over a channel of its own and is moved into
// the phone host's outcome channel when the host polls.
//
// Threads: post() and poll() are called on the phone host's thread only.
#pragma once

#include <memory>
#include <utility>
#include <vector>

#include "mobile/phone_host_seams.h"
#include "serve/serve_message.h"

namespace serve {

// The phone's view of a delivery outcome.
mobile::DeliveryOutcome phone_outcome(const DeliveryOutcome& outcome);

class PhoneRoad final : public mobile::host::DeliveryRoad {
public:
    explicit PhoneRoad(LoopSender loop) : loop_(std::move(loop)) {}

    std::shared_ptr<mobile::host::OutcomeChannel> post(mobile::host::PhoneDeliveryJob job) override;
    void poll() override;

private:
    struct Waiting {
        runtime::Receiver<DeliveryOutcome> outcome;
        std::shared_ptr<mobile::host::OutcomeChannel> channel;
    };
    LoopSender loop_;
    std::vector<Waiting> waiting_;
};

}  // namespace serve
