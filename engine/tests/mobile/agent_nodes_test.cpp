// Agents as the phone sees them: node ids, node records, the canvas snapshot,
// notification items, and which attention episodes become push notices.
#include "mobile/agent_nodes.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "mobile/attention_notices.h"
#include "model/kind_names.h"

namespace {

using model::Agent;
using model::AgentKind;
using model::AgentState;
using namespace std::chrono_literals;

constexpr std::uint64_t kNow = 1'767'225'600'000;  // 2026-01-01T00:00:00.000Z
// kHost is written into every node record as ownerDeviceId.
constexpr const char* kHost = "0b9a1c5e-7d3f-4a2b-9c8d-112233445566";

// The handle is copied before the id is moved from, so both hold the same text. Passing no `since`
// models an agent with no state time.
Agent agent(std::string id, AgentState state, std::optional<std::uint64_t> since = std::nullopt) {
    Agent a;
    a.handle = id;
    a.id = std::move(id);
    a.state = state;
    a.state_since = since;
    return a;
}

TEST(AgentNodes, NodeIds) {
    // Computed with Python's hashlib and uuid modules.
    EXPECT_EQ(mobile::api::node_uuid("claude-1"), "2f78515d-55f3-416a-ace3-0dbdb4efc7e8");
    // The inputs include an empty id, colon and percent characters, and UTF-8 bytes, so that every
    // kind of id yields a well-formed node id.
    for (const char* id : {"claude-1", "", "pty:abc", "tmux:%3", "\xC3\xA9t\xC3\xA9"}) {
        SCOPED_TRACE(id);
        const std::string node = mobile::api::node_uuid(id);
        // The same input must always give the same node id, because the phone keys nodes by it.
        EXPECT_EQ(node, mobile::api::node_uuid(id));
        ASSERT_EQ(node.size(), 36u);
        // The version digit at index 14 is 4, and the variant digit at index 19 is one of 8, 9, a
        // or b. Every other character is a lowercase hex digit or a dash.
        EXPECT_EQ(node[14], '4');
        EXPECT_NE(std::string_view("89ab").find(node[19]), std::string_view::npos) << node;
        for (char c : node) EXPECT_TRUE(c == '-' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')) << node;
    }
    EXPECT_NE(mobile::api::node_uuid("claude-1"), mobile::api::node_uuid("claude-2"));

    const std::string node = mobile::api::node_uuid("claude-1");
    // The item id is the node id, a dash, and state_since in milliseconds. With no state_since it
    // ends in "-0".
    EXPECT_EQ(mobile::api::node_item_id(agent("claude-1", AgentState::Waiting, kNow)),
              node + "-1767225600000");
    EXPECT_EQ(mobile::api::node_item_id(agent("claude-1", AgentState::Waiting)), node + "-0");
}

TEST(AgentNodes, HarnessWords) {
    const std::vector<std::string_view> kWords = {
        "claude-code", "codex", "opencode", "pi",   "gemini", "grok",  "cursor", "qwen", "goose",
        "aider",       "amp",   "copilot",  "kimi", "droid",  "crush", "auggie", "muse", "vesmark",
    };
    // The size is checked first, so adding a kind without adding its word fails here instead of
    // indexing past the list.
    ASSERT_EQ(kWords.size(), model::kAllKinds.size());
    for (std::size_t i = 0; i < kWords.size(); ++i)
        EXPECT_EQ(mobile::api::harness_word(model::kAllKinds[i]), kWords[i]);
}

TEST(AgentNodes, NodeRecords) {
    struct Row {
        const char* name;
        Agent agent;
        const char* record;  // compact JSON, keys sorted
    };
    // state_since is 600,000 ms before kNow, so createdAt, attention.at and revision all come from
    // it, not from kNow.
    Agent titled = agent("claude-1", AgentState::Waiting, 1'767'225'000'000);
    titled.title = "Fix the build";
    titled.cwd = "/home/ana/src";
    titled.question = "Run the tests?";
    titled.last_message = "Done.";
    Agent asking = agent("codex-2", AgentState::NeedsInput, 1'767'225'000'000);
    asking.kind = AgentKind::Codex;
    asking.last_message = "Which branch?";
    Agent quiet = agent("gemini-3", AgentState::NeedsInput, 1'767'225'000'000);
    quiet.kind = AgentKind::Gemini;
    Agent working = agent("pi-4", AgentState::Working);
    working.kind = AgentKind::Pi;
    // In the first row, a Waiting state maps to execution state "needs-user" with status "idle".
    // The question is preferred over last_message. revision equals state_since, and lastSeen comes
    // from kNow.
    const Row kRows[] = {
        {"node-1 waiting, with a title, the question wins", titled,
         R"({"createdAt":"2025-12-31T23:50:00.000Z","cwd":"/home/ana/src","displayName":"@claude-1 · Fix the build",)"
         R"("execution":{"attention":{"at":"2025-12-31T23:50:00.000Z","deliveredTo":[],"message":"Run the tests?"},)"
         R"("ownerDeviceId":"0b9a1c5e-7d3f-4a2b-9c8d-112233445566","revision":1767225000000,"state":"needs-user"},)"
         R"("harness":"claude-code","id":"2f78515d-55f3-416a-ace3-0dbdb4efc7e8","kind":"terminal",)"
         R"("lastSeen":"2026-01-01T00:00:00.000Z","status":"idle"})"},
        {"node-2 needs input, the last message stands in", asking, nullptr},
        {"node-3 needs input, nothing to say", quiet, nullptr},
        {"node-4 working without stateSince: now stands in", working, nullptr},
    };
    // Rows without a full record check only id and displayName. displayName is "@handle" with " ·
    // title" added only when a title exists.
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.name);
        const pv::json::Sorted node = mobile::api::node_record(row.agent, kHost, kNow);
        if (row.record) {
            EXPECT_EQ(node.dump(), row.record);
        }
        EXPECT_EQ(node.at("id"), mobile::api::node_uuid(row.agent.id));
        EXPECT_EQ(node.at("displayName"), row.agent.title ? "@" + row.agent.handle + " · " + *row.agent.title
                                                          : "@" + row.agent.handle);
    }
    // With no question, the last message becomes the attention message. An unset cwd is written as
    // null, not left out.
    const auto asking_node = mobile::api::node_record(asking, kHost, kNow);
    EXPECT_EQ(asking_node.at("execution").at("attention").at("message"), "Which branch?");
    EXPECT_EQ(asking_node.at("cwd"), nullptr);
    EXPECT_EQ(asking_node.at("harness"), "codex");
    // With neither a question nor a last message, the attention message falls back to "Your turn".
    EXPECT_EQ(mobile::api::node_record(quiet, kHost, kNow).at("execution").at("attention").at("message"),
              "Your turn");

