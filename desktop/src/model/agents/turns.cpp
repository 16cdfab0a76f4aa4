/*
 * Keeps the inbox's seen and dismissed sets of turn keys, reads and writes them in the state file,
 * and builds the keys. reconcile runs once per start and seeds `seen` from waiting turns that are
 * stale or have no stateSince. add_keys grows `dismissed`, then prunes it to the agents' current
 * keys. turn_key turns an id and an optional stateSince into the string that both sets hold, so a
 * key drops out of a set once its agent starts a new state period or is gone.
 */
#include "model/agents/turns.h"

#include <cmath>
#include <cstdint>
#include <limits>

#include "model/agents/inbox.h"

namespace model {

using pv::json::field;
using pv::json::Table;

// Only the two saved sets are listed, so last_keys and primed keep their initial values when a
// record is read.
const Table<Turns>& Turns::json_table() {
    static const Table<Turns> t{"struct Turns",
                                {
                                    field<&Turns::seen>("seen", Need::defaulted),
                                    field<&Turns::dismissed>("dismissed", Need::defaulted),
                                }};
    return t;
}

pv::json::Sorted Turns::to_value() const {
    return pv::json::Sorted{{"dismissed", dismissed}, {"seen", seen}};
}

namespace {

// A waiting turn older than this at start shows under earlier.
constexpr double kStaleAtStartMs = 2 * 60 * 60 * 1000.0;

}  // namespace

void Turns::reconcile(std::span<const Agent> agents, const Prefs& prefs, double now_ms) {
    // `primed` is not saved, so this one-time pass runs once after each start.
    if (primed) return;
    primed = true;
    for (const Agent& agent : agents) {
        if (!is_live(agent) || is_muted(agent, prefs) || agent.state != AgentState::Waiting) continue;
        // Two hours is 7,200,000 ms: with now_ms 10,000,000, a stateSince of 2,700,000 is marked
        // seen and one of 2,900,000 is not.
        if (!agent.state_since || *agent.state_since < now_ms - kStaleAtStartMs) seen.insert(turn_key(agent));
    }
}

void Turns::add_keys(std::span<const std::string> keys, std::span<const Agent> agents) {
    dismissed.insert(keys.begin(), keys.end());
    TextSet current;
    for (const Agent& agent : agents) current.insert(turn_key(agent));
    // A dismissal lasts only for the state period it names: when an agent's stateSince moves, its
    // key changes and the old dismissal is dropped here.
    std::erase_if(dismissed, [&](const std::string& key) { return !current.contains(key); });
}

std::string turn_key(std::string_view id, std::optional<double> state_since) {
    std::int64_t ms = 0;
    // Casting NaN to an integer is undefined, so NaN is keyed as 0, the same as a missing
    // stateSince.
    if (state_since && !std::isnan(*state_since)) {
        double t = std::trunc(*state_since);
        // 2^63 is the first double past the range; the lower end is exact.
        if (t >= 9223372036854775808.0) {
            ms = std::numeric_limits<std::int64_t>::max();
        } else if (t <= -9223372036854775808.0) {
            ms = std::numeric_limits<std::int64_t>::min();
        } else {
            // Inside the range the cast is exact because t is already whole: 1234.9 gives 1234 and
            // -1.5 gives -1.
            ms = static_cast<std::int64_t>(t);
        }
    }
    std::string key(id);
    key += '@';
    key += std::to_string(ms);
    return key;
}

std::string turn_key(const Agent& agent) { return turn_key(agent.id, agent.state_since); }

}  // namespace model
