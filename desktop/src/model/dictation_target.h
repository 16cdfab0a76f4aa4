// Where dictated text goes: the Ask question, the Point & Ask question, or
// the reply to one agent. It travels as text ("assistant", "point",
// "reply:<agent id>") with the recording to the transcription worker and
// back. The dictation code fills in the conversions.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace dictation {

struct DictationTarget {
    enum class Kind : std::uint8_t {
        Assistant,  // "assistant": the Ask input
        PointAsk,   // "point": the Point & Ask question
        Reply,      // "reply:" and the agent id: the reply to that agent
    };
    Kind kind = Kind::Assistant;
    std::string agent_id;  // Reply only; may be empty

    bool operator==(const DictationTarget&) const = default;

    // "assistant", "point", or "reply:" and the agent id.
    std::string to_text() const;
    // The target of such a text, exact and case-sensitive; none for any other.
    static std::optional<DictationTarget> parse(std::string_view text);
};

}  // namespace dictation