    // A Working agent is "live", and it has no attention block. Without state_since, both
    // createdAt and revision take kNow.
    const auto working_node = mobile::api::node_record(working, kHost, kNow);
    EXPECT_EQ(working_node.at("status"), "live");
    EXPECT_EQ(working_node.at("createdAt"), "2026-01-01T00:00:00.000Z");
    EXPECT_EQ(
        working_node.at("execution").dump(),
        R"({"ownerDeviceId":"0b9a1c5e-7d3f-4a2b-9c8d-112233445566","revision":1767225600000,"state":"working"})");
    // Idle and Unknown map to the same idle record, with no attention block.
    for (AgentState s : {AgentState::Idle, AgentState::Unknown}) {
        const auto node = mobile::api::node_record(agent("x", s, 5), kHost, kNow);
        EXPECT_EQ(node.at("execution").at("state"), "idle");
        EXPECT_EQ(node.at("status"), "idle");
        EXPECT_FALSE(node.at("execution").contains("attention"));
    }
}

TEST(AgentNodes, Snapshot) {
    const std::vector<Agent> agents = {agent("a", AgentState::Working, 1), agent("b", AgentState::Idle, 2)};
    const auto snap = mobile::api::current_snapshot(agents, "canvas-1", kHost, kNow);
    // items() yields keys in sorted order, so this also pins the snapshot's key order.
    std::vector<std::string> keys;
    for (const auto& [k, v] : snap.items()) keys.push_back(k);
    EXPECT_EQ(keys,
              (std::vector<std::string>{"canvasId", "edges", "messages", "nodes", "summaries", "tasks"}));
    EXPECT_EQ(snap.at("canvasId"), "canvas-1");
    // edges, tasks and messages are empty arrays, and summaries is an empty object.
    EXPECT_EQ(snap.at("edges").dump() + snap.at("tasks").dump() + snap.at("messages").dump() +
                  snap.at("summaries").dump(),
              "[][][]{}");
    ASSERT_EQ(snap.at("nodes").size(), 2u);
    // Nodes are keyed by node id, and each value equals the standalone node record for that agent.
    for (const Agent& a : agents)
        EXPECT_EQ(snap.at("nodes").at(mobile::api::node_uuid(a.id)),
                  mobile::api::node_record(a, kHost, kNow));
    // With no agents, "nodes" is still an empty object, not null or an array.
    EXPECT_TRUE(mobile::api::current_snapshot({}, "canvas-1", kHost, kNow).at("nodes").is_object());
}

