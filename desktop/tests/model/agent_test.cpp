// The agent record: reading (live and text), the snapshot loader that drops
// bad entries, the predicates over one agent and the answer writer.
#include "model/agents/agent.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/json/reader.h"
#include "common/json/writer.h"
#include "model/agents/answer.h"
#include "model/support.h"

namespace {

using model::Agent;
using model_test::dump;

// Builds the expected agent by applying a row's fill to a default one. A null fill, as error rows
// pass, gives the default.
Agent agent_with(void (*fill)(Agent&)) {
    Agent a;
    if (fill) fill(a);
    return a;
}

// A row uses either want or error. Rows with an error pattern pass nullptr for want and are never
// compared with an agent.
struct ReadRow {
    const char* name;
    const char* json;
    void (*want)(Agent&);  // fills the expected agent from the default one
    const char* error;     // pattern; nullptr when the read succeeds
};

// For rows whose keys are all ignored, null or unrecognised, so the read must equal a default
// Agent.
constexpr auto kDefault = [](Agent&) {};

// An agent the way the engine writes one, with every key.
constexpr const char* kFullAgent = R"({
  "id": "a1", "kind": "claude", "handle": "web", "pid": 4242, "startTime": 1700000000,
  "tty": "pts/3", "cwd": "/home/me/web", "project": "web", "title": "Fix the build",
  "sessionId": "5b1c", "state": "needs_input", "stateSince": 1700000000123.5,
  "lastMessage": "Done.", "question": "Run tests?", "questionKind": "permission",
  "questionDetail": "npm test", "promptId": "p7",
  "choices": {"questions": [], "always": "Always allow this folder"},
  "busId": "b9", "sessionMatch": "exact", "source": "hook", "live": true,
  "host": {"app": "kitty", "pid": 100, "bundlePath": "/usr/bin/kitty", "canvas": 1, "node": "n"},
  "tmux": {"socket": "/tmp/tmux-1000/default", "target": "work:1.0", "paneId": "%3"},
  "canReply": true, "route": {"via": "tmux", "session": null, "pane": "%3"},
  "stateSource": "hook"
})";

// Matches kFullAgent except for what the reader drops: startTime, the host's canvas and node, and
// the route's pane. The null route session and the empty question list stay at their defaults.
void fill_full(Agent& a) {
    a.id = "a1";
    a.kind = "claude";
    a.handle = "web";
    a.pid = 4242;
    a.tty = "pts/3";
    a.cwd = "/home/me/web";
    a.project = "web";
    a.title = "Fix the build";
    a.session_id = "5b1c";
    a.state = model::AgentState::NeedsInput;
    a.state_since = 1700000000123.5;
    a.last_message = "Done.";
    a.question = "Run tests?";
    a.question_kind = "permission";
    a.question_detail = "npm test";
    a.prompt_id = "p7";
    a.choices = model::Choices{};
    a.choices->always = "Always allow this folder";
    a.bus_id = "b9";
    a.session_match = "exact";
    a.source = "hook";
    a.live = true;
    a.host = model::HostApp{};
    a.host->app = "kitty";
    a.host->pid = 100;
    a.host->bundle_path = "/usr/bin/kitty";
    a.tmux = model::TmuxPane{};
    a.tmux->socket = "/tmp/tmux-1000/default";
    a.tmux->target = "work:1.0";
    a.tmux->pane_id = "%3";
    a.can_reply = true;
    a.route = model::Route{};
    a.route->via = "tmux";
    a.state_source = "hook";
}

