/*
 * Turns the body of a 200 reply into receiver events, and an error status's body into an AskError.
 * feed splits the bytes into lines and keeps a partial line in pending_; each "data:" line is JSON
 * whose "type" selects start, delta, error or done. end() sets ended_ and the outcome; after that,
 * feed, fail_read and finish do nothing, so the first ending wins. ask() calls finish after the
 * transfer and then reads outcome.
 */
#include "vesmark_ai/stream.h"

#include "common/json/reader.h"
#include "common/utf8.h"
#include "vesmark_ai/messages.h"
#include "vesmark_ai/request.h"

// [SECTION] Event stream
// [SECTION] Error body

namespace vesmark_ai {

using model::AskError;
using pv::json::Value;

namespace {

bool valid_utf8(std::string_view text) {
    for (std::size_t at = 0; at < text.size();) {
        const pv::Utf8Char c = pv::decode_utf8_at(text, at);
        if (c.code == pv::kInvalidCodePoint) return false;
        at += c.size;
    }
    return true;
}

// The first `chars` characters (code points) of UTF-8 text.
std::string first_chars(std::string_view text, std::size_t chars) {
    std::size_t seen = 0;
    for (std::size_t at = 0; at < text.size();) {
        // Example: "héllo" with 2 returns "hé"; text with no more than chars characters is
        // returned whole.
        if (seen == chars) return std::string(text.substr(0, at));
        at += pv::decode_utf8_at(text, at).size;
        ++seen;
    }
    return std::string(text);
}

}  // namespace

// [SECTION] Event stream

EventStream::EventStream(const model::OwnKey* own_key, Receiver receiver)
    : own_key_(own_key), receiver_(std::move(receiver)) {}

bool EventStream::feed(std::string_view bytes) {
    // Returning false after an ending makes on_body stop the transfer.
    if (ended_) return false;
    // The reader gives the first 4 MiB; a read past them is an error.
    const std::size_t room = kStreamLimit - total_;
    // Example: with 10 bytes of room and a 25-byte chunk, only the first 10 are split into lines;
    // the stream then fails as too large unless those lines already ended it.
    const bool over = bytes.size() > room;
    if (over) bytes = bytes.substr(0, room);
    total_ += bytes.size();
    while (!bytes.empty() && !ended_) {
        const std::size_t nl = bytes.find('\n');
        if (nl == std::string_view::npos) {
            pending_.append(bytes);
            break;
        }
        std::string_view whole = bytes.substr(0, nl);
        // A line split across chunks is joined in pending_; whole then views pending_, which is
        // cleared only after line() returns.
        if (!pending_.empty()) {
            pending_.append(whole);
            whole = pending_;
        }
        line(whole);
        pending_.clear();
        bytes.remove_prefix(nl + 1);
    }
    // Checked after the kept bytes are handled, so a done or error inside them still wins.
    if (over && !ended_) fail_read("the answer is larger than 4 MiB");
    return !ended_;
}

void EventStream::fail_read(std::string_view detail) {
    if (ended_) return;
    end(AskError{AskError::Kind::Failed, std::string(kCutOff) + std::string(detail)});
}

void EventStream::finish() {
    if (ended_) return;
    // The body may end without a final newline; that last line is still handled, so a trailing
    // done counts.
    if (!pending_.empty()) {
        std::string last = std::move(pending_);
        pending_.clear();
        line(last);
        if (ended_) return;
    }
    // Reaching here means neither done nor error arrived, so the answer stopped early.
    end(AskError{AskError::Kind::Failed, std::string(kStoppedEarly)});
}

void EventStream::end(std::optional<AskError> outcome) {
    ended_ = true;
    outcome_ = std::move(outcome);
}

void EventStream::line(std::string_view text) {
    // Drops the CR of a CRLF line ending.
    if (text.ends_with('\r')) text.remove_suffix(1);
    // Invalid UTF-8 ends the whole stream. Other lines without the "data:" prefix, and unparsable
    // JSON, are skipped.
    if (!valid_utf8(text)) return fail_read("a line of the answer is not valid UTF-8");
    if (text.size() < 5 || !text.starts_with("data:")) return;
    // Example: `data: {"type":"delta","text":"Hi"}` parses to an event that hands TextPiece "Hi"
    // to the receiver.
    auto parsed = pv::json::parse(pv::trim_white_space(text.substr(5)));
    if (!parsed.ok()) return;
    const Value& event = *parsed;
    const auto type = json_text_field(event, "type");
    if (!type) return;
    if (*type == "start") {
        const Value* tier = event.find("tier");
        // Via is sent only when an own key is in use and the reply's tier is "byok"; the
        // provider's name comes from the local key, not from the reply.
        if (own_key_ == nullptr || tier == nullptr || !tier->is_string() || tier->as_string() != "byok")
            return;
        if (receiver_(Via{std::string(model::provider_display_name(own_key_->provider))}) == Flow::Stop)
            end(AskError{AskError::Kind::Cancelled, {}});
    } else if (*type == "delta") {
        auto piece = json_text_field(event, "text");
        if (!piece) return;
        if (receiver_(TextPiece{std::move(*piece)}) == Flow::Stop)
            end(AskError{AskError::Kind::Cancelled, {}});
    } else if (*type == "error") {
        // A blank message would show an empty failure: it counts as none.
        auto message = json_text_field(event, "message");
        if (message && is_blank(*message)) message.reset();
        // Without a usable message, the fixed kStoppedAnswering text is used.
        end(AskError{AskError::Kind::Failed, message.value_or(std::string(kStoppedAnswering))});
    } else if (*type == "done") {
        done_event(event);
    }
}

void EventStream::done_event(const Value& event) {
    // A taskError fails the ask even when text has already arrived, and neither guidance nor task
    // is delivered.
    if (auto task_error = json_text_field(event, "taskError"))
        return end(AskError{AskError::Kind::Failed, std::move(*task_error)});
    // The receiver's answer is ignored here: a done ends the stream as a success either way.
    if (const Value* guidance = event.find("guidance"))
        (void)receiver_(Guidance{*guidance, json_text_field(event, "goalId")});
    const Value* task = event.find("task");
    if (task != nullptr && task->is_object()) {
        auto prompt = json_text_field(*task, "prompt");
        // A blank prompt sends no suggestion. The prompt is cut to kTaskPromptChars characters,
        // and missing agent, project or to become empty strings.
        if (prompt && !is_blank(*prompt)) {
            (void)receiver_(TaskSuggestion{
                first_chars(*prompt, kTaskPromptChars), json_text_field(*task, "agent").value_or(""),
                json_text_field(*task, "project").value_or(""), json_text_field(*task, "to").value_or("")});
        }
    }
    // A nullopt outcome is the success that ask() returns as no error.
    end(std::nullopt);
}

// [SECTION] Error body

namespace {

// Maps one service error code to an error kind and a fallback text.
struct CodeRow {
    std::string_view code;
    AskError::Kind kind;
    std::string_view text;  // when the body has no message
};

constexpr CodeRow kCodeRows[] = {
    {"byok_key_invalid", AskError::Kind::KeyRejected,
     "Your AI provider didn't accept your key. Check it in Settings."},
    {"byok_provider_failed", AskError::Kind::ProviderFailed,
     "Your AI provider didn't answer. Try again, or ask Vesmark's AI instead."},
    {"byok_provider_limited", AskError::Kind::ProviderFailed,
     "Your AI provider refused the question: its rate limit or billing."},
    {"byok_model_unavailable", AskError::Kind::ModelUnavailable,
     "Your AI provider couldn't use that model. Check the model in Settings."},
};

}  // namespace

AskError error_for_status(long status, std::string_view body) {
    // The same mapping as ask(), so a direct caller gets Unavailable too.
    if (status == 404 || status == 405) return AskError{AskError::Kind::Unavailable, {}};
    if (body.size() > kErrorBodyLimit) body = body.substr(0, kErrorBodyLimit);
    auto parsed = pv::json::parse(body);
    // The expected shape is {"error":{"code":...,"message":...}}; any other shape or unparsable
    // text gives an empty code and no message.
    const Value* error = parsed.ok() && parsed->is_object() ? parsed->find("error") : nullptr;
    const std::string code = error != nullptr ? json_text_field(*error, "code").value_or("") : "";
    std::optional<std::string> message = error != nullptr ? json_text_field(*error, "message") : std::nullopt;
    if (message && is_blank(*message)) message.reset();  // an empty failure would show nothing
    // A known code decides the kind before the status does.
    for (const CodeRow& row : kCodeRows)
        if (row.code == code) return AskError{row.kind, message.value_or(std::string(row.text))};
    switch (status) {
        // 401 drops any message from the body.
        case 401: return AskError{AskError::Kind::NotSignedIn, {}};
        case 400: return AskError{AskError::Kind::BadRequest, message.value_or(bad_request_message())};
        case 429: return AskError{AskError::Kind::RateLimited, message.value_or(rate_limited_message())};
        default:
            // Example: status 503 without a message gives "Vesmark's AI isn't available right now
            // (503). Try again soon."
            return AskError{AskError::Kind::Failed,
                            message.value_or("Vesmark's AI isn't available right now (" +
                                             std::to_string(status) + "). Try again soon.")};
    }
}

}  // namespace vesmark_ai
