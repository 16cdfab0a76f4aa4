// The delivery registry of `serve`: one worker thread per route (one
// terminal, pane, hosted session or bus node, named by its route text),
// started by the route's first job and let go when the route leaves the
// agent list. Jobs of one route are typed one after another in queue order;
// jobs of different routes run side by side.
//
// Threads: DeliveryWorkers is the loop thread's alone (no lock); each worker
// owns the receiving end of its route's queue.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "model/agent.h"
#include "serve/delivery.h"
#include "serve/delivery_worker.h"
#include "serve/link_delivery.h"
#include "serve/result_event.h"

namespace serve {

// How jobs are queued and workers are made.
struct DeliverySetup {
    const runtime::Clock* clock = nullptr;    // deadlines
    computer::AppAccessGate* gate = nullptr;  // epochs at queueing; the worker's pause checks
    // A fresh body for each new worker; empty for the unplugged body (every
    // job answered "not_reachable").
    std::function<std::unique_ptr<DeliveryBody>()> make_body;

    // The core link the workers send replies and focus requests through;
    // none while the engine runs no link worker.
    std::optional<vesmark_link::LinkHandle> link;

    // The system clock, the engine's gate and the body that types into
    // terminals by route (serve/typing_body.h), with the core link when given.
    static DeliverySetup standard(std::optional<vesmark_link::LinkHandle> link = std::nullopt,
                                  LinkWaits waits = LinkWaits{});
};

class DeliveryWorkers {
public:
    explicit DeliveryWorkers(DeliverySetup setup = DeliverySetup::standard());

    const DeliverySetup& setup() const { return setup_; }
    // Routes with a worker, in route-text order.
    std::vector<std::string> routes() const;

private:
    friend void send_to_delivery_worker(DeliveryWorkers& workers, DeliveryJob job);
    friend void forget_gone_routes(DeliveryWorkers& workers, const std::vector<model::Agent>& agents);

    DeliverySetup setup_;
    std::map<std::string, DeliverySender, std::less<>> workers_;  // route text -> the worker's queue
};

// A desktop request's job for a copy of `agent`: the deadline 15 s from now,
// a fresh ticket with the gate's current epoch, and result_callback(name,
// request_id, sink) as its reply.
DeliveryJob queue_delivery(const model::Agent& agent, Delivery delivery, std::string_view name,
                           std::string request_id, const DeliverySetup& setup, EventSink sink);

// Hands the job to its route's worker, starting one when the route has none.
// When the worker is gone (or cannot be started) the job is answered
// "internal" ("Pyrvane's delivery worker stopped") at once and the route is
// forgotten, so the next job starts a fresh worker. Never waits.
void send_to_delivery_worker(DeliveryWorkers& workers, DeliveryJob job);

// Lets go of the workers whose route no agent of the new list has; each
// still types the jobs it holds, then ends.
void forget_gone_routes(DeliveryWorkers& workers, const std::vector<model::Agent>& agents);

}  // namespace serve
