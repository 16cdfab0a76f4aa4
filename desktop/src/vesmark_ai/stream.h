// The answer of the maker's AI service as it streams in: the event-stream
// lines of a 200 answer, and the error body of any other status.
//
// EventStream takes the body in pieces as they arrive and handles each
// complete line at once, so the first text piece reaches the receiver before
// the answer ends. Lines are "data: {json}"; the JSON's "type" says what it
// is: "start" (the own-key provider), "delta" (text), "error", "done" (with
// "taskError", "guidance", "task"). Every other line is skipped.
//
// Threads: one stream belongs to one ask's thread.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "model/ask/ask.h"
#include "model/own_key/own_key.h"
#include "vesmark_ai/events.h"

namespace vesmark_ai {

// Takes each streamed event; Stop ends the ask (as cancelled) after a text
// piece or the provider's name, and is ignored after guidance or a task.
using Receiver = std::function<Flow(const AskEvent&)>;

// The most bytes of an answer stream, and of an error body that is read.
inline constexpr std::size_t kStreamLimit = std::size_t{4} << 20;
inline constexpr std::size_t kErrorBodyLimit = 64'000;
// The most characters of a proposed task's prompt.
inline constexpr std::size_t kTaskPromptChars = 4000;

// The texts of a stream that ends badly.
inline constexpr std::string_view kCutOff = "Vesmark's answer was cut off: ";
inline constexpr std::string_view kStoppedEarly = "Vesmark's answer stopped before it finished. Try again.";
inline constexpr std::string_view kStoppedAnswering = "Vesmark's AI stopped answering.";

class EventStream {
public:
    // `own_key` is the key the ask sent, when it sent one.
    EventStream(const model::OwnKey* own_key, Receiver receiver);

    // Takes the next bytes of the body. False once the stream has ended
    // (outcome() tells how); nothing more is to be fed then.
    bool feed(std::string_view bytes);

    // The transport failed while reading (a deadline, a broken connection):
    // the stream ends as cut off with this detail, unless it already ended.
    void fail_read(std::string_view detail);

    // The body ended: a last line without a line feed is handled, and a
    // stream without "done" or "error" ends as stopped early.
    void finish();

    bool ended() const { return ended_; }
    // Once ended: none for success, else why it failed.
    const std::optional<model::AskError>& outcome() const { return outcome_; }

private:
    void line(std::string_view text);
    void end(std::optional<model::AskError> outcome);
    void done_event(const pv::json::Value& event);

    const model::OwnKey* own_key_;
    Receiver receiver_;
    std::string pending_;  // the bytes of an unfinished line
    std::size_t total_ = 0;
    bool ended_ = false;
    std::optional<model::AskError> outcome_;
};

// The failure an answer with this status and (at most 64,000 bytes of) body
// stands for. Not for 200; 404 and 405 give Unavailable whatever the body.
model::AskError error_for_status(long status, std::string_view body);

}  // namespace vesmark_ai
