// The AI service's answer as the ask client reads it: the event stream fed
// in pieces cut where the input says, and the same bytes as an error body
// under a few statuses. The stream must end once its body ends, with
// well-formed text pieces no longer than the input, and an error body must
// always give a failure with a text to show.
#include "common/json/reader.h"
#include "fuzz/target.h"
#include "vesmark_ai/stream.h"

namespace fuzz {

std::string desktop_ask_stream(std::string_view bytes) {
    const model::OwnKey key{model::Provider::OpenRouter, "k", ""};
    const std::size_t step = bytes.empty() ? 1 : 1 + static_cast<unsigned char>(bytes[0]) % 61;
    std::size_t text_bytes = 0;
    std::string fault;
    int events = 0;
    vesmark_ai::EventStream stream(
        bytes.size() % 2 == 0 ? &key : nullptr, [&](const vesmark_ai::AskEvent& e) {
            ++events;
            if (const auto* t = std::get_if<vesmark_ai::TextPiece>(&e)) {
                text_bytes += t->text.size();
                if (!pv::json::valid_utf8(t->text)) fault = "a text piece that is not well-formed UTF-8";
            }
            return events == 50 ? vesmark_ai::Flow::Stop : vesmark_ai::Flow::Continue;
        });
    for (std::size_t at = 0; at < bytes.size() && !stream.ended(); at += step)
        stream.feed(bytes.substr(at, step));
    stream.finish();
    if (!fault.empty()) return fault;
    if (!stream.ended()) return "the stream did not end with its body";
    if (text_bytes > bytes.size()) return "more text than input";
    if (stream.outcome() && stream.outcome()->display().empty()) return "a stream failure without a text";

    for (long status : {400L, 401L, 429L, 500L, 503L}) {
        const model::AskError e = vesmark_ai::error_for_status(status, bytes);
        if (e.display().empty()) return "an error body failure without a text";
    }
    return "";
}

}  // namespace fuzz
