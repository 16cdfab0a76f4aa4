// Ask task links: reading, the status line against the watched agents, the
// diagnostic report of Ask tasks, the agent of the newest task, and the
// context sentences handed to an agent.
#include "model/ask/task_link.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/json/reader.h"
#include "model/app_context.h"
#include "model/ask/tasks.h"
#include "model/support.h"

namespace {

using model::Agent;
using model::AgentState;
using model::TaskLink;
using model_test::check_fill;
using model_test::FillRow;

// Builds an agent with only an id and a state. When pty_session is given, the agent also gets a
// "pty" route carrying that session, which lets a link's session find it: status-1.12 reaches i1
// through "sess-i". Agents built without a session cannot be found that way.
Agent agent(const char* id, AgentState state, const char* pty_session = nullptr) {
    Agent a;
    a.id = id;
    a.state = state;
    if (pty_session) a.route = model::Route{{}, "pty", pty_session};
    return a;
}

TEST(TaskLink, ReadsFromValue) {
    // Each row is read through check_fill against a default TaskLink. A key missing from the JSON
    // keeps its default, so each want lambda names only the fields that change. An error row has
    // no lambda, and its message is compared with the expected text.
    static const FillRow<TaskLink> rows[] = {
        {"link-1.1", "{}", [](TaskLink&) {}, nullptr},
        {"link-1.2",
         R"({"kind": "codex", "sent": true, "send_key": "k", "agent_id": "a1", "unseen_logged": true})",
         [](TaskLink& l) {
             // The JSON also sets unseen_logged, yet the expected record leaves it false. Since
             // dump() prints that flag, this row shows that reading does not take it from the
             // input.
             l.kind = "codex";
             l.sent = true;
             l.send_key = "k";
             l.agent_id = "a1";
         },
         nullptr},
        {"link-1.3", R"({"transcript": [{"text": "hi"}, ["user", "go", "t"]], "session": null})",
         [](TaskLink& l) {
             // An object entry fills fields by name, so {"text": "hi"} keeps the default Agent
             // role and no last value. An array entry fills by position: role, text, then the
             // optional last value. A null session reads as absent.
             l.transcript = {model::ChatMessage{{}, model::Role::Agent, "hi", std::nullopt},
                             model::ChatMessage{{}, model::Role::User, "go", "t"}};
         },
         nullptr},
        {"link-1.4", R"(["claude", "/p", "fix it", "s1"])",
         [](TaskLink& l) {
             // A top-level array also fills fields by position, here the first four in order:
             // kind, folder, prompt and session.
             l.kind = "claude";
             l.folder = "/p";
             l.prompt = "fix it";
             l.session = "s1";
         },
         nullptr},
        {"link-2.1", R"({"kind": null})", nullptr, "invalid type: null, expected a string"},
        {"link-2.2", R"({"in_terminal": "true"})", nullptr,
         R"(invalid type: string "true", expected a boolean)"},
        {"link-2.3", R"({"transcript": [{"text": 1}]})", nullptr,
         "invalid type: integer `1`, expected a string"},
        {"link-2.4", R"({"images": "a.png"})", nullptr,
         R"(invalid type: string "a.png", expected a sequence)"},
        {"link-2.5", R"({"started_at": 17})", nullptr, "invalid type: integer `17`, expected a string"},
    };
    for (const auto& row : rows) check_fill(row);

    // Reading from raw text reports a repeated key with its position. Column 35 is the closing
    // quote of the second "sent", counting the opening brace as column 1.
    auto text = TaskLink::deserialize_option(R"({"kind": "a", "sent": false, "sent": true})");
    ASSERT_FALSE(text.ok());
    EXPECT_EQ(text.error().message, "duplicate field `sent` at line 1 column 35");

    // The in-memory flag takes part in equality.
    TaskLink a, b;
    // Reading leaves unseen_logged alone (link-1.2), yet setting it is enough to make two
    // otherwise default links unequal, and clearing it restores equality.
    b.unseen_logged = true;
    EXPECT_FALSE(a == b);
    b.unseen_logged = false;
    EXPECT_TRUE(a == b);
}

// The rows fix an order of precedence. An error wins over everything. An agent_id that names a
// watched agent gives "agent <state>" even with sign_in set. sign_in wins over a session match. An
// agent_id that names no watched agent gives "closed", or the terminal text when in_terminal is
// set. Without an agent_id, a matching session gives that agent's state.
TEST(TaskLink, StatusText) {
    const std::vector<Agent> agents = {agent("w1", AgentState::Working, "sess-w"),
                                       agent("i1", AgentState::Waiting, "sess-i"),
                                       agent("n1", AgentState::NeedsInput)};
    // setup edits a default-constructed link into the case under test; text is the exact line
    // expected back.
    struct Row {
        const char* name;
        void (*setup)(TaskLink&);
        const char* text;
    };
    // With no id, session or terminal flag, any transcript entry makes a link read as "closed"
    // (status-1.9). A session that matches no agent is treated like no session at all
    // (status-1.11).
    static const Row rows[] = {
        {"status-1.1", [](TaskLink& l) { l.error = "boom"; }, "couldn't start it: boom"},
        {"status-1.2",
         [](TaskLink& l) {
             // An error alongside a known agent and sign_in still yields only the error text.
             l.error = "boom";
             l.agent_id = "w1";
             l.sign_in = true;
         },
         "couldn't start it: boom"},
        {"status-1.3",
         [](TaskLink& l) {
             // A watched agent found by id beats sign_in.
             l.sign_in = true;
             l.agent_id = "w1";
         },
         "agent Working"},
        {"status-1.4",
         [](TaskLink& l) {
             // sess-i does match agent i1, yet sign_in wins over that session match.
             l.sign_in = true;
             l.session = "sess-i";
         },
         "needs sign-in in a terminal window"},
        {"status-1.5", [](TaskLink& l) { l.sign_in = true; }, "needs sign-in in a terminal window"},
        {"status-1.6", [](TaskLink& l) { l.agent_id = "gone"; }, "closed"},
        {"status-1.7",
         [](TaskLink& l) {
             // An id that matches no agent gives the terminal text when in_terminal is set, and
             // "closed" otherwise (status-1.6).
             l.agent_id = "gone";
             l.in_terminal = true;
         },
         "running in a terminal window"},
        {"status-1.8", [](TaskLink&) {}, "Getting started (no agent seen yet)"},
        {"status-1.9", [](TaskLink& l) { l.transcript.emplace_back(); }, "closed"},
        {"status-1.10", [](TaskLink& l) { l.in_terminal = true; }, "running in a terminal window"},
        {"status-1.11", [](TaskLink& l) { l.session = "sess-none"; }, "Getting started (no agent seen yet)"},
        {"status-1.12", [](TaskLink& l) { l.session = "sess-i"; }, "agent Waiting"},
        {"status-1.13", [](TaskLink& l) { l.agent_id = "n1"; }, "agent NeedsInput"},
        // An agent id is never second-guessed by the session.
        {"status-1.14",
         [](TaskLink& l) {
             // sess-w would resolve to w1 as Working, but the unresolved id decides first.
             l.agent_id = "gone";
             l.session = "sess-w";
         },
         "closed"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        TaskLink l;
        row.setup(l);
        EXPECT_EQ(l.status_text(agents), row.text);
    }
}

// Builds a turn carrying a task link of the given kind. An empty started_at makes the link
// undated, and sent marks a link whose prompt was already sent, which the report leaves out.
model::AssistantTurn turn_with(std::uint64_t id, const char* kind, std::optional<std::string> started_at,
                               bool sent = false) {
    model::AssistantTurn t;
    t.id = id;
    t.question = "q";
    t.task = TaskLink{};
    t.task->kind = kind;
    t.task->started_at = std::move(started_at);
    t.task->sent = sent;
    return t;
}

TEST(AskTasks, Report) {
    // Nothing, or only sent prompts: "none".
    EXPECT_EQ(model::ask_tasks_report({}, {}, {}), "none");
    // A sent link is skipped, so a list of only sent links reports "none", just like an empty one.
    std::vector<model::AssistantTurn> sent = {turn_with(1, "claude", "2025-01-01T00:00:00Z", true)};
    EXPECT_EQ(model::ask_tasks_report(sent, {}, {}), "none");

    // Each line gives the kind, the start text, the session ("none" when absent), and the link's
    // status_text against the given agents.
    auto first = turn_with(1, "claude", "2025-03-01T10:00:00.5Z");
    EXPECT_EQ(
        model::ask_tasks_report(std::vector{first}, {}, {}),
        "- claude, started 2025-03-01T10:00:00.5Z, session none, shows: Getting started (no agent seen yet)");

    // Seven links: the five newest, undated ones after the dated; the turn
    // that is both current and saved counts once.
    std::vector<model::AssistantTurn> current = {turn_with(1, "a", "2025-01-03T00:00:00Z"),
                                                 turn_with(2, "b", std::nullopt),
                                                 turn_with(3, "c", "2025-01-01T00:00:00Z")};
    // An agent id and seen_at add "agent w1, seen ..." after the session, and the status comes
    // from w1's state, here Idle.
    current[0].task->session = "sess-w";
    current[0].task->agent_id = "w1";
    current[0].task->seen_at = "2025-01-03T00:00:05.25Z";
    model::Conversation saved;
    // Turn id 1 is here and in current. The current copy wins, which is why "a" appears with its
    // own start and "a-again" never shows.
    saved.turns = {turn_with(1, "a-again", "2025-12-31T00:00:00Z"),
                   turn_with(4, "d", "2025-01-05T00:00:00Z"),
                   turn_with(5, "e", std::nullopt),
                   turn_with(6, "f", "2025-01-02T00:00:00Z"),
                   turn_with(7, "g", "2025-01-04T00:00:00Z"),
                   turn_with(8, "h", "2025-01-04T00:00:00Z", true)};
    const std::vector<Agent> agents = {agent("w1", AgentState::Idle)};
    // Worked count: eight distinct links minus the sent h leave seven. Sorted newest first, the
    // dated ones are d, g, a, f and c, and the cap of five then drops the undated b and e.
    EXPECT_EQ(model::ask_tasks_report(current, std::vector{saved}, agents),
              "- d, started 2025-01-05T00:00:00Z, session none, shows: Getting started (no agent seen yet)\n"
              "- g, started 2025-01-04T00:00:00Z, session none, shows: Getting started (no agent seen yet)\n"
              "- a, started 2025-01-03T00:00:00Z, session sess-w, agent w1, seen 2025-01-03T00:00:05.25Z, "
              "shows: agent Idle\n"
              "- f, started 2025-01-02T00:00:00Z, session none, shows: Getting started (no agent seen yet)\n"
              "- c, started 2025-01-01T00:00:00Z, session none, shows: Getting started (no agent seen yet)");

    // Undated links come last, in their gathering order.
    std::vector<model::AssistantTurn> undated = {turn_with(1, "x", std::nullopt), turn_with(2, "y", "?"),
                                                 turn_with(3, "z", std::nullopt)};
    // The link whose start is the text "?" is listed ahead of the two with none, and a missing
    // start also prints as "?".
    EXPECT_EQ(model::ask_tasks_report(undated, {}, {}),
              "- y, started ?, session none, shows: Getting started (no agent seen yet)\n"
              "- x, started ?, session none, shows: Getting started (no agent seen yet)\n"
              "- z, started ?, session none, shows: Getting started (no agent seen yet)");
}

TEST(AskTasks, LastTaskAgent) {
    // Sets an agent's live flag, where nullopt means liveness is unknown.
    auto live = [](Agent a, std::optional<bool> l) {
        a.live = l;
        return a;
    };
    // "any" and "any2" share session s-any, so a session lookup shows which of the two is
    // returned.
    const std::vector<Agent> agents = {live(agent("old", AgentState::Idle), true),
                                       live(agent("dead", AgentState::Idle, "s-dead"), false),
                                       live(agent("any", AgentState::Idle, "s-any"), std::nullopt),
                                       live(agent("any2", AgentState::Idle, "s-any"), true)};
    struct Row {
        const char* name;
        std::vector<std::pair<const char*, const char*>> links;  // agent_id, session per turn (oldest first)
        const char* want;                                        // agent id, or nullptr
    };
    // Only the newest task link decides. In last-1.3 the older link to the live agent does not
    // rescue a newest link to a dead one. A session is matched only when no id is set, and the
    // first agent with that session is returned even with liveness unknown (last-1.5). An
    // unresolved id is not retried by session (last-1.6).
    const Row rows[] = {
        {"last-1.1", {}, nullptr},
        {"last-1.2", {{"old", nullptr}}, "old"},
        {"last-1.3", {{"old", nullptr}, {"dead", nullptr}}, nullptr},
        {"last-1.4", {{"old", nullptr}, {nullptr, "s-dead"}}, nullptr},
        {"last-1.5", {{"old", nullptr}, {nullptr, "s-any"}}, "any"},
        {"last-1.6", {{"old", nullptr}, {"gone", "s-any"}}, nullptr},
        {"last-1.7", {{"old", nullptr}, {nullptr, nullptr}}, nullptr},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<model::AssistantTurn> turns;
        for (auto [id, session] : row.links) {
            // Ids count from 1 and every second link is marked sent, so last-1.5 also shows that a
            // sent link still counts here.
            auto t = turn_with(turns.size() + 1, "claude", std::nullopt, turns.size() % 2 == 1);
            if (id) t.task->agent_id = id;
            if (session) t.task->session = session;
            turns.push_back(t);
        }
        // A later turn without a task is passed over.
        turns.emplace_back();
        const Agent* got = model::last_task_agent(turns, agents);
        if (row.want) {
            ASSERT_NE(got, nullptr);
            EXPECT_EQ(got->id, row.want);
        } else {
            EXPECT_EQ(got, nullptr);
        }
    }
}

// A linked agent is a reply candidate only when it can reply and is not known to be dead. live
// true or unknown both pass; live false or can_reply false fail.
TEST(AskTasks, ReplyCandidate) {
    struct Row {
        const char* name;
        std::optional<bool> live;
        bool can_reply;
        bool want;
    };
    const Row rows[] = {
        {"reply-1.1", true, true, true},           {"reply-1.2", std::nullopt, true, true},
        {"reply-1.3", false, true, false},         {"reply-1.4", true, false, false},
        {"reply-1.5", std::nullopt, false, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Agent a = agent("a1", AgentState::Idle);
        a.live = row.live;
        a.can_reply = row.can_reply;
        const std::vector<Agent> agents = {a};
        auto t = turn_with(1, "claude", std::nullopt);
        t.task->agent_id = "a1";
        const std::vector<model::AssistantTurn> turns = {t};
        const Agent* got = model::reply_candidate(turns, agents);
        EXPECT_EQ(got != nullptr, row.want);
    }
    // With no turns and no agents there is nothing to reply to.
    EXPECT_EQ(model::reply_candidate({}, {}), nullptr);
}

// describe takes the platform choice as an argument, so both the Windows and the Linux sentence
// can be checked on one build.
TEST(AppContext, Describe) {
    struct Row {
        const char* name;
        void (*setup)(model::AppContext&);
        bool windows;
        const char* text;
    };
    // The name is inserted as is, so an empty one leaves a double space. An empty window title
    // adds no sentence, while an empty document still does (describe-1.3). url, selected text, pid
    // and the terminal flag add nothing to the text.
    static const Row rows[] = {
        {"describe-1.1", [](model::AppContext&) {}, false, "I'm working in  on this Linux computer."},
        {"describe-1.2",
         [](model::AppContext& c) {
             c.name = "Notepad";
             c.window = "notes.txt - Notepad";
             c.document = "C:\\Users\\u\\notes.txt";
         },
         true,
         "I'm working in Notepad on this Windows PC. Its front window is \"notes.txt - Notepad\". "
         "The open document is C:\\Users\\u\\notes.txt."},
        {"describe-1.3",
         [](model::AppContext& c) {
             c.name = "gedit";
             c.window = "";
             c.document = "";
             c.url = "https://x";
             c.selected_text = "s";
             c.pid = 4;
             c.is_terminal = true;
         },
         false, "I'm working in gedit on this Linux computer. The open document is ."},
        {"describe-1.4",
         [](model::AppContext& c) {
             c.name = "Firefox";
             // Quotes inside the title are not escaped; the title is wrapped in one more pair as
             // it stands.
             c.window = "He said \"hi\"";
         },
         false, "I'm working in Firefox on this Linux computer. Its front window is \"He said \"hi\"\"."},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        model::AppContext c;
        row.setup(c);
        EXPECT_EQ(c.describe(row.windows), row.text);
    }
    // These rows assume a non-Windows build.
    EXPECT_FALSE(model::kOnWindows);
}

}  // namespace
