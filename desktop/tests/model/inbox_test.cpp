// The inbox rules: which agents the inbox lists and under which group, the
// turns marked seen at the first snapshot and when the Inbox view is left,
// dismissals, and the panel order of agents.
#include "model/agents/inbox.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "model/agents/turns.h"

namespace {

using model::Agent;
using model::AgentState;
using model::Inbox;
using model::TextSet;
using model::Turns;
using Ids = std::vector<std::string>;

// Short state aliases keep each table row on one line.
constexpr auto kNeeds = AgentState::NeedsInput;
constexpr auto kWaiting = AgentState::Waiting;
constexpr auto kWorking = AgentState::Working;
constexpr auto kIdle = AgentState::Idle;
constexpr auto kUnknown = AgentState::Unknown;
// A quiet NaN feeds the rows that check how a turn with an undefined time is keyed and ordered.
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// One agent in compact form; since, live and kind have defaults, so a row spells out only what it
// tests.
struct A {
    const char* id;
    AgentState state;
    // Left empty, the Agent gets no state_since; the rows expect such a turn to order as time 0
    // and to be keyed "id@0", as in "none@0".
    std::optional<double> since = std::nullopt;
    // Left empty, the Agent gets no live value; the "live absent" row expects that agent to be
    // listed like a live one.
    std::optional<bool> live = std::nullopt;
    // "claude" is a kind that no row mutes, so only rows that set another kind test muting.
    const char* kind = "claude";
};

// Copies the specs in order and uses the id as the handle too, so both the ids and the input order
// come straight from the row.
std::vector<Agent> agents_of(const std::vector<A>& specs) {
    std::vector<Agent> out;
    for (const A& s : specs) {
        Agent a;
        a.id = s.id;
        a.handle = s.id;
        a.kind = s.kind;
        a.state = s.state;
        a.state_since = s.since;
        a.live = s.live;
        out.push_back(std::move(a));
    }
    return out;
}

// Reduces agents to their ids in order, so a whole ordering compares in one EXPECT_EQ.
Ids ids_of(const std::vector<Agent>& agents) {
    Ids out;
    for (const Agent& a : agents) out.push_back(a.id);
    return out;
}

// Starts from the default preferences and replaces only the muted kinds, so every other preference
// keeps its default.
model::Prefs muting(std::vector<std::string> kinds) {
    model::Prefs p = model::Prefs::default_prefs();
    p.muted = std::move(kinds);
    return p;
}

// Turn keys are "id@time". A key matches only the same agent at the same time, so "w@10" covers
// neither a turn at 11 nor one at 12. The rows expect NeedsInput to stay fresh even when seen. A
// seen Waiting turn moves to earlier. A waiting card makes any live, unmuted agent fresh, even
// when its turn was dismissed.
TEST(InboxBuild, WhoIsListedAndWhere) {
    struct Row {
        const char* name;
        std::vector<A> agents;
        TextSet seen;
        TextSet dismissed;
        TextSet cards;  // agents with a waiting card
        std::vector<std::string> muted;
        Ids fresh;
        Ids earlier;
    };
    // Worked example, "newest turn first": new@9, none (as 0) and neg@-4 are fresh in that order,
    // and old@5 is earlier because "old@5" is in seen. For a time past the int64 range, the key is
    // held at the int64 maximum, 9223372036854775807. A NaN time is keyed as 0 but sorts ahead of
    // every number.
    const Row rows[] = {
        {"a question in seen stays new", {{"q", kNeeds, 10}}, {"q@10"}, {}, {}, {}, {"q"}, {}},
        {"a seen waiting turn is earlier", {{"w", kWaiting, 10}}, {"w@10"}, {}, {}, {}, {}, {"w"}},
        {"a seen turn of an older period is new again",
         {{"w", kWaiting, 11}},
         {"w@10"},
         {},
         {},
         {},
         {"w"},
         {}},
        {"a dismissed question is hidden", {{"q", kNeeds, 10}}, {}, {"q@10"}, {}, {}, {}, {}},
        {"a dismissed question with a waiting card is new",
         {{"q", kNeeds, 10}},
         {"q@10"},
         {"q@10"},
         {"q"},
         {},
         {"q"},
         {}},
        {"a dismissed waiting turn is hidden", {{"w", kWaiting, 10}}, {}, {"w@10"}, {}, {}, {}, {}},
        {"a dismissal ends with the turn", {{"w", kWaiting, 12}}, {}, {"w@10"}, {}, {}, {"w"}, {}},
        {"working with a waiting card is new even dismissed",
         {{"w", kWorking, 10}},
         {"w@10"},
         {"w@10"},
         {"w"},
         {},
         {"w"},
         {}},
        {"idle with a waiting card is new", {{"i", kIdle}}, {}, {}, {"i"}, {}, {"i"}, {}},
        {"a card of an agent that is not live", {{"w", kWorking, 10, false}}, {}, {}, {"w"}, {}, {}, {}},
        {"a card of a muted kind", {{"w", kWorking, 10, true, "codex"}}, {}, {}, {"w"}, {"codex"}, {}, {}},
        {"a muted kind's question", {{"q", kNeeds, 10, true, "codex"}}, {}, {}, {}, {"codex"}, {}, {}},
        {"working, idle and unknown without cards",
         {{"a", kWorking, 1}, {"b", kIdle, 2}, {"c", kUnknown, 3}},
         {},
         {},
         {},
         {},
         {},
         {}},
        {"live absent, true and false",
         {{"absent", kWaiting, 3}, {"yes", kWaiting, 2, true}, {"no", kWaiting, 1, false}},
         {},
         {},
         {},
         {},
         {"absent", "yes"},
         {}},
        {"newest turn first, none counting as 0",
         {{"old", kWaiting, 5}, {"none", kWaiting}, {"new", kNeeds, 9}, {"neg", kWaiting, -4}},
         {"old@5"},
         {},
         {},
         {},
         {"new", "none", "neg"},
         {"old"}},
        {"equal times keep the list order",
         {{"b", kNeeds, 7}, {"a", kWaiting, 7}, {"c", kWorking, 7}},
         {},
         {},
         {"c"},
         {},
         {"b", "a", "c"},
         {}},
        {"the first agent with an id counts",
         {{"d", kIdle, 1}, {"d", kWaiting, 2}, {"e", kWaiting, 3}, {"e", kNeeds, 4}},
         {"e@3"},
         {},
         {},
         {},
         {},
         {"e"}},
        {"a card names an agent that is not there", {{"a", kWaiting, 1}}, {}, {}, {"ghost"}, {}, {"a"}, {}},
        {"an empty agent list", {}, {"a@1"}, {"b@1"}, {"a"}, {}, {}, {}},
        {"a huge time dismissed by its held key",
         {{"h", kWaiting, 1e300}},
         {},
         {"h@9223372036854775807"},
         {},
         {},
         {},
         {}},
        {"a NaN time sorts past every number",
         {{"n", kWaiting, kNaN}, {"big", kWaiting, 1e300}},
         {"n@0"},
         {},
         {},
         {},
         {"big"},
         {"n"}},
    };
    // Each row builds a new Turns, so seen and dismissed keys cannot leak from one row into the
    // next.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Turns turns;
        turns.seen = row.seen;
        turns.dismissed = row.dismissed;
        Inbox inbox = Inbox::build(turns, agents_of(row.agents), muting(row.muted), row.cards);
        EXPECT_EQ(inbox.fresh, row.fresh);
        EXPECT_EQ(inbox.earlier, row.earlier);
    }
}

