// The agent record: the pretty list of the `agents` subcommand (record order,
// null for absent values), the sorted value form of the snapshot event, the
// list comparison and when a snapshot is due.
#include "model/agent.h"

#include <gtest/gtest.h>

#include <functional>

#include "common/json/writer.h"
#include "model/snapshot.h"

namespace {

using model::Agent;
using model::Route;
using namespace std::chrono_literals;

// An agent with every member present.
Agent full_agent() {
    // Every member is filled, so every key in both written forms carries a value. program_name,
    // console_tty and transcript_path appear in neither written form, yet agents_equal still
    // compares them.
    Agent a;
    a.id = "claude-4242";
    a.kind = model::AgentKind::Claude;
    a.handle = "claude-1";
    a.pid = 4242;
    a.start_time = 1767323045;
    a.tty = "/dev/pts/3";
    a.cwd = "/home/ana/shop";
    a.project = "shop";
    a.title = "Fix the cart";
    a.session_id = "5e1f";
    a.state = model::AgentState::NeedsInput;
    a.state_since = 1767323045678;
    a.last_message = "Done with step one.";
    a.question = "Pick a database";
    a.question_kind = model::QuestionKind::Choice;
    a.question_detail = "Schema change";
    a.prompt_id = "p-7";
    model::Choices c;
    // The second option has no description, and both written forms leave that key out of the
    // option instead of writing null.
    c.questions.push_back({"Which one?", "DB", false, {{"Postgres", "Server"}, {"SQLite", std::nullopt}}});
    c.always = "Always allow";
    a.choices = c;
    a.bus_id = "bus-1";
    a.session_match = model::SessionMatch::Exact;
    a.source = "Codex app";
    a.live = true;
    // The last two host members stay empty, and the written forms leave them out of the host
    // object.
    a.host = model::HostApp{"kitty", 100, "/usr/bin/kitty", std::nullopt, std::nullopt};
    a.tmux = model::TmuxPane{"/tmp/tmux-1000/default", "main:1.0", "%3"};
    a.can_reply = true;
    a.route = Route{Route::Tmux{}};
    a.state_source = model::StateSource::Hook;
    a.program_name = "claude";
    a.console_tty = "pts/3";
    a.transcript_path = "/home/ana/.claude/projects/shop/5e1f.jsonl";
    return a;
}

// An agent in a plain terminal with nothing known about its session.
Agent bare_agent() {
    // Only id, kind, handle and pid are set. Every other member keeps its default, which the list
    // writes as null, 0, false, or the words none and unknown.
    Agent a;
    a.id = "codex-9";
    a.kind = model::AgentKind::Codex;
    a.handle = "codex-1";
    a.pid = 9;
    return a;
}

// Pretty form with two-space indent, keys in record order and the agents in list order. Absent
// top-level members are written as null, but absent members inside host and inside an option are
// left out.
const char* kPrettyList = R"([
  {
    "id": "claude-4242",
    "kind": "claude",
    "handle": "claude-1",
    "pid": 4242,
    "startTime": 1767323045,
    "tty": "/dev/pts/3",
    "cwd": "/home/ana/shop",
    "project": "shop",
    "title": "Fix the cart",
    "sessionId": "5e1f",
    "state": "needs_input",
    "stateSince": 1767323045678,
    "lastMessage": "Done with step one.",
    "question": "Pick a database",
    "questionKind": "choice",
    "questionDetail": "Schema change",
    "promptId": "p-7",
    "choices": {
      "questions": [
        {
          "question": "Which one?",
          "header": "DB",
          "multiSelect": false,
          "options": [
            {
              "label": "Postgres",
              "description": "Server"
            },
            {
              "label": "SQLite"
            }
          ]
        }
      ],
      "always": "Always allow"
    },
    "busId": "bus-1",
    "sessionMatch": "exact",
    "source": "Codex app",
    "live": true,
    "host": {
      "app": "kitty",
      "pid": 100,
      "bundlePath": "/usr/bin/kitty"
    },
    "tmux": {
      "socket": "/tmp/tmux-1000/default",
      "target": "main:1.0",
      "paneId": "%3"
    },
    "canReply": true,
    "route": {
      "via": "tmux"
    },
    "stateSource": "hook"
  },
  {
    "id": "codex-9",
    "kind": "codex",
    "handle": "codex-1",
    "pid": 9,
    "startTime": 0,
    "tty": null,
    "cwd": null,
    "project": null,
    "title": null,
    "sessionId": null,
    "state": "unknown",
    "stateSince": null,
    "lastMessage": null,
    "question": null,
    "questionKind": null,
    "questionDetail": null,
    "promptId": null,
    "choices": null,
    "busId": null,
    "sessionMatch": "none",
    "source": null,
    "live": false,
    "host": null,
    "tmux": null,
    "canReply": false,
    "route": {
      "via": "none"
    },
    "stateSource": "none"
  }
])";