TEST(Agent, ReadsFromValue) {
    // Rows agent-1.x must read, and rows agent-2.x must fail with the given message. In array
    // form, fields are taken by position, so the 27 elements of agent-2.1 are one more than the 26
    // keys listed in FieldPositions.
    static const ReadRow rows[] = {
        {"agent-1.1", "{}", kDefault, nullptr},
        {"agent-1.2", kFullAgent, fill_full, nullptr},
        {"agent-1.3", R"({"id": "a", "startTime": 5, "extra": {"x": {"y": [1]}}})",
         [](Agent& a) { a.id = "a"; }, nullptr},
        {"agent-1.4", R"(["a", "claude"])",
         [](Agent& a) {
             // In array form, element 0 is id and element 1 is kind, the order FieldPositions
             // checks.
             a.id = "a";
             a.kind = "claude";
         },
         nullptr},
        {"agent-1.5", "[]", kDefault, nullptr},
        {"agent-1.6", R"({"id": "first", "id": "second"})", [](Agent& a) { a.id = "second"; }, nullptr},
        {"agent-1.7", R"({"pid": -7})", [](Agent& a) { a.pid = -7; }, nullptr},
        {"agent-1.8", R"({"stateSince": 5})", [](Agent& a) { a.state_since = 5.0; }, nullptr},
        {"agent-1.9", R"({"stateSince": null, "cwd": null, "tty": null, "live": null, "host": null})",
         kDefault, nullptr},
        {"agent-1.10", R"({"state": "busy"})", kDefault, nullptr},
        {"agent-1.11", R"({"state": "Working"})", kDefault, nullptr},
        {"agent-1.12", R"({"state": {"idle": null}})", [](Agent& a) { a.state = model::AgentState::Idle; },
         nullptr},
        {"agent-1.13",
         R"({"questionKind": "riddle", "sessionMatch": "maybe", "source": "x", "stateSource": "y"})",
         [](Agent& a) {
             // Free-text fields keep any value. State is different: an unrecognised or wrongly
             // cased name falls back to the default, as in rows 1.10 and 1.11.
             a.question_kind = "riddle";
             a.session_match = "maybe";
             a.source = "x";
             a.state_source = "y";
         },
         nullptr},
        {"agent-1.14", R"({"route": {"via": "pty", "session": "s1", "pid": 4, "extra": [1]}})",
         [](Agent& a) {
             // Only via and session are kept; the route's pid and extra keys are dropped without
             // error.
             a.route = model::Route{};
             a.route->via = "pty";
             a.route->session = "s1";
         },
         nullptr},
        {"agent-1.15", R"({"host": ["app", 3]})",
         [](Agent& a) {
             // Nested records also read from arrays by position: app first, then pid.
             a.host = model::HostApp{};
             a.host->app = "app";
             a.host->pid = 3;
         },
         nullptr},
        {"agent-1.16", R"({"choices": null})", kDefault, nullptr},
        {"agent-1.17", R"({"choices": {}})", [](Agent& a) { a.choices = model::Choices{}; }, nullptr},
        {"agent-2.1",
         R"(["", "", "", 0, null, null, null, null, null, "unknown", null, null, null, null, null, null, null,)"
         R"( null, null, null, null, null, null, false, null, "", 0])",
         nullptr, "invalid length 27, expected fewer elements in array"},
        {"agent-2.2", R"({"pid": 9223372036854775808})", nullptr,
         "invalid value: integer `9223372036854775808`, expected *"},
        {"agent-2.3", R"({"pid": 1.0})", nullptr, "invalid type: floating point `*`, expected *"},
        {"agent-2.4", R"({"pid": "12"})", nullptr, R"(invalid type: string "12", expected *)"},
        {"agent-2.5", R"({"pid": null})", nullptr, "invalid type: null, expected *"},
        {"agent-2.6", R"({"cwd": 5})", nullptr, "invalid type: integer `5`, expected a string"},
        {"agent-2.7", R"({"id": null})", nullptr, "invalid type: null, expected a string"},
        {"agent-2.8", R"({"state": {"idle": 1}})", nullptr, "invalid type: integer `1`, expected unit"},
        {"agent-2.9", R"({"state": {}})", nullptr, "invalid value: map, expected map with a single key"},
        {"agent-2.10", R"({"state": null})", nullptr, "invalid type: null, expected string or map"},
        {"agent-2.11", R"({"state": 2})", nullptr, "invalid type: integer `2`, expected string or map"},
        {"agent-2.12", R"({"canReply": null})", nullptr, "invalid type: null, expected a boolean"},
        {"agent-2.13", R"({"canReply": "yes"})", nullptr,
         R"(invalid type: string "yes", expected a boolean)"},
        {"agent-2.14", R"({"host": {"app": "x", "bundlePath": null}})", nullptr,
         "invalid type: null, expected a string"},
        {"agent-2.15", R"({"tmux": {"target": 1}})", nullptr, "invalid type: integer `1`, expected a string"},
        {"agent-2.16", R"({"route": "pty"})", nullptr,
         R"(invalid type: string "pty", expected struct Route)"},
        {"agent-2.17", R"({"choices": {"questions": null}})", nullptr,
         "invalid type: null, expected a sequence"},
        {"agent-2.18", "null", nullptr, "invalid type: null, expected struct Agent"},
        {"agent-2.19", R"("a")", nullptr, R"(invalid type: string "a", expected struct Agent)"},
        // Several bad values: the key that sorts first is reported.
        {"agent-2.20", R"({"pid": "x", "cwd": 5})", nullptr, "invalid type: integer `5`, expected a string"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Every row is valid JSON, so any failure below comes from the agent reader, not the
        // parser.
        auto v = pv::json::parse(row.json);
        ASSERT_TRUE(v.ok()) << v.error().message;
        // Reading from a parsed value lets a repeated key through, with the last one winning
        // (agent-1.6). The text reader tested further down rejects it.
        auto a = Agent::deserialize_value(*v);
        if (!row.error) {
            ASSERT_TRUE(a.ok()) << a.error().message;
            // Agents are compared through their dumps, so a mismatch prints both as text.
            EXPECT_EQ(dump(*a), dump(agent_with(row.want)));
        } else {
            // If the read wrongly succeeded, the dump shows what it produced.
            ASSERT_FALSE(a.ok()) << dump(*a);
            EXPECT_PRED2(model_test::error_matches, a.error().message, row.error);
        }
    }
}

// Each key's index is its position in the array form. startTime is accepted in objects (agent-1.3)
// yet has no position, and the lookup is case-sensitive.
TEST(Agent, FieldPositions) {
    static const char* const kKeys[] = {
        "id",           "kind",         "handle",         "pid",      "tty",        "cwd",
        "project",      "title",        "sessionId",      "state",    "stateSince", "lastMessage",
        "question",     "questionKind", "questionDetail", "promptId", "choices",    "busId",
        "sessionMatch", "source",       "live",           "host",     "tmux",       "canReply",
        "route",        "stateSource",
    };
    for (std::size_t i = 0; i < std::size(kKeys); ++i)
        EXPECT_EQ(Agent::field_from_str(kKeys[i]), i) << kKeys[i];
    EXPECT_EQ(Agent::field_from_str("startTime"), std::nullopt);
    EXPECT_EQ(Agent::field_from_str("ID"), std::nullopt);
    // These names appear in type errors, as in agent-2.16 and agent-2.18.
    EXPECT_EQ(Agent::expecting(), "struct Agent");
    EXPECT_EQ(model::HostApp::expecting(), "struct HostApp");
    EXPECT_EQ(model::TmuxPane::expecting(), "struct TmuxPane");
    EXPECT_EQ(model::Route::expecting(), "struct Route");
}

// A snapshot keeps the agents that read, in order, and drops the rest.
TEST(Agent, CollectValidKeepsTheGoodAgents) {
    struct Row {
        const char* name;
        const char* snapshot;
        const char* ids;  // the ids kept, each in brackets
    };
    // collect-1.1 drops the number and agent b, whose canReply is not a boolean. collect-1.3 keeps
    // an unknown state name as Unknown but drops an integer state. collect-1.4 keeps one agent,
    // the empty array read as a default agent with an empty id, and drops the element with a null
    // question.
    static const Row rows[] = {
        {"collect-1.1",
         R"({"type": "snapshot", "agents": [{"id": "a"}, 5, {"id": "b", "canReply": "yes"}, {"id": "c"}]})",
         "[a][c]"},
        {"collect-1.2",
         R"({"agents": [{"id": "h1", "host": null}, {"id": "h2", "host": {"bundlePath": null}}, ["h3"]]})",
         "[h1][h3]"},
        {"collect-1.3", R"({"agents": [{"id": "s", "state": "blocked"}, {"id": "t", "state": 1}]})", "[s]"},
        {"collect-1.4", R"({"agents": [null, "x", [], {"choices": {"questions": [{"question": null}]}}]})",
         "[]"},
        {"collect-1.5", R"({"agents": []})", ""},
        {"collect-1.6", R"({"type": "snapshot"})", ""},
        {"collect-1.7", R"({"agents": {"id": "a"}})", ""},
        {"collect-1.8", R"({"agents": null})", ""},
    };
    // A missing, null or non-array agents value gives an empty list rather than an error.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto v = pv::json::parse(row.snapshot);
        ASSERT_TRUE(v.ok());
        auto agents = Agent::collect_valid(v->find_last("agents"));
        std::string ids;
        // Each kept id is bracketed, so an agent with an empty id still shows up as [].
        for (const auto& a : agents) ids += "[" + a.id + "]";
        EXPECT_EQ(ids, row.ids);
    }
    // The loader leaves the event alone.
    auto v = pv::json::parse(R"({"agents": [{"id": "a", "state": "blocked"}]})");
    ASSERT_TRUE(v.ok());
    // The kept agent's state reads as Unknown, while the source JSON still says blocked.
    auto agents = Agent::collect_valid(v->find("agents"));
    ASSERT_EQ(agents.size(), 1u);
    EXPECT_EQ(agents[0].state, model::AgentState::Unknown);
    EXPECT_EQ(v->find("agents")->items()[0].find("state")->as_string(), "blocked");
}

