// The user's answer to an agent's own prompt, sent to the engine under the
// `answer` key of an answer request.
#pragma once

#include <cstdint>
#include <vector>

#include "common/json/writer.h"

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
};

}  // namespace model
