// The inbox's memory of agent turns, kept under "turns" in the state file.
// A turn key is an agent's id, "@" and the whole milliseconds of its
// stateSince; a new state period of an agent gets a new key, while the same
// period keeps its key across restarts.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "common/json/writer.h"
#include "model/agent.h"
#include "model/read_rules.h"

namespace model {

struct Turns : Readable<Turns> {
    TextSet seen;         // turn keys the user has seen
    TextSet dismissed;    // turn keys the user has dismissed
    TextSet last_keys;    // not saved: the turn keys of the inbox's previous update
    bool primed = false;  // not saved: set by the inbox's first update after start

    // Reads only `seen` and `dismissed` (arrays of strings); a record that is
    // read has empty last_keys and primed false.
    static const pv::json::Table<Turns>& json_table();

    // {"dismissed": [...], "seen": [...]}; the in-memory fields are not written.
    pv::json::Sorted to_value() const;
};

// "<id>@<ms>": the milliseconds truncated toward zero and held to the signed
// 64-bit range; 0 without a stateSince (or when it is not a number).
std::string turn_key(std::string_view id, std::optional<double> state_since);
std::string turn_key(const Agent& agent);

}  // namespace model