TEST(Agent, ReadsFromText) {
    // The text reader rejects a repeated key and reports where it is, unlike reading from a parsed
    // value in agent-1.6.
    auto dup = Agent::deserialize(R"({"id": "a", "id": "b"})");
    ASSERT_FALSE(dup.ok());
    EXPECT_EQ(dup.error().message, "duplicate field `id` at line 1 column 16");

    // A list may mix the object form and the array form, on separate lines.
    auto list = Agent::visit_seq("[{\"id\": \"a\"},\n [\"b\", \"codex\"]]");
    ASSERT_TRUE(list.ok()) << list.error().message;
    ASSERT_EQ(list->size(), 2u);
    EXPECT_EQ((*list)[1].kind, "codex");

    // The text path has no skipping loader: one bad element fails the list.
    auto bad = Agent::visit_seq("[{\"id\": \"a\"},\n {\"pid\": \"x\"}]");
    ASSERT_FALSE(bad.ok());
    EXPECT_PRED2(model_test::error_matches, bad.error().message,
                 R"(invalid type: string "x", expected * at line 2 column 12)");

    // The option readers map null, even after leading whitespace, to an empty value, and map an
    // object to a filled one.
    auto host = model::HostApp::deserialize_option(" null");
    ASSERT_TRUE(host.ok());
    EXPECT_FALSE(host->has_value());
    auto pane = model::TmuxPane::deserialize_option(R"({"target": "w:0.1"})");
    ASSERT_TRUE(pane.ok());
    ASSERT_TRUE(pane->has_value());
    EXPECT_EQ((*pane)->target, "w:0.1");
}

