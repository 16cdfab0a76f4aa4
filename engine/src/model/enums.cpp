/*
 * Gives each engine enum its word and reads it back from JSON. Both directions go through the word
 * tables the header registers with the JSON reader, so a word's position in its table is the
 * enum's value.
 */
#include "model/enums.h"

#include "common/json/fields.h"

namespace model {

namespace {

template <class E>
std::string_view word_of(E v) {
    // The enum's value indexes its table directly; e.g. AgentKind::Pi is 3 and gives "pi".
    return pv::json::WordTable<E>::words[static_cast<std::size_t>(v)];
}

// One shared reader serves all five _from_value functions, which differ only in the enum they
// name.
template <class E>
pv::Result<E> from_value(const pv::json::Value& v) {
    return pv::json::read<E>(v);
}

}  // namespace

std::string_view word(AgentKind v) { return word_of(v); }
std::string_view word(AgentState v) { return word_of(v); }
std::string_view word(QuestionKind v) { return word_of(v); }
std::string_view word(SessionMatch v) { return word_of(v); }
std::string_view word(StateSource v) { return word_of(v); }

pv::Result<AgentKind> agent_kind_from_value(const pv::json::Value& v) { return from_value<AgentKind>(v); }
pv::Result<AgentState> agent_state_from_value(const pv::json::Value& v) { return from_value<AgentState>(v); }
pv::Result<QuestionKind> question_kind_from_value(const pv::json::Value& v) {
    return from_value<QuestionKind>(v);
}
pv::Result<SessionMatch> session_match_from_value(const pv::json::Value& v) {
    return from_value<SessionMatch>(v);
}
pv::Result<StateSource> state_source_from_value(const pv::json::Value& v) {
    return from_value<StateSource>(v);
}

}  // namespace model
