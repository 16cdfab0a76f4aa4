// The inbox's memory of agent turns, kept under "turns" in the state file.
// A turn key is an agent's id, "@" and the whole milliseconds of its
// stateSince; a new state period of an agent gets a new key, while the same
// period keeps its key across restarts.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "common/json/writer.h"
#include "model/agents/agent.h"
#include "model/prefs.h"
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

    // After a snapshot (agents in any order). Only the first call after start
    // does anything: it sets `primed` and marks as seen the turns of live,
    // unmuted agents in state waiting that began more than two hours before
    // now_ms, or have no stateSince. Questions (needs_input) stay new.
    void reconcile(std::span<const Agent> agents, const Prefs& prefs, double now_ms);

    // Dismisses the turns `keys`, then drops from `dismissed` every key that
    // is not the current turn of one of `agents`.
    void add_keys(std::span<const std::string> keys, std::span<const Agent> agents);

    // When the panel leaves the inbox: marks as seen the turns the inbox
    // lists for their own state (waiting cards left out) and prunes `seen`
    // to the current turns of `agents`. Returns false, changing nothing, when
    // each of those turns was seen already.
    bool refresh_inbox(std::span<const Agent> agents, const Prefs& prefs);
};

// "<id>@<ms>": the milliseconds truncated toward zero and held to the signed
// 64-bit range; 0 without a stateSince (or when it is not a number).
std::string turn_key(std::string_view id, std::optional<double> state_since);
std::string turn_key(const Agent& agent);

}  // namespace model
