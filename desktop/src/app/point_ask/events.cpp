/*
 * Forwards one streamed event to the UI thread tagged with its generation and request, and stops
 * the stream instead when the generation is stale or the post fails.
 */
#include "app/point_ask/events.h"

namespace point_ask {

vesmark_ai::Flow forward_answer_event(const std::atomic<std::uint64_t>& shared_generation,
                                      std::uint64_t generation, const PostAnswerEvent& post,
                                      std::uint64_t request_id, const vesmark_ai::AskEvent& event) {
    // Checked before posting, so no event of a superseded question is queued.
    if (shared_generation.load() != generation) return vesmark_ai::Flow::Stop;
    if (!post(AnswerEvent{event, generation, request_id})) return vesmark_ai::Flow::Stop;
    return vesmark_ai::Flow::Continue;
}

}  // namespace point_ask