TEST(AgentNodes, Notifications) {
    Agent waiting = agent("claude-1", AgentState::Waiting, 1'767'225'000'000);
    waiting.last_message = "All done.";
    Agent asking = agent("codex-2", AgentState::NeedsInput);
    asking.question = "Which branch?";
    asking.last_message = "Looking.";
    Agent quiet = agent("pi-3", AgentState::NeedsInput, 7);
    // Only the Waiting and NeedsInput agents produce items, and they keep their input order:
    // waiting, asking, quiet.
    const std::vector<Agent> agents = {waiting, agent("w", AgentState::Working, 1), asking,
                                       agent("i", AgentState::Idle, 1), quiet};
    const auto items = mobile::api::list_notifications(agents, "canvas-1");
    ASSERT_EQ(items.size(), 3u);
    // A Waiting agent gets the title "@handle finished" but still the type needs_input. Its body
    // is the last message, and createdAt comes from state_since.
    EXPECT_EQ(
        items[0].dump(),
        R"({"body":"All done.","canvasId":"canvas-1","createdAt":"2025-12-31T23:50:00.000Z",)"
        R"("id":"2f78515d-55f3-416a-ace3-0dbdb4efc7e8-1767225000000","node":"2f78515d-55f3-416a-ace3-0dbdb4efc7e8",)"
        R"("sessionKind":"terminal","title":"@claude-1 finished","type":"needs_input"})");
    // A NeedsInput agent's body prefers the question over the last message. With no state_since,
    // createdAt is the epoch and the id ends in "-0".
    EXPECT_EQ(items[1].at("title"), "@codex-2 needs you");
    EXPECT_EQ(items[1].at("type"), "needs_input");
    EXPECT_EQ(items[1].at("body"), "Which branch?");
    EXPECT_EQ(items[1].at("createdAt"), "1970-01-01T00:00:00.000Z");
    EXPECT_EQ(items[1].at("id"), mobile::api::node_uuid("codex-2") + "-0");
    // With nothing to say, the notification body is empty, unlike the node record's "Your turn".
    EXPECT_EQ(items[2].at("body"), "");
}

// [SECTION] Attention notices

class Notices : public testing::Test {
protected:
    using Instant = mobile::host::NoticeState::Instant;
    static constexpr std::uint64_t kStart = kNow - 3'600'000;  // the phone host started an hour ago