// Ids cycle modulo 4000, so i = 4000..4999 repeat a0..a999. That gives 1,000 duplicate ids. Every
// agent is Waiting or NeedsInput and nothing is seen, so build must list each id exactly once:
// 4000 entries, all distinct.
TEST(InboxBuild, FiveThousandAgents) {
    std::vector<Agent> agents;
    for (int i = 0; i < 5000; ++i) {
        Agent a;
        a.id = "a" + std::to_string(i % 4000);  // 1,000 duplicate ids
        a.state = i % 2 == 0 ? kWaiting : kNeeds;
        a.state_since = static_cast<double>(i);
        agents.push_back(std::move(a));
    }
    // The agents are put in panel order first, which is the order build is given here.
    Agent::sort_for_panel(agents);
    Inbox inbox = Inbox::build(Turns{}, agents, model::Prefs::default_prefs(), {});
    EXPECT_EQ(inbox.fresh.size(), 4000u);
    TextSet unique(inbox.fresh.begin(), inbox.fresh.end());
    EXPECT_EQ(unique.size(), 4000u);
}

// The first reconcile primes seen. It adds keys only for live, unmuted Waiting turns older than
// two hours, plus Waiting turns with no time (keyed at 0). Keys already in seen are kept, and
// primed is set. The "fresh" agent (10 minutes old), the "edge" agent (exactly 2 hours old), the
// question, the agent that is not live, the muted kind, the idle agent and the NaN time all stay
// out.
TEST(TurnsReconcile, PrimesSeenOnceAfterStart) {
    // Times are milliseconds, so an hour is 3,600,000.
    const double now = 1.7e12;
    const double hour = 3600e3;
    auto agents = agents_of({
        {"old", kWaiting, now - 3 * hour},
        {"fresh", kWaiting, now - hour / 6},
        {"none", kWaiting},
        {"edge", kWaiting, now - 2 * hour},  // exactly two hours: not older
        {"question", kNeeds, now - 3 * hour},
        {"gone", kWaiting, now - 3 * hour, false},
        {"muted", kWaiting, now - 3 * hour, true, "codex"},
        {"idle", kIdle, now - 3 * hour},
        {"nan", kWaiting, kNaN},
    });
    Turns turns;
    turns.seen = {"kept@1"};
    turns.reconcile(agents, muting({"codex"}), now);
    EXPECT_TRUE(turns.primed);
    // turn_key makes the key, so the test never has to format a large double itself.
    const std::string old_key = model::turn_key("old", now - 3 * hour);
    EXPECT_EQ(turns.seen, (TextSet{"kept@1", old_key, "none@0"}));

    // Restart priming as the inbox shows it.
    Inbox inbox = Inbox::build(turns, agents, muting({"codex"}), {});
    // NaN sorts ahead of every number, so "nan" leads fresh. The question is older than the
    // Waiting turns, so it comes last.
    EXPECT_EQ(inbox.fresh, (Ids{"nan", "fresh", "edge", "question"}));
    EXPECT_EQ(inbox.earlier, (Ids{"old", "none"}));

    // Later snapshots leave seen alone.
    auto later = agents_of({{"stale", kWaiting, 1}});
    // Once primed, reconcile leaves seen untouched, even when the agents and the mutes change.
    turns.reconcile(later, muting({}), now);
    EXPECT_EQ(turns.seen, (TextSet{"kept@1", old_key, "none@0"}));
}

