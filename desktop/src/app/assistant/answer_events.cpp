/*
 * For each streamed event, checks the shared generation before posting, so no event of an
 * abandoned ask reaches the UI thread.
 */
#include "app/assistant/answer_events.h"

namespace assistant {

vesmark_ai::Flow forward_answer_event(const AskThreadContext& cx, const vesmark_ai::AskEvent& event) {
    if (cx.shared_generation.load() != cx.generation) return vesmark_ai::Flow::Stop;
    if (!cx.post(AnswerEvent{event, cx.generation, cx.turn})) return vesmark_ai::Flow::Stop;
    return vesmark_ai::Flow::Continue;
}

}  // namespace assistant
