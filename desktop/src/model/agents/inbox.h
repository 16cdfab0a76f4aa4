// The inbox's grouping of agents: those whose turn is new and those already
// seen, each a list of agent ids in inbox order (newest turn first). It is
// rebuilt from scratch whenever the agents, the cards, the turns or the
// muted kinds change; nothing edits it in place.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "model/agents/agent.h"
#include "model/agents/turns.h"
#include "model/prefs.h"
#include "model/read_rules.h"

namespace model {

struct Inbox {
    std::vector<std::string> fresh;    // key "new": agents whose turn is new
    std::vector<std::string> earlier;  // agents already seen

    bool operator==(const Inbox&) const = default;

    // Keys "new" and "earlier"; both lists default to empty.
    static const pv::json::Table<Inbox>& json_table();
    // The agents waiting on the user: live, of a kind that is not muted, and
    // either with a waiting task card or waiting / needing input in a turn
    // that is not dismissed. Newest stateSince first (none counts as 0),
    // ties in the order of `agents`. A needs_input turn or a waiting card is
    // always new; otherwise a seen turn is earlier. Duplicate ids: only the
    // first agent with an id counts.
    static Inbox build(const Turns& turns, std::span<const Agent> agents, const Prefs& prefs,
                       const TextSet& waiting_card_agents);
};

// True when the agent's kind is among the muted kinds.
bool is_muted(const Agent& agent, const Prefs& prefs);

}  // namespace model