// add_keys adds the keys to dismissed, then keeps only the keys that match some agent's current
// turn. Agents that are not live, or are of a muted kind, still count. seen is never touched.
TEST(TurnsAddKeys, DismissesAndPrunes) {
    struct Row {
        const char* name;
        TextSet before;
        std::vector<std::string> keys;
        std::vector<A> agents;
        TextSet after;
    };
    const Row rows[] = {
        {"no agents empties dismissed", {"a@1", "b@2"}, {"c@3"}, {}, {}},
        {"a key of the current turn stays", {}, {"a@1"}, {{"a", kWaiting, 1}}, {"a@1"}},
        {"a key of a gone agent goes at once", {}, {"ghost@1"}, {{"a", kWaiting, 1}}, {}},
        {"an old turn's key is pruned", {"a@1"}, {"b@2"}, {{"a", kWaiting, 5}, {"b", kNeeds, 2}}, {"b@2"}},
        {"agents that are not live or muted count",
         {"m@1"},
         {"g@2"},
         {{"m", kWaiting, 1, true, "codex"}, {"g", kIdle, 2, false}},
         {"m@1", "g@2"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Turns turns;
        turns.dismissed = row.before;
        turns.seen = {"s@1"};
        turns.add_keys(row.keys, agents_of(row.agents));
        EXPECT_EQ(turns.dismissed, row.after);
        EXPECT_EQ(turns.seen, TextSet{"s@1"});
    }
}

// refresh_inbox marks each listed turn seen and reports whether it added a key. Only when it adds
// one does it also drop seen keys that match no agent's current turn. So stale@1 survives the two
// rows that return false.
TEST(TurnsRefreshInbox, MarksListedTurnsSeen) {
    struct Row {
        const char* name;
        std::vector<A> agents;
        TextSet seen_before;
        bool changed;
        TextSet seen_after;
    };
    const Row rows[] = {
        {"nothing listed", {{"a", kWorking, 1}}, {"stale@1"}, false, {"stale@1"}},
        {"everything listed already seen",
         {{"a", kWaiting, 1}},
         {"a@1", "stale@1"},
         false,
         {"a@1", "stale@1"}},
        {"one new turn, stale keys pruned", {{"a", kWaiting, 1}}, {"stale@1"}, true, {"a@1"}},
        {"a question is marked too", {{"q", kNeeds, 4}, {"a", kWaiting, 1}}, {"a@1"}, true, {"a@1", "q@4"}},
        {"a card alone marks nothing", {{"c", kWorking, 1}}, {}, false, {}},
        {"a dismissed turn is not listed", {{"d", kWaiting, 1}}, {}, false, {}},
        {"seen keys of unlisted agents survive the prune",
         {{"a", kWaiting, 1}, {"i", kIdle, 2}},
         {"i@2"},
         true,
         {"a@1", "i@2"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Turns turns;
        turns.seen = row.seen_before;
        // "d@1" is dismissed in every row, so only an agent d at time 1 is hidden.
        turns.dismissed = {"d@1"};
        auto agents = agents_of(row.agents);
        EXPECT_EQ(turns.refresh_inbox(agents, model::Prefs::default_prefs()), row.changed);
        EXPECT_EQ(turns.seen, row.seen_after);
    }
}

// Marking all three turns seen moves only the plain Waiting turn to earlier. The question stays
// fresh, and so does c because of its card; q comes first as the newer turn, at 4 against 2.
TEST(TurnsRefreshInbox, QuestionsAndCardsStayNewAfterwards) {
    auto agents = agents_of({{"q", kNeeds, 4}, {"w", kWaiting, 3}, {"c", kWaiting, 2}});
    Turns turns;
    ASSERT_TRUE(turns.refresh_inbox(agents, model::Prefs::default_prefs()));
    Inbox inbox = Inbox::build(turns, agents, model::Prefs::default_prefs(), {"c"});
    EXPECT_EQ(inbox.fresh, (Ids{"q", "c"}));
    EXPECT_EQ(inbox.earlier, Ids{"w"});
}

// The expected panel order is: live questions newest first, with no time as 0 and ahead of the
// negative time; then Waiting; then Working newest first; then Unknown; then Idle; then agents
// that are not live. State outranks time: Unknown at 95 follows Working at 5.
TEST(SortForPanel, AnySnapshotOrderEndsInPanelOrder) {
    const std::vector<A> specs = {
        {"idle-new", kIdle, 90}, {"gone-q", kNeeds, 99, false},  {"work", kWorking, 5},
        {"unk", kUnknown, 95},   {"q-old", kNeeds, 1},           {"wait", kWaiting, 50},
        {"q-none", kNeeds},      {"gone-w", kWaiting, 1, false}, {"q-new", kNeeds, 70},
        {"tie-1", kWorking, 40}, {"tie-2", kWorking, 40},        {"q-neg", kNeeds, -3},
    };
    const Ids want = {"q-new", "q-old", "q-none", "q-neg",    "wait",   "tie-1",
                      "tie-2", "work",  "unk",    "idle-new", "gone-q", "gone-w"};
    // The same agents in several orders (ties in the same relative order).
    std::vector<std::vector<std::size_t>> orders = {
        {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11},
        {11, 8, 7, 6, 5, 4, 3, 2, 1, 0, 9, 10},
        {3, 9, 1, 10, 5, 7, 0, 2, 4, 6, 8, 11},
    };
    for (const auto& order : orders) {
        std::vector<A> shuffled;
        for (std::size_t i : order) shuffled.push_back(specs[i]);
        auto agents = agents_of(shuffled);
        Agent::sort_for_panel(agents);
        EXPECT_EQ(ids_of(agents), want);
    }
}

// The rows expect NaN first and negative NaN last, with numbers newest first in between.
TEST(SortForPanel, NaNTimesKeepASortableOrder) {
    auto agents =
        agents_of({{"a", kWaiting, 1}, {"n", kWaiting, kNaN}, {"b", kWaiting, 2}, {"m", kWaiting, -kNaN}});
    Agent::sort_for_panel(agents);
    EXPECT_EQ(ids_of(agents), (Ids{"n", "b", "a", "m"}));
}

}  // namespace
