// The Point & Ask question's receiver: it forwards each streamed event to the
// UI thread while the question is still the current one.
//
// Threads: runs on the question's worker thread. The generation is shared
// with the UI thread, which moves it on when it no longer wants the events.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>

#include "vesmark_ai/events.h"

namespace point_ask {

// What reaches the UI thread for one event.
struct AnswerEvent {
    vesmark_ai::AskEvent event;    // the streamed event
    std::uint64_t generation = 0;  // the question's generation
    std::uint64_t request_id = 0;  // the Point & Ask request it answers
};

// Posts to the UI thread's channel; false when the channel is closed.
using PostAnswerEvent = std::function<bool(AnswerEvent&&)>;

// Drops the event and stops the stream once `shared_generation` has moved
// past `generation`; otherwise posts it and goes on, or stops when the post
// fails (the message is then dropped).
vesmark_ai::Flow forward_answer_event(const std::atomic<std::uint64_t>& shared_generation,
                                      std::uint64_t generation, const PostAnswerEvent& post,
                                      std::uint64_t request_id, const vesmark_ai::AskEvent& event);

}  // namespace point_ask
