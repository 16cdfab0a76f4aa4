// The delivery worker: one thread per route that takes the route's jobs one
// at a time, in queue order, checks each just before typing and settles it
// exactly once. What typing means for a route (the terminal check, the
// prompt check against the agent's hook events and transcript, the agent's
// screen around an answer, the typing itself) is the DeliveryBody plugged
// in; the worker owns the order, the deadlines, cancellation and the
// app-access checks.
//
// Threads: run_delivery_worker is the body of the worker's own thread; its
// DeliveryBody is that thread's alone.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "computer/gate.h"
#include "runtime/channel.h"
#include "runtime/clock.h"
#include "serve/delivery.h"

namespace serve {

using DeliverySender = runtime::Sender<DeliveryJob>;
using DeliveryReceiver = runtime::Receiver<DeliveryJob>;

// The route-specific part of delivering one job.
class DeliveryBody {
public:
    virtual ~DeliveryBody() = default;

    // The check of the terminal before typing (every route but the maker's
    // core), within `limit`. A failure outcome settles the job with nothing
    // typed; none lets the job go on.
    virtual std::optional<DeliveryOutcome> check_terminal(const model::Agent& agent,
                                                          std::chrono::milliseconds limit) = 0;

    // Whether the prompt `prompt_id` is still the agent's open prompt.
    virtual bool prompt_still_open(const model::Agent& agent, const std::string& prompt_id) = 0;

    // Types or sends the job; called with the app-access gate held shared and
    // the ticket claimed. Its outcome settles the job.
    virtual DeliveryOutcome deliver(const model::Agent& agent, const Delivery& delivery,
                                    runtime::Clock::time_point deadline) = 0;

    // Before keys that answer a prompt, without the gate: waits, within the
    // body's bound, until the agent's screen has stopped changing, and gives
    // the text it settled on. None (at once) for a route whose screen can't
    // be read, which then neither waits nor is watched after typing.
    virtual std::optional<std::string> settled_screen(const model::Agent&) { return std::nullopt; }

    // After those keys went in, without the gate: watches, within the
    // body's bound, for the screen to show anything but `before`. False
    // when it never did.
    virtual bool screen_moved(const model::Agent&, const std::string& /*before*/) { return true; }
};

// The body of an engine that cannot type into terminals: every job is
// answered "not_reachable" ("Pyrvane can't type into this terminal yet")
// before anything is claimed, so nothing ever pretends to have typed.
std::unique_ptr<DeliveryBody> make_unplugged_body();

// What a worker needs besides its queue.
struct WorkerContext {
    const runtime::Clock* clock = nullptr;    // deadlines
    computer::AppAccessGate* gate = nullptr;  // the pause checks and epoch
};

// Settles one job with the checks before typing, in order: canceled; deadline
// passed; the terminal check (not for the maker's core; given the time left,
// at least 1 s); canceled and deadline again; for keys that name a prompt,
// the prompt still open, and, when the body waited for a settled screen,
// canceled, deadline and the prompt once more; then, holding the gate shared, app access paused
// (never for `focus`) or its epoch moved since queueing; then the ticket is
// claimed and the body delivers. Keys that answered a prompt on a settled
// screen are then watched (the gate released): when the screen never moved
// and the prompt is still the open one, the outcome is Uncertain
// (kAnswerUnseenText) instead of done. Returns the outcome; the gate is
// released before it returns. An exception of the body passes through.
DeliveryOutcome settle_job(const DeliveryJob& job, DeliveryBody& body, const WorkerContext& ctx);

// Takes the queue's jobs until the queue is closed and empty, settling and
// replying to each. When the body throws, the job is answered "internal", the
// queue is closed (jobs still in it are answered "internal") and the worker
// ends, so that the next job for the route starts a fresh worker.
void run_delivery_worker(DeliveryReceiver jobs, std::unique_ptr<DeliveryBody> body, WorkerContext ctx,
                         std::string route);

}  // namespace serve
