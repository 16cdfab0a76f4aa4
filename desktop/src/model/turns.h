// The inbox's memory of agent turns, kept under "turns" in the state file.
// A turn key is an agent's id, "@" and the whole milliseconds of its
// stateSince; a new state period of an agent gets a new key.
#pragma once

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
};

}  // namespace model
