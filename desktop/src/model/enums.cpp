/*
 * Maps the unit enums to their words and back by index into the word tables, and reads AgentState
 * from JSON. Each lookup but AgentState's is exact and yields none on a miss. AgentState maps any
 * word it does not know to Unknown, both in the Value tree and in streamed text.
 */
#include "model/enums.h"

namespace model {

namespace {

// A value whose index lies past the table gives the empty word.
template <class E, std::size_t N>
std::string_view word_of(E v, const std::array<std::string_view, N>& words) {
    auto i = static_cast<std::size_t>(v);
    return i < N ? words[i] : std::string_view{};
}

// Linear search in which the word's position is the enumerator's value, so each table must list
// its words in enum order.
template <class E, std::size_t N>
std::optional<E> find(std::string_view w, const std::array<std::string_view, N>& words) {
    for (std::size_t i = 0; i < N; ++i)
        if (words[i] == w) return static_cast<E>(i);
    return std::nullopt;
}

}  // namespace

std::string_view word(AgentState v) { return word_of(v, kAgentStateWords); }
std::string_view word(Edge v) { return word_of(v, kEdgeWords); }
std::string_view word(Fix v) { return word_of(v, kFixWords); }
std::string_view word(Role v) { return word_of(v, kRoleWords); }
std::string_view word(HarnessState v) { return word_of(v, kHarnessStateWords); }
std::string_view variant_name(AgentState v) { return word_of(v, kAgentStateNames); }

// Example: "Working" and "needs-input" miss every comparison and return Unknown, as does "unknown"
// itself.
AgentState agent_state_from_string(std::string_view w) {
    if (w == "working") return AgentState::Working;
    if (w == "waiting") return AgentState::Waiting;
    if (w == "idle") return AgentState::Idle;
    if (w == "needs_input") return AgentState::NeedsInput;
    return AgentState::Unknown;
}

// Never none, since agent_state_from_string returns a state for every word.
template <>
std::optional<AgentState> variant_from_string<AgentState>(std::string_view w) {
    return agent_state_from_string(w);
}
template <>
std::optional<Edge> variant_from_string<Edge>(std::string_view w) {
    return find<Edge>(w, kEdgeWords);
}
template <>
std::optional<Fix> variant_from_string<Fix>(std::string_view w) {
    return find<Fix>(w, kFixWords);
}
template <>
std::optional<Role> variant_from_string<Role>(std::string_view w) {
    return find<Role>(w, kRoleWords);
}
template <>
std::optional<HarnessState> variant_from_string<HarnessState>(std::string_view w) {
    return find<HarnessState>(w, kHarnessStateWords);
}

}  // namespace model

namespace pv::json {

Status TypeRule<model::AgentState>::read(const Value& v, model::AgentState& out, const ReadOptions& o) {
    if (v.is_string()) {
        out = model::agent_state_from_string(v.as_string());
        return {};
    }
    if (!v.is_object()) return invalid_type(v, "string or map", o);
    // A map with zero or two keys fails. The single key's value must be null, but the key itself,
    // like a plain string, may be any word.
    if (v.members().size() != 1)
        return located("invalid value: map, expected map with a single key", v.pos(), o);
    const auto& m = v.members()[0];
    if (!m.value.is_null()) return invalid_type(m.value, "unit", o);
    out = model::agent_state_from_string(m.key);
    return {};
}

Status TextRule<model::AgentState>::read(Pull& p, model::AgentState& out, const ReadOptions&) {
    // Unknown's index is handed over for words outside the table, matching the tree reader's
    // handling of unknown words.
    auto idx = read_word_text(p, model::kAgentStateWords, static_cast<int>(model::AgentState::Unknown));
    if (!idx.ok()) return std::move(idx).error();
    out = static_cast<model::AgentState>(*idx);
    return {};
}

}  // namespace pv::json
