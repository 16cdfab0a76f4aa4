/*
 * Keeps the generation counter in step with what the handles queue, and gives the exit path a stop
 * it can wait on. send() moves the counter before it queues, so the item carries the new
 * generation and every item queued earlier becomes outdated for the worker.
 */
#include "show/show_handle.h"

namespace show {

void ShowHandle::send(ShowMsg message) {
    std::lock_guard lock(shared_->mu);
    if (auto* start = std::get_if<ShowMsg::Start>(&message.v)) {
        shared_->current_run = start->run_id;
        ++shared_->generation;
    } else if (auto* stop = std::get_if<ShowMsg::Stop>(&message.v)) {
        // A Stop for a run that is no longer current leaves the counter alone, so it cannot cancel
        // a newer run.
        if (shared_->current_run == stop->run_id) {
            shared_->current_run.reset();
            ++shared_->generation;
        }
    } else if (std::holds_alternative<ShowMsg::StopAll>(message.v)) {
        shared_->current_run.reset();
        ++shared_->generation;
    }
    (void)sender_.send(ShowItem{shared_->generation.load(), std::move(message)});
}

bool ShowHandle::stop_at_exit(std::chrono::milliseconds limit) {
    shared_->quiet = true;
    auto handled = std::make_shared<std::promise<void>>();
    std::future<void> done = handled->get_future();
    send(ShowMsg{ShowMsg::StopAll{std::move(handled)}});
    // The worker sets the promise after it handles StopAll. This gives false when `limit` passes
    // first.
    return done.wait_for(limit) == std::future_status::ready;
}

ShowChannel make_show_channel() {
    auto [tx, rx] = runtime::make_channel<ShowItem>();
    auto shared = std::make_shared<ShowShared>();
    return ShowChannel{ShowHandle(std::move(tx), shared), std::move(rx), shared};
}

}  // namespace show
