/*
 * Builds the JSON object that carries an AgentAnswer to the engine: the kind as its word, plus a
 * picks array for Picks alone.
 */
#include "model/agent_answer.h"

namespace model {

pv::json::Sorted AgentAnswer::to_value() const {
    pv::json::Sorted out = pv::json::Sorted::object();
    switch (kind) {
        case Kind::Yes: out["kind"] = "yes"; break;
        case Kind::Always: out["kind"] = "always"; break;
        case Kind::No: out["kind"] = "no"; break;
        // Picks {{0}, {1, 2}} becomes [[0], [1, 2]], and an empty picks vector still writes
        // "picks": [].
        case Kind::Picks: {
            out["kind"] = "picks";
            pv::json::Sorted lists = pv::json::Sorted::array();
            for (const auto& question : picks) {
                pv::json::Sorted numbers = pv::json::Sorted::array();
                for (auto n : question) numbers.push_back(n);
                lists.push_back(std::move(numbers));
            }
            out["picks"] = std::move(lists);
            break;
        }
    }
    return out;
}

}  // namespace model
