// Times the inbox's work for one snapshot: Agent::sort_for_panel, then
// Turns::reconcile, then Inbox::build, over 500 agents in mixed states with
// 200 waiting task cards, seen and dismissed turns. This runs on the UI
// thread for every snapshot event.
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "model/agents/agent.h"
#include "model/agents/inbox.h"
#include "model/agents/turns.h"
#include "model/cards.h"

namespace {

// kNow is in milliseconds, the unit state_since uses below (60e3 is one minute).
constexpr int kAgents = 500;
constexpr int kCards = 200;
constexpr int kRuns = 500;
constexpr double kNow = 1.7e12;

std::vector<model::Agent> snapshot() {
    static constexpr model::AgentState kStates[] = {model::AgentState::NeedsInput, model::AgentState::Waiting,
                                                    model::AgentState::Working, model::AgentState::Idle,
                                                    model::AgentState::Unknown};
    std::vector<model::Agent> agents;
    for (int i = 0; i < kAgents; ++i) {
        model::Agent a;
        // 7919 shares no factor with 500, so the ids are each number from 0 to 499 once but out of
        // order; for i = 1 the id is agent-419.
        a.id = "agent-" + std::to_string((i * 7919) % kAgents);
        a.kind = i % 10 == 0 ? "codex" : "claude";
        a.state = kStates[i % 5];
        // The state began a whole number of minutes before kNow: for i = 2, 74 minutes earlier.
        a.state_since = kNow - (i * 37 % 500) * 60e3;
        // Every 17th agent, starting with the first, is marked not live.
        if (i % 17 == 0) a.live = false;
        agents.push_back(std::move(a));
    }
    return agents;
}

std::vector<model::CardLaunch> launches() {
    std::vector<model::CardLaunch> out;
    for (int i = 0; i < kCards; ++i) {
        model::CardLaunch l;
        l.id = "launch-" + std::to_string(i);
        // Cards point at even-numbered agent ids from agent-0 to agent-398.
        l.agent_id = "agent-" + std::to_string(i * 2);
        model::Card c;
        c.id = "card-" + std::to_string(i);
        c.state = "waiting";
        l.cards.push_back(std::move(c));
        out.push_back(std::move(l));
    }
    return out;
}

}  // namespace

int main() {
    const std::vector<model::Agent> incoming = snapshot();
    const std::vector<model::CardLaunch> cards = launches();
    model::Prefs prefs = model::Prefs::default_prefs();
    // Muting codex covers the agents with i divisible by 10.
    prefs.muted = {"codex"};
    model::Turns saved;
    // Every third agent counts as seen and every 11th from index 1 as dismissed, keyed from the
    // unsorted incoming list.
    for (int i = 0; i < kAgents; i += 3) saved.seen.insert(model::turn_key(incoming[i]));
    for (int i = 1; i < kAgents; i += 11) saved.dismissed.insert(model::turn_key(incoming[i]));

    std::size_t listed = 0;
    std::chrono::steady_clock::duration elapsed{};
    for (int run = 0; run < kRuns; ++run) {
        std::vector<model::Agent> agents = incoming;  // the event's list, copied outside the timing
        model::Turns turns = saved;                   // primes on every run: the worst case
        const auto start = std::chrono::steady_clock::now();
        model::Agent::sort_for_panel(agents);
        turns.reconcile(agents, prefs, kNow);
        model::Inbox inbox = model::Inbox::build(turns, agents, prefs, model::waiting_card_agents(cards));
        elapsed += std::chrono::steady_clock::now() - start;
        // The listed count is kept so the build's result is used; the printout shows its average
        // per run.
        listed += inbox.fresh.size() + inbox.earlier.size();
    }
    const double us = std::chrono::duration<double, std::micro>(elapsed).count() / kRuns;
    std::printf(
        "inbox: sort, reconcile and build of %d agents with %d waiting cards: %.1f us per snapshot (%zu "
        "listed)\n",
        kAgents, kCards, us, listed / kRuns);
    return 0;
}
