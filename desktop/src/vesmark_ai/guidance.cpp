/*
 * Gathers the Show me events into an answer text and a sorted JSON result. guidance_result_start
 * gives the first object, guidance_to_json is the receiver for each event, and
 * finish_guidance_result adds the instruction and any error after the stream.
 */
#include "vesmark_ai/guidance.h"

namespace vesmark_ai {

namespace {

// The first `chars` characters of UTF-8 text.
std::string_view first_chars(std::string_view s, std::size_t chars) {
    std::size_t seen = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        // Any byte not of the form 10xxxxxx starts a character. Returning at the start of
        // character chars+1 keeps whole characters; for example "héllo" with 2 gives "hé".
        if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) {
            if (seen == chars) return s.substr(0, i);
            ++seen;
        }
    }
    return s;
}

}  // namespace

pv::json::Sorted guidance_result_start() { return pv::json::Sorted{{"guidance", nullptr}}; }

Flow guidance_to_json(const std::atomic<bool>& stop, std::string& answer, pv::json::Sorted& result,
                      const AskEvent& event) {
    // Checked before each event, so a stop set on the UI thread ends the stream at its next event.
    if (stop.load()) return Flow::Stop;
    if (const auto* piece = std::get_if<TextPiece>(&event)) {
        answer += piece->text;
    } else if (const auto* g = std::get_if<Guidance>(&event)) {
        result["guidance"] = pv::json::to_sorted(g->guidance);
        if (g->goal_id) result["goalId"] = *g->goal_id;
    } else if (const auto* via = std::get_if<Via>(&event)) {
        result["via"] = via->text;
    }
    return Flow::Continue;
}

void finish_guidance_result(pv::json::Sorted& result, std::string_view answer,
                            const std::optional<std::string>& error) {
    // Written last, so the instruction always reflects the whole gathered answer.
    result["instruction"] = std::string(first_chars(answer, kInstructionChars));
    if (error) result["error"] = *error;
}

}  // namespace vesmark_ai
