/*
 * Relays phone replies into the serve loop and carries each outcome back to the phone host. post
 * sends the job with a fresh outcome channel and remembers that channel's receiver beside the
 * phone's channel. poll later checks every remembered receiver without blocking. It forwards a
 * converted outcome, or closes the phone's channel when the sender is gone, and drops the entry
 * once either happens.
 */
#include "serve/phone_road.h"

namespace serve {

mobile::DeliveryOutcome phone_outcome(const DeliveryOutcome& outcome) {
    namespace o = mobile::outcome;
    // Maps each engine outcome kind onto exactly one phone kind; a failure keeps its message and
    // code.
    struct Convert {
        mobile::DeliveryOutcome operator()(const DeliveryOutcome::Done&) const { return o::Delivered{}; }
        mobile::DeliveryOutcome operator()(const DeliveryOutcome::Queued&) const { return o::Queued{}; }
        mobile::DeliveryOutcome operator()(const DeliveryOutcome::Failed& f) const {
            return o::Refused{f.message, f.code};
        }
        mobile::DeliveryOutcome operator()(const DeliveryOutcome::Uncertain& u) const {
            return o::NotConfirmed{u.detail};
        }
        mobile::DeliveryOutcome operator()(const DeliveryOutcome::Bus&) const { return o::SentViaBus{}; }
    };
    return std::visit(Convert{}, outcome.v);
}

std::shared_ptr<mobile::host::OutcomeChannel> PhoneRoad::post(mobile::host::PhoneDeliveryJob job) {
    auto channel = std::make_shared<mobile::host::OutcomeChannel>();
    auto [tx, rx] = runtime::make_channel<DeliveryOutcome>();
    const runtime::SendOutcome sent = loop_.send(ServeMessage{ServeMessage::PhoneDelivery{
        std::move(tx), std::move(job.agent_id), std::move(job.text), job.deadline, std::move(job.ticket)}});
    if (sent != runtime::SendOutcome::sent) {
        channel->close();  // the loop is gone: the worker is gone too
        return channel;
    }
    waiting_.push_back({std::move(rx), channel});
    return channel;
}

void PhoneRoad::poll() {
    for (auto it = waiting_.begin(); it != waiting_.end();) {
        std::optional<DeliveryOutcome> got;
        // A deadline of now keeps the check from blocking, so an outcome still pending leaves its
        // entry for the next poll.
        const runtime::RecvStatus status = it->outcome.recv_until(std::chrono::steady_clock::now(), got);
        if (status == runtime::RecvStatus::message) {
            it->channel->send(phone_outcome(*got));
        } else if (status == runtime::RecvStatus::disconnected) {
            it->channel->close();
        } else {
            ++it;
            continue;
        }
        it = waiting_.erase(it);
    }
}

}  // namespace serve
