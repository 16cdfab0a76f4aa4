// `pyrvane-engine agents` (and no word) and `pyrvane-engine history` through
// the real program, with fake agents started by the test; and the states that
// the `hook` subcommand stores for a fake agent, as `agents` then shows them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/json/reader.h"
#include "common/json/writer.h"
#include "readers/json_lines.h"
#include "support/fake_agents.h"
#include "support/run_process.h"
#include "support/scan_env.h"

namespace {

namespace fs = std::filesystem;
using pv::json::Value;
using testing_support::Ran;

// The record of `pid` in the printed list, or null.
const Value* record_of(const Value& list, pid_t pid) {
    for (const Value& a : list.items()) {
        const Value* p = readers::member(a, "pid");
        if (p && p->is_number() && p->as_u64() == static_cast<std::uint64_t>(pid)) return &a;
    }
    return nullptr;
}

std::string compact(const Value* v) { return v ? pv::json::compact(pv::json::to_ordered(*v)) : "absent"; }

class AgentsCommand : public ::testing::Test {
protected:
    // Runs the program; ScanEnv has pointed its profile and local folder at the test's.
    Ran run(const std::vector<std::string>& words) { return testing_support::run_engine(words); }

    // Runs `agents` and gives the list it printed.
    Value agents() {
        Ran ran = run({"agents"});
        EXPECT_EQ(ran.status, 0);
        EXPECT_EQ(ran.err, "");
        auto list = pv::json::parse(ran.out);
        EXPECT_TRUE(list.ok());
        return list.ok() ? *list : Value::array();
    }

    testing_support::ScanEnv env_;
    testing_support::FakeAgents agents_;
};

TEST_F(AgentsCommand, PrettyArrayWithOrWithoutTheWord) {
    for (const std::vector<std::string>& words :
         {std::vector<std::string>{"agents"}, std::vector<std::string>{}}) {
        SCOPED_TRACE(words.empty() ? "no word" : "agents");
        Ran ran = run(words);
        EXPECT_EQ(ran.status, 0);
        EXPECT_EQ(ran.err, "");
        ASSERT_FALSE(ran.out.empty());
        EXPECT_EQ(ran.out.back(), '\n');
        auto list = pv::json::parse(ran.out);
        ASSERT_TRUE(list.ok());
        ASSERT_TRUE(list->is_array());
        // Other agents of the machine may show up; with none, the list is "[]".
        if (list->items().empty())
            EXPECT_EQ(ran.out, "[]\n");
        else
            EXPECT_EQ(ran.out.substr(0, 6), "[\n  {\n");
    }
}

TEST_F(AgentsCommand, ShowsAFakeAgent) {
    const fs::path folder = env_.folder("proj");
    const pid_t pid = agents_.start({{"claude"}, folder, true});
    ASSERT_GT(pid, 0);
    const Value list = agents();
    const Value* a = record_of(list, pid);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(compact(readers::member(*a, "kind")), "\"claude\"");
    EXPECT_EQ(compact(readers::member(*a, "cwd")), "\"" + folder.string() + "\"");
    EXPECT_EQ(compact(readers::member(*a, "tty")), "\"" + agents_.tty(pid) + "\"");
    EXPECT_EQ(compact(readers::member(*a, "state")), "\"unknown\"");
    EXPECT_EQ(compact(readers::member(*a, "route")), R"({"via":"none"})");
    // Every key is written, in record order.
    ASSERT_EQ(a->members().size(), 27u);
    EXPECT_EQ(a->members().front().key, "id");
    EXPECT_EQ(a->members().back().key, "stateSource");
}

TEST_F(AgentsCommand, HookEventsOfTheAgentShowItsState) {
    const fs::path folder = env_.folder("hooked");
    const pid_t pid = agents_.start({{"claude"}, folder, true});
    ASSERT_GT(pid, 0);
    const std::string session = "7d0c9a1e-2b3f-4c5d-8e9f-0a1b2c3d4e5f";
    const std::string head = R"({"session_id":")" + session + R"(","cwd":")" + folder.string() +
                             R"(","transcript_path":")" + (folder / "missing.jsonl").string() + "\",";