TEST(Agent, PrettyListInRecordOrder) {
    // List order is kept as given, and an empty list prints as [] with no line break.
    EXPECT_EQ(Agent::serialize_list_pretty({full_agent(), bare_agent()}), kPrettyList);
    EXPECT_EQ(Agent::serialize_list_pretty({}), "[]");
}

// The full agent in value form: compact, with keys sorted by name at every level, including inside
// choices, options, host, tmux and route.
const char* kFullSorted =
    R"({"busId":"bus-1","canReply":true,"choices":{"always":"Always allow","questions":[{"header":"DB",)"
    R"("multiSelect":false,"options":[{"description":"Server","label":"Postgres"},{"label":"SQLite"}],)"
    R"("question":"Which one?"}]},"cwd":"/home/ana/shop","handle":"claude-1","host":{"app":"kitty",)"
    R"("bundlePath":"/usr/bin/kitty","pid":100},"id":"claude-4242","kind":"claude",)"
    R"("lastMessage":"Done with step one.","live":true,"pid":4242,"project":"shop","promptId":"p-7",)"
    R"("question":"Pick a database","questionDetail":"Schema change","questionKind":"choice",)"
    R"("route":{"via":"tmux"},"sessionId":"5e1f","sessionMatch":"exact","source":"Codex app",)"
    R"("startTime":1767323045,"state":"needs_input","stateSince":1767323045678,"stateSource":"hook",)"
    R"("title":"Fix the cart","tmux":{"paneId":"%3","socket":"/tmp/tmux-1000/default","target":"main:1.0"},)"
    R"("tty":"/dev/pts/3"})";

// The bare agent sorted the same way. Its absent members are still written, as null.
const char* kBareSorted =
    R"({"busId":null,"canReply":false,"choices":null,"cwd":null,"handle":"codex-1","host":null,)"
    R"("id":"codex-9","kind":"codex","lastMessage":null,"live":false,"pid":9,"project":null,)"
    R"("promptId":null,"question":null,"questionDetail":null,"questionKind":null,"route":{"via":"none"},)"
    R"("sessionId":null,"sessionMatch":"none","source":null,"startTime":0,"state":"unknown",)"
    R"("stateSince":null,"stateSource":"none","title":null,"tmux":null,"tty":null})";

TEST(Agent, SnapshotValueFormIsSorted) {
    EXPECT_EQ(pv::json::compact(full_agent().to_value()), kFullSorted);
    EXPECT_EQ(pv::json::compact(bare_agent().to_value()), kBareSorted);
    // snapshot_event keeps the agents in list order under "agents" and adds generatedAt and type
    // "snapshot". The event's own keys are sorted as well.
    auto event = model::snapshot_event({full_agent(), bare_agent()}, 1767323045999);
    EXPECT_EQ(pv::json::compact(event), std::string(R"({"agents":[)") + kFullSorted + "," + kBareSorted +
                                            R"(],"generatedAt":1767323045999,"type":"snapshot"})");
    // An empty list and time 0 still give the full event shape with an empty array.
    EXPECT_EQ(pv::json::compact(model::snapshot_event({}, 0)),
              R"({"agents":[],"generatedAt":0,"type":"snapshot"})");
}

TEST(Agent, ConsoleAgentWritesHostAsNumber) {
    Agent a = bare_agent();
    a.tty = "con:7712";
    // A console route carries a number, written as "host" beside "via" (sorted, so host comes
    // first). tty stays the plain text it was given.
    a.route = Route{Route::Console{7712}};
    a.can_reply = true;
    auto v = a.to_value();
    EXPECT_EQ(pv::json::compact(v["route"]), R"({"host":7712,"via":"console"})");
    EXPECT_EQ(v["tty"], "con:7712");
}

// One case of the equality table: change edits a copy of the base list, and equal is the expected
// result of agents_equal.
struct EqualRow {
    const char* name;
    std::function<void(std::vector<Agent>&)> change;  // applied to the second list
    bool equal;
};

