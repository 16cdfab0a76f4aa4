/*
 * Runs one route's delivery queue: run_delivery_worker takes jobs in order and hands each one to
 * settle_job. settle_job checks cancellation and the deadline, runs the terminal check, and, for
 * keys that answer a prompt, checks that the prompt is still open. deliver_claimed then holds the
 * app-access gate shared, checks the pause and the epoch, claims the ticket and calls the body.
 * The deadline and cancel checks are repeated after each step that can wait. An exception from the
 * body ends the loop and closes the queue.
 */
#include "serve/delivery_worker.h"

#include <algorithm>
#include <exception>

#include "runtime/event_writer.h"
#include "runtime/spawn.h"

namespace serve {

namespace {

// A body that answers not_reachable from both check_terminal and deliver, and reports no prompt as
// open. It keeps the default settled_screen, so no screen wait ever happens. On a route that skips
// the terminal check, a keys job naming a prompt is settled as prompt-changed by the false from
// prompt_still_open, before deliver is reached.
class UnpluggedBody final : public DeliveryBody {
public:
    std::optional<DeliveryOutcome> check_terminal(const model::Agent&, std::chrono::milliseconds) override {
        return unreachable();
    }
    bool prompt_still_open(const model::Agent&, const std::string&) override { return false; }
    DeliveryOutcome deliver(const model::Agent&, const Delivery&, runtime::Clock::time_point) override {
        return unreachable();
    }

private:
    static DeliveryOutcome unreachable() {
        return DeliveryOutcome::failed(model::kNotReachable, kNotReachableText);
    }
};

// Canceled, or past the deadline.
std::optional<DeliveryOutcome> too_late(const DeliveryJob& job, const runtime::Clock& clock) {
    // Cancellation is tested before the deadline, so a job that is both canceled and expired reads
    // as canceled. A job without a ticket can only expire.
    if (job.ticket && job.ticket->canceled()) return DeliveryOutcome::failed(kCanceled, kCanceledText);
    // The comparison is >=, so a job checked exactly at its deadline counts as expired.
    if (clock.now() >= job.deadline) return DeliveryOutcome::failed(kExpired, kExpiredText);
    return std::nullopt;
}

// The app-access checks under the gate held shared (a pause waits for input
// already going in), the claim of the ticket, and the delivery.
DeliveryOutcome deliver_claimed(const DeliveryJob& job, DeliveryBody& body, const WorkerContext& ctx) {
    // The shared hold lasts to the end of this function, through body.deliver, so a pause taking
    // the gate waits for this typing to end.
    computer::GateShared shared = ctx.gate->gate_shared();
    const bool focus = std::holds_alternative<Delivery::Focus>(job.delivery.v);
    // A job without a ticket is compared against epoch 0, so it passes only while the gate's epoch
    // is still 0.
    const std::uint64_t epoch = job.ticket ? job.ticket->epoch : 0;
    if (!focus && (ctx.gate->app_access_held() || ctx.gate->access_epoch() != epoch))
        return DeliveryOutcome::failed(kPaused, kPausedText);
    // A refused claim settles the job as canceled with nothing typed; claiming comes after the
    // pause checks, so a paused job never claims its ticket.
    if (job.ticket && !job.ticket->claim()) return DeliveryOutcome::failed(kCanceled, kCanceledText);
    return body.deliver(job.agent, job.delivery, job.deadline);
}

}  // namespace

std::unique_ptr<DeliveryBody> make_unplugged_body() { return std::make_unique<UnpluggedBody>(); }

DeliveryOutcome settle_job(const DeliveryJob& job, DeliveryBody& body, const WorkerContext& ctx) {
    using namespace std::chrono;
    if (auto o = too_late(job, *ctx.clock)) return std::move(*o);

    // Every route except Route::Vesmark gets the terminal check.
    if (!std::holds_alternative<model::Route::Vesmark>(job.agent.route.via)) {
        // Example: 400 ms left gives a 1 s limit, 9 s left gives 9 s. Because of this floor the
        // check can run past the deadline, so too_late is asked again afterwards.
        auto left = duration_cast<milliseconds>(job.deadline - ctx.clock->now());
        if (auto o = body.check_terminal(job.agent, std::max<milliseconds>(left, seconds(1))))
            return std::move(*o);
        if (auto o = too_late(job, *ctx.clock)) return std::move(*o);
    }

    // Keys that answer a prompt meet its dialog only once it is drawn.
    const auto* keys = std::get_if<Delivery::Keys>(&job.delivery.v);
    // Points into the job, which outlives this call. It is null for text, send and focus jobs and
    // for keys without a prompt.
    const std::string* prompt_id = keys && keys->prompt_id ? &*keys->prompt_id : nullptr;
    std::optional<std::string> settled;
    if (prompt_id) {
        if (!body.prompt_still_open(job.agent, *prompt_id))
            return DeliveryOutcome::failed(model::kPromptChanged, kPromptReplacedText);
        // A body that cannot read the screen returns none at once; the re-checks below and the
        // watch after typing are then skipped.
        settled = body.settled_screen(job.agent);
        // The prompt may have been answered in the terminal meanwhile.
        if (settled) {
            if (auto o = too_late(job, *ctx.clock)) return std::move(*o);
            if (!body.prompt_still_open(job.agent, *prompt_id))
                return DeliveryOutcome::failed(model::kPromptChanged, kPromptReplacedText);
        }
    }

    DeliveryOutcome outcome = deliver_claimed(job, body, ctx);
    // Only a Done outcome on a settled screen is reconsidered. screen_moved is asked first, so the
    // prompt is re-read only when the screen stayed on the captured text. Both must fail before
    // the keys count as unseen.
    if (settled && std::holds_alternative<DeliveryOutcome::Done>(outcome.v) &&
        !body.screen_moved(job.agent, *settled) && body.prompt_still_open(job.agent, *prompt_id))
        return {DeliveryOutcome::Uncertain{std::string(kAnswerUnseenText)}};
    return outcome;
}

void run_delivery_worker(DeliveryReceiver jobs, std::unique_ptr<DeliveryBody> body, WorkerContext ctx,
                         std::string route) {
    try {
        // recv gives none once the queue is closed and empty, which ends the loop without error.
        while (auto next = jobs.recv()) {
            DeliveryJob job = std::move(*next);
            next.reset();
            DeliveryOutcome outcome = settle_job(job, *body, ctx);
            job.reply(std::move(outcome));
        }
    } catch (...) {
        // The job in hand was answered "internal" as it went; the jobs still
        // queued are answered so as the queue closes.
        try {
            // Logging has its own try so that a failure while logging cannot leave the thread
            // before the queue is closed.
            runtime::log_line("delivery worker for {} stopped: {}", route,
                              runtime::exception_text(std::current_exception()));
        } catch (...) {
        }
        jobs.close();
    }
}

}  // namespace serve