    // The agent runs its hook as Claude Code does: as its child.
    const std::string ask =
        head +
        R"("hook_event_name":"PermissionRequest","tool_name":"AskUserQuestion","tool_input":{"questions":[)"
        R"({"question":"Which DB?","header":"DB","options":[{"label":"Postgres"},{"label":"SQLite"}]}]}})";
    ASSERT_EQ(agents_.run(pid, PV_ENGINE_BIN, {"pyrvane-engine", "hook", "claude"}, ask), 0);
    Value list = agents();
    const Value* a = record_of(list, pid);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(compact(readers::member(*a, "state")), "\"needs_input\"");
    EXPECT_EQ(compact(readers::member(*a, "stateSource")), "\"hook\"");
    EXPECT_EQ(compact(readers::member(*a, "question")), "\"Which DB?\"");
    EXPECT_EQ(compact(readers::member(*a, "questionKind")), "\"choice\"");
    EXPECT_EQ(compact(readers::member(*a, "choices")),
              R"({"questions":[{"question":"Which DB?","header":"DB","multiSelect":false,)"
              R"("options":[{"label":"Postgres"},{"label":"SQLite"}]}]})");
    EXPECT_EQ(compact(readers::member(*a, "sessionId")), "\"" + session + "\"");
    EXPECT_TRUE(readers::member(*a, "promptId")->is_string());
    EXPECT_TRUE(readers::member(*a, "stateSince")->is_number());

    const std::string stop = head + R"("hook_event_name":"Stop","last_assistant_message":"  All done.  "})";
    ASSERT_EQ(agents_.run(pid, PV_ENGINE_BIN, {"pyrvane-engine", "hook", "claude"}, stop), 0);
    list = agents();
    a = record_of(list, pid);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(compact(readers::member(*a, "state")), "\"waiting\"");
    EXPECT_EQ(compact(readers::member(*a, "lastMessage")), "\"All done.\"");
    EXPECT_EQ(compact(readers::member(*a, "question")), "null");
    EXPECT_EQ(compact(readers::member(*a, "choices")), "null");
    EXPECT_EQ(compact(readers::member(*a, "stateSource")), "\"hook\"");
}

TEST_F(AgentsCommand, HistoryOfAnAgent) {
    const std::string session = "0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d";
    const fs::path folder = env_.folder("talk");
    env_.claude_transcript(
        folder.string(), session,
        R"({"type":"user","timestamp":"2026-01-02T03:04:05.678Z","message":{"content":"Fix the cart"}})"
        "\n"
        R"({"type":"assistant","timestamp":"2026-01-02T03:04:09.000Z","message":{"content":[{"type":"text","text":"Fixed."},)"
        R"({"type":"tool_use","id":"t1","name":"Bash","input":{"command":"make test"}}]}})"
        "\n"
        R"({"type":"assistant","message":{"content":"No time."}})"
        "\n");
    const pid_t pid = agents_.start({{"claude", "--session-id", session}, folder, true});
    ASSERT_GT(pid, 0);
    const Value list = agents();
    const Value* a = record_of(list, pid);
    ASSERT_NE(a, nullptr);
    const std::string id(*readers::text_member(*a, "id"));

    Ran ran = run({"history", id});
    EXPECT_EQ(ran.status, 0);
    EXPECT_EQ(ran.err, "");
    EXPECT_EQ(ran.out,
              "[\n"
              "  {\n"
              "    \"role\": \"user\",\n"
              "    \"text\": \"Fix the cart\",\n"
              "    \"at\": \"2026-01-02T03:04:05.678Z\"\n"
              "  },\n"
              "  {\n"
              "    \"role\": \"agent\",\n"
              "    \"text\": \"Fixed.\",\n"
              "    \"at\": \"2026-01-02T03:04:09.000Z\"\n"
              "  },\n"
              "  {\n"
              "    \"role\": \"tool\",\n"
              "    \"text\": \"Bash \u00b7 make test\",\n"
              "    \"at\": \"2026-01-02T03:04:09.000Z\"\n"
              "  },\n"
              "  {\n"
              "    \"role\": \"agent\",\n"
              "    \"text\": \"No time.\"\n"
              "  }\n"
              "]\n");

    ran = run({"history", "claude:1:2"});
    EXPECT_EQ(ran.status, 1);
    EXPECT_EQ(ran.out, "");
    EXPECT_EQ(ran.err, "Error: no agent claude:1:2\n");
    ran = run({"history"});
    EXPECT_EQ(ran.status, 1);
    EXPECT_EQ(ran.err, "Error: no agent \n");
}

}  // namespace
