// The bus agents list, bus/agents.json in the support folder: the agents that
// launches set up on the maker's bus, each with when it was recorded. On disk
// a compact JSON array of [name, time] pairs:
//   [["build-bot",1767225600000],["reviewer",1767225601500]]
// The same name may occur more than once.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/json/fields.h"
#include "common/result.h"

namespace model {

struct BusAgentEntry {
    std::string name;         // the agent's name on the bus
    std::uint64_t at_ms = 0;  // when it was recorded, milliseconds since the epoch

    static const pv::json::Table<BusAgentEntry>& json_table();
};

using BusAgents = std::vector<BusAgentEntry>;

// Reads the file's bytes: one array, nothing after it but white space, each
// element an array of exactly a string and an unsigned 64-bit integer. Any
// other element rejects the whole list.
pv::Result<BusAgents> bus_agents_from_text(std::string_view bytes);

// The file's text, compact.
std::string bus_agents_to_text(const BusAgents& list);

}  // namespace model
