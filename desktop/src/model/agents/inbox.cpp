/*
 * Builds the inbox's two id lists from a snapshot of agents and keeps the set of seen turns in
 * step with what the inbox shows. Inbox::build filters the agents by first occurrence of their id,
 * liveness, muted kind, waiting card or waiting state, and dismissal. It orders them newest
 * stateSince first, then splits them into fresh and earlier using the Turns record's seen keys.
 * Turns::refresh_inbox reruns build with no cards and records the listed turns as seen, so build
 * and refresh_inbox must share one Turns record for the split to change.
 */
#include "model/agents/inbox.h"

#include <algorithm>
#include <cstdint>
#include <unordered_set>

namespace model {

using pv::json::field;
using pv::json::Table;

namespace {

// Only these two states put an agent in the inbox through its own turn; an agent in any other
// state is listed only through a waiting card.
bool waits_for_user(AgentState state) {
    return state == AgentState::Waiting || state == AgentState::NeedsInput;
}

}  // namespace

bool is_muted(const Agent& agent, const Prefs& prefs) {
    return std::find(prefs.muted.begin(), prefs.muted.end(), agent.kind) != prefs.muted.end();
}

Inbox Inbox::build(const Turns& turns, std::span<const Agent> agents, const Prefs& prefs,
                   const TextSet& waiting_card_agents) {
    struct Kept {
        const Agent* agent;
        std::int64_t since;
        bool card;
    };
    std::vector<Kept> kept;
    std::unordered_set<std::string_view> ids;
    ids.reserve(agents.size());
    for (const Agent& agent : agents) {
        // The duplicate test comes before every other filter, so a later agent with the same id
        // never takes the place of a first one that was filtered out; the set holds views into
        // `agents`, which must outlive the loop.
        if (!ids.insert(agent.id).second) continue;  // a later agent with the same id
        if (!is_live(agent) || is_muted(agent, prefs)) continue;
        bool card = waiting_card_agents.contains(agent.id);
        // A waiting card keeps the agent even when its state is not waiting or its turn was
        // dismissed.
        if (!card && (!waits_for_user(agent.state) || turns.dismissed.contains(turn_key(agent)))) continue;
        kept.push_back({&agent, state_since_order(agent), card});
    }
    // The stable sort keeps equal `since` values in the order of `agents`: since 5, 9, 5 for A, B,
    // C gives B, A, C.
    std::stable_sort(kept.begin(), kept.end(),
                     [](const Kept& a, const Kept& b) { return a.since > b.since; });

    Inbox inbox;
    for (const Kept& k : kept) {
        // A turn goes to earlier only when it is not NeedsInput, has no card and its key is
        // already in `seen`.
        bool fresh =
            k.agent->state == AgentState::NeedsInput || k.card || !turns.seen.contains(turn_key(*k.agent));
        (fresh ? inbox.fresh : inbox.earlier).push_back(k.agent->id);
    }
    return inbox;
}

bool Turns::refresh_inbox(std::span<const Agent> agents, const Prefs& prefs) {
    // With an empty card set, agents listed only for a card are left out, so their turns are never
    // marked seen here.
    Inbox listed = Inbox::build(*this, agents, prefs, TextSet{});
    std::vector<std::string> keys;
    keys.reserve(listed.fresh.size() + listed.earlier.size());
    for (const auto* list : {&listed.fresh, &listed.earlier})
        for (const std::string& id : *list)
            if (const Agent* agent = agent_by_id(agents, id)) keys.push_back(turn_key(*agent));
    // An empty inbox also returns false here, because all_of holds on no keys, so `seen` is not
    // pruned then.
    if (std::all_of(keys.begin(), keys.end(), [&](const std::string& key) { return seen.contains(key); }))
        return false;
    seen.insert(keys.begin(), keys.end());
    TextSet current;
    for (const Agent& agent : agents) current.insert(turn_key(agent));
    // Pruning runs after the insert and drops the keys of agents gone from `agents` and of their
    // older state periods, since a new stateSince gives a new key.
    std::erase_if(seen, [&](const std::string& key) { return !current.contains(key); });
    return true;
}

const Table<Inbox>& Inbox::json_table() {
    static const Table<Inbox> t{"struct Inbox",
                                {
                                    field<&Inbox::fresh>("new", Need::defaulted),
                                    field<&Inbox::earlier>("earlier", Need::defaulted),
                                }};
    return t;
}

}  // namespace model