    // The state is given the host's start time, and episodes that began before it are never
    // announced.
    mobile::host::NoticeState state{kStart};
    // t0 is an arbitrary steady-clock instant. Only the elapsed offsets passed to `turn` matter.
    Instant t0 = Instant{} + 1000h;

    // The notices of one turn, `elapsed` after t0 (wall clock moving alike).
    std::vector<mobile::host::PushNotice> turn(const std::vector<Agent>& agents,
                                               std::chrono::milliseconds elapsed) {
        // Steady time and wall time advance by the same amount, so the 2-second wait measured on
        // one agrees with timestamps on the other.
        return mobile::host::select_attention_notices(state, agents, t0 + elapsed,
                                                      kNow + static_cast<std::uint64_t>(elapsed.count()));
    }
};

TEST_F(Notices, WaitingForTwoSecondsGivesOneNotice) {
    const Agent a = agent("claude-1", AgentState::Waiting, kNow - 1000);
    // The wait is measured from the turn that first saw the episode: still nothing at 1999 ms, one
    // notice at 2000 ms.
    EXPECT_TRUE(turn({a}, 0ms).empty());
    EXPECT_TRUE(turn({a}, 1999ms).empty());
    const auto notices = turn({a}, 2000ms);
    ASSERT_EQ(notices.size(), 1u);
    // A Waiting agent's notice has the kind "done". The fields are the item id, the node id and
    // the agent id.
    EXPECT_EQ(notices[0], (mobile::host::PushNotice{mobile::api::node_item_id(a),
                                                    mobile::api::node_uuid("claude-1"), "claude-1", "done"}));
    // After the notice, no later turn repeats it, however much time has passed.
    for (auto at : {2001ms, 5000ms, 60'000ms, 3'600'000ms}) EXPECT_TRUE(turn({a}, at).empty());
}

TEST_F(Notices, ShortWaitGivesNothing) {
    const Agent waiting = agent("claude-1", AgentState::Waiting, kNow - 1000);
    EXPECT_TRUE(turn({waiting}, 0ms).empty());
    EXPECT_TRUE(turn({waiting}, 1500ms).empty());
    Agent working = waiting;
    working.state = AgentState::Working;
    // The agent turns Working 1500 ms in, before the 2-second wait ends. The episode is dropped
    // without a notice, and a Working state starts no episode.
    working.state_since = kNow + 1500;
    EXPECT_TRUE(turn({working}, 1600ms).empty());
    EXPECT_TRUE(turn({working}, 5000ms).empty());
    EXPECT_TRUE(state.episodes.empty());
}

TEST_F(Notices, EpisodesThatAreNeverAnnounced) {
    struct Row {
        const char* name;
        std::optional<std::uint64_t> since;
    };
    const Row kRows[] = {
        {"old-1 no stateSince", std::nullopt},
        {"old-2 began before the phone host started", kStart - 1},
        {"old-3 began 11 minutes before it was seen", kNow - 660'000},
    };
    // The state is reset for each row so that one row's remembered episodes cannot affect the
    // next.
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.name);
        state = mobile::host::NoticeState{kStart};
        const Agent a = agent("claude-1", AgentState::NeedsInput, row.since);
        for (auto at : {0ms, 2000ms, 10'000ms}) EXPECT_TRUE(turn({a}, at).empty());
    }
    // At the edge: begun exactly when the host started, exactly 10 minutes
    // before it was seen, is announced; a millisecond earlier is not.
    for (std::uint64_t since : {kNow - 600'000, kNow - 600'001}) {
        // The host's start time is set to 600,000 ms before kNow, so kNow - 600,000 sits exactly
        // on both limits, while kNow - 600,001 is past both.
        state = mobile::host::NoticeState{kNow - 600'000};
        const Agent a = agent("claude-1", AgentState::NeedsInput, since);
        EXPECT_TRUE(turn({a}, 0ms).empty());
        EXPECT_EQ(turn({a}, 2000ms).size(), since == kNow - 600'000 ? 1u : 0u) << since;
    }
}

TEST_F(Notices, NeedsInputAfterWaitingIsANewEpisode) {
    Agent a = agent("claude-1", AgentState::Waiting, kNow);
    EXPECT_TRUE(turn({a}, 0ms).empty());
    ASSERT_EQ(turn({a}, 2000ms).size(), 1u);
    a.state = AgentState::NeedsInput;
    a.state_since = kNow + 3000;
    // A new state_since starts a new episode with a new item id. The 2-second wait counts from
    // 3000 ms, so the notice comes at 5000 ms with the kind "needs_input".
    EXPECT_TRUE(turn({a}, 3000ms).empty());
    EXPECT_TRUE(turn({a}, 4999ms).empty());
    const auto notices = turn({a}, 5000ms);
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].kind, "needs_input");
    EXPECT_EQ(notices[0].notification_id, mobile::api::node_item_id(a));
}

TEST_F(Notices, SortedByNotificationId) {
    std::vector<Agent> agents;
    for (int i = 0; i < 6; ++i)
        agents.push_back(agent("agent-" + std::to_string(i), AgentState::Waiting, kNow));
    EXPECT_TRUE(turn(agents, 0ms).empty());
    // The agents share state_since, so their item ids differ only by node id, and the notices come
    // back in ascending id order, not agent order.
    const auto notices = turn(agents, 2000ms);
    ASSERT_EQ(notices.size(), 6u);
    for (std::size_t i = 1; i < notices.size(); ++i)
        EXPECT_LT(notices[i - 1].notification_id, notices[i].notification_id);
}

// An item id is announced once while it is among the last 512; the 513th
// pushes out the oldest, which may then be announced again.
TEST_F(Notices, RemembersTheLast512Ids) {
    const Agent first = agent("first", AgentState::Waiting, kNow);
    Agent away = first;
    away.state = AgentState::Working;
    // A Working turn ends the episode. The agent is then seen waiting again and checked 2001 ms
    // later, and a count of 0 means its item id was still remembered.
    auto announce_first_again = [&](std::chrono::milliseconds at) {
        EXPECT_TRUE(turn({away}, at).empty());  // forgotten as an episode
        EXPECT_TRUE(turn({first}, at + 1ms).empty());
        return turn({first}, at + 2001ms).size();
    };

    EXPECT_TRUE(turn({first}, 0ms).empty());
    ASSERT_EQ(turn({first}, 2000ms).size(), 1u);
    // The same episode back again: its item id is still remembered.
    EXPECT_EQ(announce_first_again(3000ms), 0u);

    std::vector<Agent> others;
    // 511 others plus "first" fill the memory to exactly 512 ids.
    for (int i = 0; i < 511; ++i)
        others.push_back(agent("other-" + std::to_string(i), AgentState::Waiting, kNow));
    EXPECT_TRUE(turn(others, 10'000ms).empty());
    ASSERT_EQ(turn(others, 12'000ms).size(), 511u);
    EXPECT_EQ(state.notified_order.size(), 512u);
    EXPECT_EQ(announce_first_again(13'000ms), 0u);  // 512 held: still there

    const Agent last = agent("last", AgentState::Waiting, kNow);
    EXPECT_TRUE(turn({last}, 20'000ms).empty());
    ASSERT_EQ(turn({last}, 22'000ms).size(), 1u);
    EXPECT_EQ(state.notified_order.size(), 512u);
    // Both the order list and the id set stay at 512. Adding "last" evicted the oldest id,
    // "first", from both.
    EXPECT_EQ(state.notified_ids.size(), 512u);
    EXPECT_EQ(announce_first_again(30'000ms), 1u);  // pushed out by the 513th
}

}  // namespace
