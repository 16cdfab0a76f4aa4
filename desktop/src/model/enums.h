// The desktop's unit enums: a value is one word, sent as a JSON string or as
// an object with that word as its only key and null as its value.
//
// AgentState never fails on a word: any word it does not know, "unknown" and
// the empty word included, reads as Unknown, so a new state of the engine
// never drops an agent. The other enums fail on a word outside their list.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "model/read_rules.h"

namespace model {

enum class AgentState : std::uint8_t { Working, Waiting, Idle, NeedsInput, Unknown };
inline constexpr std::array<std::string_view, 5> kAgentStateWords = {"working", "waiting", "idle",
                                                                     "needs_input", "unknown"};
// The variants' names, as the status line of an Ask task shows a state.
inline constexpr std::array<std::string_view, 5> kAgentStateNames = {"Working", "Waiting", "Idle",
                                                                     "NeedsInput", "Unknown"};

// The screen edge the pill sits on.
enum class Edge : std::uint8_t { Left, Right };
inline constexpr std::array<std::string_view, 2> kEdgeWords = {"left", "right"};

// The fix offered beside a failed Ask answer or Show me result.
enum class Fix : std::uint8_t { EditKey, OpenSettings, UseVesmark };
inline constexpr std::array<std::string_view, 3> kFixWords = {"editKey", "openSettings", "useVesmark"};

// Who wrote a chat message.
enum class Role : std::uint8_t { User, Agent, Tool };
inline constexpr std::array<std::string_view, 3> kRoleWords = {"user", "agent", "tool"};

// The install state of the maker's harness.
enum class HarnessState : std::uint8_t { Missing, Installing, Ready, Failed };
inline constexpr std::array<std::string_view, 4> kHarnessStateWords = {"missing", "installing", "ready",
                                                                       "failed"};

std::string_view word(AgentState v);
std::string_view word(Edge v);
std::string_view word(Fix v);
std::string_view word(Role v);
std::string_view word(HarnessState v);
// "NeedsInput" for NeedsInput.
std::string_view variant_name(AgentState v);

// The state a word names: exact, case-sensitive; every other word is Unknown.
AgentState agent_state_from_string(std::string_view word);

// The variant a word names exactly, or none.
template <class E>
std::optional<E> variant_from_string(std::string_view word);
template <>
std::optional<AgentState> variant_from_string<AgentState>(std::string_view word);  // never none
template <>
std::optional<Edge> variant_from_string<Edge>(std::string_view word);
template <>
std::optional<Fix> variant_from_string<Fix>(std::string_view word);
template <>
std::optional<Role> variant_from_string<Role>(std::string_view word);
template <>
std::optional<HarnessState> variant_from_string<HarnessState>(std::string_view word);

// A value of the enum in string or single-key object form; anything else
// fails with "invalid type: <found>, expected string or map".
template <class E>
Result<E> from_value(const Value& v, const pv::json::ReadOptions& o = kLiveRules) {
    return pv::json::read<E>(v, o);
}

// The single-key object form alone: exactly one key naming the variant, whose
// value is null.
template <class E>
Result<E> from_single_key_map(const Value& object, const pv::json::ReadOptions& o = kLiveRules) {
    if (!object.is_object()) return pv::json::invalid_type(object, "map with a single key", o);
    return pv::json::read<E>(object, o);
}

}  // namespace model

namespace pv::json {

template <>
struct WordTable<model::Edge> {
    static constexpr const auto& words = model::kEdgeWords;
};
template <>
struct WordTable<model::Fix> {
    static constexpr const auto& words = model::kFixWords;
};
template <>
struct WordTable<model::Role> {
    static constexpr const auto& words = model::kRoleWords;
};
template <>
struct WordTable<model::HarnessState> {
    static constexpr const auto& words = model::kHarnessStateWords;
};

// AgentState has no WordTable: its reader maps unknown words to Unknown.
template <>
struct TypeRule<model::AgentState> {
    static Status read(const Value& v, model::AgentState& out, const ReadOptions& o);
};
template <>
struct TextRule<model::AgentState> {
    static Status read(Pull& p, model::AgentState& out, const ReadOptions& o);
};

}  // namespace pv::json