TEST(Agent, AgentsEqual) {
    // The rows show that list order matters and that absent differs from empty or zero
    // (description, choices, stateSince). Members missing from both written forms still count. A
    // transcript path that differs only by a doubled separator still compares equal.
    const EqualRow rows[] = {
        {"equal-1 same lists", [](auto&) {}, true},
        {"equal-2 same agents, other order", [](auto& l) { std::swap(l[0], l[1]); }, false},
        {"equal-3 one option description",
         [](auto& l) { l[0].choices->questions[0].options[0].description = "x"; }, false},
        {"equal-4 description absent vs empty",
         [](auto& l) { l[0].choices->questions[0].options[1].description = ""; }, false},
        {"equal-5 always", [](auto& l) { l[0].choices->always.reset(); }, false},
        {"equal-6 choices absent vs empty", [](auto& l) { l[1].choices = model::Choices{}; }, false},
        {"equal-7 multiSelect", [](auto& l) { l[0].choices->questions[0].multi_select = true; }, false},
        {"equal-8 host canvas", [](auto& l) { l[0].host->canvas = "cv"; }, false},
        {"equal-9 tmux socket", [](auto& l) { l[0].tmux->socket.reset(); }, false},
        {"equal-10 route", [](auto& l) { l[0].route = Route{Route::Terminal{"/dev/pts/3"}}; }, false},
        {"equal-11 stateSince absent vs 0", [](auto& l) { l[1].state_since = 0; }, false},
        {"equal-12 canReply", [](auto& l) { l[1].can_reply = true; }, false},
        {"equal-13 unwritten program name", [](auto& l) { l[0].program_name = "node"; }, false},
        {"equal-14 unwritten console tty", [](auto& l) { l[1].console_tty = ""; }, false},
        {"equal-15 unwritten transcript path", [](auto& l) { l[0].transcript_path = "/tmp/other.jsonl"; },
         false},
        {"equal-16 path with a doubled separator is the same path",
         [](auto& l) { l[0].transcript_path = "/home/ana/.claude//projects/shop/5e1f.jsonl"; }, true},
        {"equal-17 state", [](auto& l) { l[1].state = model::AgentState::Idle; }, false},
        {"equal-18 one list longer", [](auto& l) { l.push_back(bare_agent()); }, false},
    };
    const std::vector<Agent> a = {full_agent(), bare_agent()};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row starts from a fresh copy of the base list, so one row's edit never reaches the
        // next.
        std::vector<Agent> b = a;
        row.change(b);
        // Both argument orders are checked, so every row also requires agents_equal to be
        // symmetric.
        EXPECT_EQ(model::agents_equal(a, b), row.equal);
        EXPECT_EQ(model::agents_equal(b, a), row.equal);
    }
    // Two empty lists compare equal.
    EXPECT_TRUE(model::agents_equal({}, {}));
}

// last is the list of the previous snapshot and scanned is the new scan. since is the time since
// that snapshot was sent, and nullopt means none has been sent.
struct DueRow {
    const char* name;
    std::vector<Agent> last;
    std::vector<Agent> scanned;
    std::optional<std::chrono::steady_clock::duration> since;
    bool due;
};

TEST(Snapshot, Due) {
    const std::vector<Agent> two = {full_agent(), bare_agent()};
    const std::vector<Agent> swapped = {bare_agent(), full_agent()};
    Agent changed = bare_agent();
    changed.state = model::AgentState::Working;
    // Due when the lists differ (order included), when 10 s or more have passed even with equal
    // lists (9999 ms is not enough, exactly 10 s is), or when none has been sent, even for two
    // empty lists. Equal empty lists after 5 s are not due.
    const DueRow rows[] = {
        {"due-1 equal, just sent", two, two, 0ms, false},
        {"due-2 equal, 9.999 s", two, two, 9999ms, false},
        {"due-3 equal, 10 s", two, two, 10s, true},
        {"due-4 equal, 1 min", two, two, 60s, true},
        {"due-5 none sent yet", {}, {}, std::nullopt, true},
        {"due-6 other order", two, swapped, 1s, true},
        {"due-7 one more agent", two, {full_agent(), bare_agent(), changed}, 0ms, true},
        {"due-8 one agent gone", two, {full_agent()}, 0ms, true},
        {"due-9 one state changed", two, {full_agent(), changed}, 0ms, true},
        {"due-10 both empty", {}, {}, 5s, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(model::snapshot_due(row.last, row.scanned, row.since), row.due);
    }
}

}  // namespace
