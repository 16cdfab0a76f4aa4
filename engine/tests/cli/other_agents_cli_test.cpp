// `pyrvane-engine agents` and `history` through the real program for fake pi
// and Gemini CLI agents whose stores the test writes: the state, message and
// match their session files give, and their histories.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/json/reader.h"
#include "common/json/writer.h"
#include "readers/json_lines.h"
#include "readers/pi_session.h"
#include "support/env_var.h"
#include "support/fake_agents.h"
#include "support/run_process.h"
#include "support/scan_env.h"

namespace {

namespace fs = std::filesystem;
using pv::json::Value;
using testing_support::Ran;
using testing_support::ScopedEnv;

// Starts fake pi and Gemini CLI processes in project folders whose session stores the test writes
// under temporary paths named by PI_CODING_AGENT_DIR and GEMINI_CLI_HOME. It then runs `agents`
// and `history` through the engine binary and checks each agent's record. record_of finds an agent
// in the agents JSON array by its pid. field renders one member as compact JSON, or the word
// absent, so expectations compare plain strings. The pi store's folder name is computed from the
// project path; the Gemini store is tied to its project by a .project_root file naming the folder.
const Value* record_of(const Value& list, pid_t pid) {
    for (const Value& a : list.items()) {
        const Value* p = readers::member(a, "pid");
        // Only a numeric pid that matches exactly counts; entries without one are skipped. nullptr
        // means no agent with that pid was listed.
        if (p && p->is_number() && p->as_u64() == static_cast<std::uint64_t>(pid)) return &a;
    }
    return nullptr;
}

std::string field(const Value& agent, const char* key) {
    const Value* v = readers::member(agent, key);
    // Strings keep their quotes, so the pi kind compares as "\"pi\"", and a missing member
    // compares as absent.
    return v ? pv::json::compact(pv::json::to_ordered(*v)) : "absent";
}

TEST(OtherAgentsCommand, PiAndGeminiAgents) {
    testing_support::ScanEnv env;
    testing_support::TempDir stores;
    ScopedEnv pi{"PI_CODING_AGENT_DIR", (stores.path() / "pi").string()};
    ScopedEnv gemini{"GEMINI_CLI_HOME", (stores.path() / "gemini").string()};
    const fs::path pi_folder = env.folder("pi-proj");
    const fs::path gemini_folder = env.folder("gemini-proj");
    // The last pi message is the assistant's, expected as state waiting with lastMessage
    // "Sorted.", and the first user prompt becomes the title.
    stores.write(
        "pi/sessions/" + readers::pi_session_folder_name(pi_folder.string()) + "/s.jsonl",
        R"({"type":"session","id":"pi-7"})"
        "\n"
        R"({"type":"message","timestamp":"2026-01-02T03:04:05.678Z","message":{"role":"user","content":"Sort the list"}})"
        "\n"
        R"({"type":"message","timestamp":"2026-01-02T03:04:09.000Z","message":{"role":"assistant","content":[{"type":"text","text":"Sorted."}]}})"
        "\n");
    stores.write("gemini/.gemini/tmp/gp/.project_root", gemini_folder.string() + "\n");
    // The Gemini session ends on a gemini turn with a tool call, and the agent is expected as
    // working.
    stores.write(
        "gemini/.gemini/tmp/gp/chats/session-1.jsonl",
        R"({"sessionId":"gem-3"})"
        "\n"
        R"({"id":"u","type":"user","content":"Rename it"})"
        "\n"
        R"({"id":"a","type":"gemini","content":"Renaming","toolCalls":[{"name":"replace","args":{"file_path":"a.txt"}}]})"
        "\n");

    testing_support::FakeAgents agents;
    const pid_t pi_pid = agents.start({{"pi"}, pi_folder, true});
    const pid_t gemini_pid = agents.start({{"gemini"}, gemini_folder, true});
    ASSERT_GT(pi_pid, 0);
    ASSERT_GT(gemini_pid, 0);

    Ran ran = testing_support::run_engine({"agents"});
    ASSERT_EQ(ran.status, 0) << ran.err;
    auto list = pv::json::parse(ran.out);
    ASSERT_TRUE(list.ok());
    const Value* p = record_of(*list, pi_pid);
    const Value* g = record_of(*list, gemini_pid);
    ASSERT_NE(p, nullptr);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(field(*p, "kind"), "\"pi\"");
    EXPECT_EQ(field(*p, "state"), "\"waiting\"");
    EXPECT_EQ(field(*p, "lastMessage"), "\"Sorted.\"");
    EXPECT_EQ(field(*p, "title"), "\"Sort the list\"");
    EXPECT_EQ(field(*p, "sessionId"), "\"pi-7\"");
    EXPECT_EQ(field(*p, "sessionMatch"), "\"guessed\"");
    EXPECT_EQ(field(*g, "state"), "\"working\"");
    EXPECT_EQ(field(*g, "sessionId"), "\"gem-3\"");
    EXPECT_EQ(field(*g, "sessionMatch"), "\"guessed\"");

    // history takes the record's id field, not its pid or session id. pi entries carry their
    // timestamps as at.
    Ran history = testing_support::run_engine({"history", std::string(*readers::text_member(*p, "id"))});
    EXPECT_EQ(history.status, 0);
    EXPECT_EQ(history.out,
              "[\n"
              "  {\n"
              "    \"role\": \"user\",\n"
              "    \"text\": \"Sort the list\",\n"
              "    \"at\": \"2026-01-02T03:04:05.678Z\"\n"
              "  },\n"
              "  {\n"
              "    \"role\": \"agent\",\n"
              "    \"text\": \"Sorted.\",\n"
              "    \"at\": \"2026-01-02T03:04:09.000Z\"\n"
              "  }\n"
              "]\n");
    // Gemini lines have no timestamps, so no at keys appear, and the tool call becomes a tool
    // entry written as its name, a middle dot, then file_path.
    history = testing_support::run_engine({"history", std::string(*readers::text_member(*g, "id"))});
    EXPECT_EQ(history.out,
              "[\n"
              "  {\n"
              "    \"role\": \"user\",\n"
              "    \"text\": \"Rename it\"\n"
              "  },\n"
              "  {\n"
              "    \"role\": \"agent\",\n"
              "    \"text\": \"Renaming\"\n"
              "  },\n"
              "  {\n"
              "    \"role\": \"tool\",\n"
              "    \"text\": \"replace \u00b7 a.txt\"\n"
              "  }\n"
              "]\n");
}

}  // namespace