// ---------------------------------------------------------------------------
// Predicates

Agent with_tmux(const char* target) {
    // Builds an agent with only the tmux target set, for the session-matching cases below.
    Agent a;
    a.tmux = model::TmuxPane{};
    a.tmux->target = target;
    return a;
}

Agent with_route(const char* via, const char* session) {
    // Builds an agent with only the route set; a null session leaves the route's session at its
    // default.
    Agent a;
    a.route = model::Route{};
    a.route->via = via;
    if (session) a.route->session = session;
    return a;
}

// A tmux target matches when the text before ':' equals the session exactly, and a target with no
// ':' never matches. A route matches by session only when via is pty, so a tmux route's session is
// ignored (match-2.4). A default agent matches nothing, not even an empty session.
TEST(Agent, MatchesSession) {
    struct Row {
        const char* name;
        Agent agent;
        const char* session;
        bool want;
    };
    const Row rows[] = {
        {"match-1.1", with_tmux("work:1.0"), "work", true},
        {"match-1.2", with_tmux("work:1.0"), "wor", false},
        {"match-1.3", with_tmux("workbench:1.0"), "work", false},
        {"match-1.4", with_tmux("work"), "work", false},
        {"match-1.5", with_tmux("Work:1.0"), "work", false},
        {"match-2.1", with_route("pty", "s1"), "s1", true},
        {"match-2.2", with_route("pty", "s1"), "S1", false},
        {"match-2.3", with_route("pty", nullptr), "s1", false},
        {"match-2.4", with_route("tmux", "s1"), "s1", false},
        {"match-2.5", with_route("tmux", nullptr), "work", false},
        {"match-2.6", Agent{}, "", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.agent.matches_session(row.session), row.want);
    }
}

Agent asking(const char* kind, int questions, const char* via, bool prompt = true,
             model::AgentState state = model::AgentState::NeedsInput) {
    // A question count below zero leaves choices unset. Zero or more sets choices with that many
    // empty questions.
    Agent a;
    a.state = state;
    if (kind) a.question_kind = kind;
    if (questions >= 0) {
        a.choices = model::Choices{};
        a.choices->questions.resize(static_cast<std::size_t>(questions));
    }
    if (prompt) a.prompt_id = "p1";
    if (via) {
        a.route = model::Route{};
        a.route->via = via;
    }
    return a;
}

