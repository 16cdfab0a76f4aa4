// The user's answer to an agent's own prompt, sent to the engine under the
// `answer` key of an answer request.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "common/json/writer.h"
#include "model/read_rules.h"

namespace model {

struct AgentAnswer {
    enum class Kind : std::uint8_t {
        Yes,     // accept
        Always,  // accept and keep accepting (the agent's "always" option)
        No,      // refuse
        Picks,   // the options picked in a choice prompt
    };
    Kind kind = Kind::Yes;
    // Picks only: one entry per question of the agent's choices, in question
    // order, each the numbers of the options picked, as the question card gives them.
    std::vector<std::vector<std::uint64_t>> picks;

    // {"kind": "yes"|"always"|"no"} or {"kind": "picks", "picks": [[...], ...]}.
    pv::json::Sorted to_value() const;

    // The field of Picks (picks).
    static const pv::json::Table<AgentAnswer>& picks_table();
};

}  // namespace model

namespace model {
inline constexpr std::array<std::string_view, 4> kAgentAnswerWords = {"yes", "always", "no", "picks"};
}  // namespace model

namespace pv::json {

// Tagged by "kind": {"kind": "no"}, {"kind": "picks", "picks": [[0], [1, 2]]}.
template <>
struct TypeRule<model::AgentAnswer> {
    static Status read(const Value& v, model::AgentAnswer& out, const ReadOptions& o);
};
template <>
struct TextRule<model::AgentAnswer> {
    static Status read(Pull& p, model::AgentAnswer& out, const ReadOptions& o);
};

}  // namespace pv::json
