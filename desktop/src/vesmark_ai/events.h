// What the ask client of the maker's AI service hands its receiver while an
// answer streams in, in stream order, and what the receiver answers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "common/json/value.h"

namespace vesmark_ai {

// One streamed piece of the answer.
struct TextPiece {
    std::string text;
};

// The closing event's guidance (Show me).
struct Guidance {
    pv::json::Value guidance;            // the guidance value, unread
    std::optional<std::string> goal_id;  // its goalId, when that was a string
};

// The closing event's task, when it carries a non-empty prompt.
struct TaskSuggestion {
    std::string prompt;   // what the agent is to do
    std::string agent;    // the agent kind asked for, or empty
    std::string project;  // the project folder asked for, or empty
    std::string to;       // a running agent to send it to, or empty
};

// The opening event when the answer comes through the user's own AI key.
struct Via {
    std::string text;  // the provider's name
};

using AskEvent = std::variant<TextPiece, Guidance, TaskSuggestion, Via>;

// The receiver's answer: go on, or end the stream (the ask then ends as
// cancelled).
enum class Flow : std::uint8_t { Continue, Stop };

}  // namespace vesmark_ai
