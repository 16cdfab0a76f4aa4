/*
 * Converts a dictation target to and from its text form. A reply's agent id is everything after
 * the prefix, so "reply:" alone parses to a reply with an empty id.
 */
#include "model/dictation_target.h"

namespace dictation {

namespace {
constexpr std::string_view kReplyPrefix = "reply:";
}

std::string DictationTarget::to_text() const {
    switch (kind) {
        case Kind::Assistant: return "assistant";
        case Kind::PointAsk: return "point";
        // Reply leaves the switch to share the prefixed return below.
        case Kind::Reply: break;
    }
    return std::string(kReplyPrefix) + agent_id;
}

std::optional<DictationTarget> DictationTarget::parse(std::string_view text) {
    if (text == "assistant") return DictationTarget{Kind::Assistant, {}};
    if (text == "point") return DictationTarget{Kind::PointAsk, {}};
    if (text.starts_with(kReplyPrefix))
        return DictationTarget{Kind::Reply, std::string(text.substr(kReplyPrefix.size()))};
    return std::nullopt;
}

}  // namespace dictation
