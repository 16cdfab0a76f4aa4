// Ask Pyrvane's receiver: it forwards each streamed event of the answer to
// the UI thread while the ask is still the current one.
//
// Threads: runs on the ask's worker thread. The generation is shared with
// the UI thread, which moves it on when it abandons the running ask.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>

#include "vesmark_ai/events.h"

namespace assistant {

// What reaches the UI thread for one event.
struct AnswerEvent {
    vesmark_ai::AskEvent event;    // the streamed event
    std::uint64_t generation = 0;  // the ask's generation
    std::uint64_t turn = 0;        // the turn being answered
};

// Posts to the UI thread's channel; false when the channel is closed.
using PostAnswerEvent = std::function<bool(AnswerEvent&&)>;

// The ask thread's side of the forwarding.
struct AskThreadContext {
    const std::atomic<std::uint64_t>& shared_generation;  // the App's current Ask generation
    std::uint64_t generation = 0;                         // the one this ask started under
    PostAnswerEvent post;
    std::uint64_t turn = 0;
};

// Drops the event and stops the stream once the shared generation has moved
// past the ask's; otherwise posts it and goes on, or stops when the post
// fails.
vesmark_ai::Flow forward_answer_event(const AskThreadContext& cx, const vesmark_ai::AskEvent& event);

}  // namespace assistant