// An agent can answer when it needs input and has a prompt id. It must also ask a plan or
// permission question, or a choice with at least one question. Finally, it must be reached through
// one of the five via values in the answer-1 rows. All names are compared case-sensitively.
TEST(Agent, CanAnswerQuestion) {
    struct Row {
        const char* name;
        Agent agent;
        bool want;
    };
    const Row rows[] = {
        {"answer-1.1", asking("plan", -1, "pty"), true},
        {"answer-1.2", asking("permission", -1, "tmux"), true},
        {"answer-1.3", asking("choice", 1, "cmux"), true},
        {"answer-1.4", asking("permission", -1, "iterm"), true},
        {"answer-1.5", asking("plan", -1, "console"), true},
        {"answer-2.1", asking("choice", -1, "cmux"), false},
        {"answer-2.2", asking("choice", 0, "cmux"), false},
        {"answer-2.3", asking("other", 1, "pty"), false},
        {"answer-2.4", asking(nullptr, -1, "pty"), false},
        {"answer-2.5", asking("Plan", -1, "pty"), false},
        {"answer-3.1", asking("permission", -1, "terminal"), false},
        {"answer-3.2", asking("permission", -1, "vesmark"), false},
        {"answer-3.3", asking("permission", -1, "none"), false},
        {"answer-3.4", asking("permission", -1, nullptr), false},
        {"answer-3.5", asking("permission", -1, "PTY"), false},
        {"answer-4.1", asking("permission", -1, "pty", false), false},
        {"answer-4.2", asking("permission", -1, "pty", true, model::AgentState::Waiting), false},
        {"answer-4.3", asking("permission", -1, "pty", true, model::AgentState::Unknown), false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.agent.can_answer_question(), row.want);
    }
}

// A cwd under home has that prefix replaced by ~. An empty home leaves the path unchanged, and no
// cwd gives none. Backslash paths work the same way.
TEST(Agent, ShortCwd) {
    struct Row {
        const char* name;
        const char* cwd;  // nullptr: none
        const char* home;
        const char* want;  // nullptr: none
    };
    static const Row rows[] = {
        {"cwd-1.1", "/home/me/web", "/home/me", "~/web"},
        {"cwd-1.2", "/home/me", "/home/me", "~"},
        {"cwd-1.3", "/home/me/web", "", "/home/me/web"},
        {"cwd-1.4", "/srv/web", "/home/me", "/srv/web"},
        // A plain byte comparison: no separator is required after the home folder.
        {"cwd-1.5", "/home/merlin", "/home/me", "~rlin"},
        {"cwd-1.6", "C:\\Users\\me\\web", "C:\\Users\\me", "~\\web"},
        {"cwd-2.1", nullptr, "/home/me", nullptr},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Agent a;
        if (row.cwd) a.cwd = row.cwd;
        auto got = a.short_cwd(row.home);
        EXPECT_EQ(got.has_value(), row.want != nullptr);
        if (got && row.want) {
            EXPECT_EQ(*got, row.want);
        }
    }
}

// agent_by_id returns the first agent with an equal id, so the second b at index 2 is never found.
// The match is case-sensitive, and an empty list gives null.
TEST(Agent, AgentById) {
    std::vector<Agent> agents(3);
    agents[0].id = "a";
    agents[1].id = "b";
    agents[2].id = "b";
    agents[2].handle = "second";
    EXPECT_EQ(model::agent_by_id(agents, "b"), &agents[1]);
    EXPECT_EQ(model::agent_by_id(agents, "a"), &agents[0]);
    EXPECT_EQ(model::agent_by_id(agents, "B"), nullptr);
    EXPECT_EQ(model::agent_by_id({}, "a"), nullptr);
}

// picks appears only for the Picks kind, and it appears even when empty. The largest 64-bit value
// is written as an exact integer.
TEST(AgentAnswer, ToValue) {
    using Kind = model::AgentAnswer::Kind;
    struct Row {
        const char* name;
        model::AgentAnswer answer;
        const char* want;
    };
    const Row rows[] = {
        {"to-value-1.1", {Kind::Yes, {}}, R"({"kind":"yes"})"},
        {"to-value-1.2", {Kind::Always, {}}, R"({"kind":"always"})"},
        {"to-value-1.3", {Kind::No, {}}, R"({"kind":"no"})"},
        {"to-value-2.1", {Kind::Picks, {{1}, {}}}, R"({"kind":"picks","picks":[[1],[]]})"},
        {"to-value-2.2", {Kind::Picks, {{2, 0, 5}}}, R"({"kind":"picks","picks":[[2,0,5]]})"},
        {"to-value-2.3", {Kind::Picks, {}}, R"({"kind":"picks","picks":[]})"},
        {"to-value-2.4",
         {Kind::Picks, {{18446744073709551615u}}},
         R"({"kind":"picks","picks":[[18446744073709551615]]})"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(pv::json::compact(row.answer.to_value()), row.want);
    }
}

}  // namespace
