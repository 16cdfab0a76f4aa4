/*
 * Keeps one delivery worker thread per route text and hands jobs to it. queue_delivery builds a
 * job with its deadline, a ticket stamped with the gate's current epoch and a reply callback.
 * send_to_delivery_worker finds or starts the route's worker and sends the job. forget_gone_routes
 * drops the senders of routes that no agent has any more. DeliverySetup::standard wires the system
 * clock, the engine's gate and a factory for typing bodies.
 */
#include "serve/delivery_workers.h"

#include <set>

#include "computer/route_text.h"
#include "runtime/spawn.h"
#include "serve/typing_body.h"

namespace serve {

DeliverySetup DeliverySetup::standard(std::optional<vesmark_link::LinkHandle> link, LinkWaits waits) {
    DeliverySetup s;
    s.clock = &runtime::system_clock();
    s.gate = &computer::gate();
    s.link = link;
    std::optional<LinkRoute> route;
    // The link route exists only when a link handle is given; the lambda captures it by value, so
    // it stays valid after this function returns.
    if (link) route = LinkRoute{*link, waits, s.gate};
    s.make_body = [route] {
        return make_typing_body(runtime::system_clock(), AnswerWaits::standard(), {}, route);
    };
    return s;
}

DeliveryWorkers::DeliveryWorkers(DeliverySetup setup) : setup_(std::move(setup)) {}

std::vector<std::string> DeliveryWorkers::routes() const {
    std::vector<std::string> out;
    // workers_ is a std::map keyed by route text, so the list comes out sorted.
    for (const auto& [route, _] : workers_) out.push_back(route);
    return out;
}

DeliveryJob queue_delivery(const model::Agent& agent, Delivery delivery, std::string_view name,
                           std::string request_id, const DeliverySetup& setup, EventSink sink) {
    // The ticket records the gate's epoch now; deliver_claimed refuses the job as paused if the
    // epoch has moved by the time it is typed.
    return DeliveryJob{
        agent,
        std::move(delivery),
        setup.clock->now() + kDeliveryWait,
        std::make_shared<DeliveryTicket>(setup.gate->access_epoch()),
        result_callback(std::string(name), std::move(request_id), std::move(sink)),
    };
}

void send_to_delivery_worker(DeliveryWorkers& workers, DeliveryJob job) {
    std::string route = computer::route_text(job.agent);
    auto it = workers.workers_.find(route);
    if (it == workers.workers_.end()) {
        auto [tx, rx] = runtime::make_channel<DeliveryJob>();
        const DeliverySetup& s = workers.setup_;
        // Each new worker gets its own body, made on the caller's thread and moved into the
        // worker's thread.
        std::unique_ptr<DeliveryBody> body = s.make_body ? s.make_body() : make_unplugged_body();
        // A thread that cannot be made drops the receiving end with the
        // callable, and the send below finds the queue closed.
        runtime::try_spawn_thread("delivery worker", [rx = std::move(rx), body = std::move(body),
                                                      ctx = WorkerContext{s.clock, s.gate}, route]() mutable {
            run_delivery_worker(std::move(rx), std::move(body), ctx, std::move(route));
        });
        // The sender is stored even when the thread did not start; the send below then fails and
        // the entry is erased again.
        it = workers.workers_.emplace(route, std::move(tx)).first;
    }
    // Any outcome other than sent drops the route, so the next job for it starts a fresh worker.
    if (it->second.send(std::move(job)) != runtime::SendOutcome::sent) {
        // The worker is gone. The refused job went with the send, and its
        // reply answered it "internal" as it went.
        workers.workers_.erase(it);
    }
}

void forget_gone_routes(DeliveryWorkers& workers, const std::vector<model::Agent>& agents) {
    // Routes are matched by route text alone; several agents sharing one route keep one worker.
    std::set<std::string, std::less<>> live;
    for (const model::Agent& a : agents) live.insert(computer::route_text(a));
    // Erasing an entry drops this registry's sender for the route; a later job for that route
    // starts a new worker.
    std::erase_if(workers.workers_, [&](const auto& entry) { return !live.contains(entry.first); });
}

}  // namespace serve
