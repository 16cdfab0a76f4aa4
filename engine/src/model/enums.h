// The closed word sets of the engine's records. Each enum travels as its bare
// word; the word tables below are in position order, which is also the order of
// the words in an "unknown variant" error.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "common/json/fields.h"
#include "common/json/value.h"
#include "common/result.h"

namespace model {

enum class AgentKind : std::uint8_t {
    Claude,
    Codex,
    Opencode,
    Pi,
    Gemini,
    Grok,
    Cursor,
    Qwen,
    Goose,
    Aider,
    Amp,
    Copilot,
    Kimi,
    Droid,
    Crush,
    Auggie,
    Muse,
    Vesmark,
};
inline constexpr std::array<std::string_view, 18> kAgentKindWords = {
    "claude", "codex", "opencode", "pi",   "gemini", "grok",  "cursor", "qwen", "goose",
    "aider",  "amp",   "copilot",  "kimi", "droid",  "crush", "auggie", "muse", "vesmark",
};

enum class AgentState : std::uint8_t { Working, Waiting, NeedsInput, Idle, Unknown };
inline constexpr std::array<std::string_view, 5> kAgentStateWords = {"working", "waiting", "needs_input",
                                                                     "idle", "unknown"};
// The variant names, used where a log line shows a state.
inline constexpr std::array<std::string_view, 5> kAgentStateNames = {"Working", "Waiting", "NeedsInput",
                                                                     "Idle", "Unknown"};

enum class QuestionKind : std::uint8_t { Permission, Choice, Plan, Other };
inline constexpr std::array<std::string_view, 4> kQuestionKindWords = {"permission", "choice", "plan",
                                                                       "other"};

enum class SessionMatch : std::uint8_t { Exact, Guessed, Ambiguous, None };
inline constexpr std::array<std::string_view, 4> kSessionMatchWords = {"exact", "guessed", "ambiguous",
                                                                       "none"};

enum class StateSource : std::uint8_t { Hook, Transcript, None };
inline constexpr std::array<std::string_view, 3> kStateSourceWords = {"hook", "transcript", "none"};

// Word of a variant.
std::string_view word(AgentKind v);
std::string_view word(AgentState v);
std::string_view word(QuestionKind v);
std::string_view word(SessionMatch v);
std::string_view word(StateSource v);

// Reads a variant from a JSON value: a string equal to one word, byte for byte.
// Anything else is an error ("unknown variant `x`, expected one of `a`, `b`, ..."
// for a string, "invalid type: ..." for another value).
pv::Result<AgentKind> agent_kind_from_value(const pv::json::Value& v);
pv::Result<AgentState> agent_state_from_value(const pv::json::Value& v);
pv::Result<QuestionKind> question_kind_from_value(const pv::json::Value& v);
pv::Result<SessionMatch> session_match_from_value(const pv::json::Value& v);
pv::Result<StateSource> state_source_from_value(const pv::json::Value& v);

}  // namespace model

// Lets the field tables read these enums by their word tables.
namespace pv::json {
template <>
struct WordTable<model::AgentKind> {
    static constexpr const auto& words = model::kAgentKindWords;
};
template <>
struct WordTable<model::AgentState> {
    static constexpr const auto& words = model::kAgentStateWords;
};
template <>
struct WordTable<model::QuestionKind> {
    static constexpr const auto& words = model::kQuestionKindWords;
};
template <>
struct WordTable<model::SessionMatch> {
    static constexpr const auto& words = model::kSessionMatchWords;
};
template <>
struct WordTable<model::StateSource> {
    static constexpr const auto& words = model::kStateSourceWords;
};
}  // namespace pv::json
