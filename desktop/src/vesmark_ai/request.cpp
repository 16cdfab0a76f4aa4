/*
 * Builds the JSON body for one question. Texts are cut to UTF-16 unit limits, the history keeps
 * only the newest answered turns, and pictures become base64. Keys come out in byte order because
 * the body is a sorted map.
 */
#include "vesmark_ai/request.h"

#include "common/base64.h"
#include "common/utf8.h"

namespace vesmark_ai {

std::string truncate_utf16(std::string_view text, std::size_t limit) {
    std::size_t units = 0;
    std::size_t at = 0;
    while (at < text.size()) {
        const pv::Utf8Char c = pv::decode_utf8_at(text, at);
        // A byte that does not decode counts one unit. Example: "a😀b" with limit 2 keeps "a",
        // since the emoji would bring the count to 3.
        const std::size_t width = (c.code != pv::kInvalidCodePoint && c.code > 0xFFFF) ? 2 : 1;
        if (units + width > limit) break;
        units += width;
        at += c.size;
    }
    return std::string(text.substr(0, at));
}

std::optional<std::string> json_text_field(const pv::json::Value& object, std::string_view key) {
    if (!object.is_object()) return std::nullopt;
    const pv::json::Value* v = object.find(key);
    if (v == nullptr || !v->is_string()) return std::nullopt;
    return v->as_string();
}

bool is_blank(std::string_view text) {
    for (std::size_t at = 0; at < text.size();) {
        const pv::Utf8Char c = pv::decode_utf8_at(text, at);
        // Invalid UTF-8 counts as not blank.
        if (c.code == pv::kInvalidCodePoint || !pv::is_white_space(c.code)) return false;
        at += c.size;
    }
    return true;
}

std::vector<HistoryTurn> kept_history(std::span<const HistoryTurn> history) {
    std::vector<HistoryTurn> kept;
    for (const HistoryTurn& turn : history)
        if (!is_blank(turn.question) && !is_blank(turn.answer)) kept.push_back(turn);
    // Keeps the newest turns: with 7 kept, the first 2 are erased.
    if (kept.size() > kHistoryTurns) kept.erase(kept.begin(), kept.end() - kHistoryTurns);
    return kept;
}

void history_messages(std::span<const HistoryTurn> turns, pv::json::Sorted& out) {
    for (const HistoryTurn& turn : turns) {
        // Each turn gives two messages, user then assistant, each cut separately.
        out.push_back({{"role", "user"}, {"content", truncate_utf16(turn.question, kHistoryUnits)}});
        out.push_back({{"role", "assistant"}, {"content", truncate_utf16(turn.answer, kHistoryUnits)}});
    }
}

std::string request_body(const AskRequest& request) {
    pv::json::Sorted body = pv::json::Sorted::object();
    body["client"] = {{"app", kClientApp}, {"version", kClientVersion}};
    // An empty context leaves out the "context" key entirely.
    if (!request.context.empty()) body["context"] = truncate_utf16(request.context, kContextUnits);
    if (request.guidance) body["guidance"] = pv::json::to_sorted(*request.guidance);
    pv::json::Sorted history = pv::json::Sorted::array();
    history_messages(kept_history(request.history), history);
    body["history"] = std::move(history);
    // image and images are set independently, so a body may carry both.
    if (request.image) body["image"] = pv::base64_encode(*request.image);
    if (!request.images.empty()) {
        pv::json::Sorted images = pv::json::Sorted::array();
        for (const auto& picture : request.images) images.push_back(pv::base64_encode(picture));
        body["images"] = std::move(images);
    }
    if (request.mode) body["mode"] = *request.mode;
    body["question"] = truncate_utf16(request.question, kQuestionUnits);
    return pv::json::compact(body);
}

}  // namespace vesmark_ai
