// An agent's history from what the scanner's last scan found: the reader by
// kind, the agents that have none, the per-agent cache and its limit.
#include "history/agent_history.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>

#include "model/time.h"
#include "platform/support.h"
#include "support/fake_proc_reader.h"
#include "support/scan_env.h"

namespace {

namespace fs = std::filesystem;
using model::Agent;
using model::AgentKind;
using model::ChatMessage;
using model::Role;
using testing_support::FakeProcReader;

using Turns = std::vector<ChatMessage>;
// A start time ten seconds before now, in whole seconds (unix_millis divided by 1000); every fake
// process gets it, so each looks as if it began just before the scan.
const std::uint64_t kStart = platform::unix_millis() / 1000 - 10;

// Builds one JSON line with the given type, timestamp and message content, ending in a newline so
// calls can be concatenated into a JSON-lines file; text is spliced in raw, so it must hold no
// quote or backslash, e.g. line("user", "Fix it", "T1") gives
// {"type":"user","timestamp":"T1","message":{"content":"Fix it"}} and a newline.
std::string line(const char* type, const std::string& text, const char* at) {
    return std::string(R"({"type":")") + type + R"(","timestamp":")" + at + R"(","message":{"content":")" +
           text + "\"}}\n";
}

// Members are built in declaration order, so env_ exists before scanner_ takes a path under its
// home, and reader_ is made before scanner_ receives it; the scanner and the tests share the one
// fake process table.
class AgentHistory : public ::testing::Test {
protected:
    AgentHistory()
        : reader_(std::make_shared<FakeProcReader>()), scanner_(reader_, env_.home() / "no-proc") {}

    // Adds a fake process with parent 0 whose executable is cmd[0] and whose arguments are the
    // rest; cmd must not be empty, or at() throws std::out_of_range.
    void put(std::uint32_t pid, std::vector<std::string> cmd, const char* cwd) {
        auto p = FakeProcReader::simple(pid, 0, cmd.at(0), kStart, {cmd.begin() + 1, cmd.end()});
        // Each process gets a terminal named after its pid, e.g. pid 10 gets "pts/10".
        p.row.tty = "pts/" + std::to_string(pid);
        p.cwd = cwd;
        reader_->put(p);
    }
    // Looks the pid up in the last scan's result and throws when it is absent, so a wrong pid
    // fails the test at once; the reference is only good until agents_ is assigned again.
    const Agent& agent(std::uint32_t pid) {
        for (const Agent& a : agents_)
            if (a.pid == pid) return a;
        throw std::runtime_error("no agent " + std::to_string(pid));
    }

    testing_support::ScanEnv env_;
    std::shared_ptr<FakeProcReader> reader_;
    procs::Scanner scanner_;
    std::vector<Agent> agents_;
};

// An empty list and std::nullopt are told apart: a Claude agent without a transcript, a Codex
// agent without a rollout and a muse agent give an empty history, while grok and aider give none
// at all.
TEST_F(AgentHistory, ByKind) {
    const std::string id = "0123456789abcdef-0101";
    put(10, {"claude", "--session-id", id}, "/w/a");
    put(11, {"claude"}, "/w/none");  // no transcript
    put(20, {"codex"}, "/w/none");   // no rollout
    put(30, {"grok"}, "/w/a");
    put(31, {"aider"}, "/w/a");
    put(40, {"muse"}, "/w/a");
    // Written before the scan, in the folder for pid 10's working directory and under the session
    // id from its command line, so the scan can bind pid 10 to it.
    env_.claude_transcript("/w/a", id, line("user", "Fix it", "T1") + line("assistant", "Fixed.", "T2"));
    agents_ = scanner_.scan();

    EXPECT_EQ(history::agent_history(scanner_, agent(10)),
              (Turns{{Role::User, "Fix it", "T1"}, {Role::Agent, "Fixed.", "T2"}}));
    EXPECT_EQ(history::agent_history(scanner_, agent(11)), Turns{});
    EXPECT_EQ(history::agent_history(scanner_, agent(20)), Turns{});
    EXPECT_EQ(history::agent_history(scanner_, agent(30)), std::nullopt);
    EXPECT_EQ(history::agent_history(scanner_, agent(31)), std::nullopt);
    EXPECT_EQ(history::agent_history(scanner_, agent(40)), Turns{});

    // A copy, so the agent in agents_ keeps its own match; with an ambiguous match there is no
    // history even though the transcript exists.
    Agent ambiguous = agent(10);
    ambiguous.session_match = model::SessionMatch::Ambiguous;
    EXPECT_EQ(history::agent_history(scanner_, ambiguous), std::nullopt);
}

TEST_F(AgentHistory, CodexWithAChildReadsTheBoundRollout) {
    // The real Codex runs under a launcher and starts children of its own;
    // a child that holds no rollout open leaves the rollout the scan bound.
    const std::string id = "0197a3c2-1111-7222-8333-444455556601";
    // The first ten characters of the formatted current time; slicing them at 0..4, 5..7 and 8..10
    // turns a date such as 2026-01-02 into the year, month and day folders the rollout is placed
    // under.
    const std::string day = model::format_epoch_ms(platform::unix_millis()).substr(0, 10);
    env_.profile().write(
        ".codex/sessions/" + day.substr(0, 4) + "/" + day.substr(5, 2) + "/" + day.substr(8, 2) +
            "/rollout-2026-01-02T03-04-05-" + id + ".jsonl",
        R"({"type":"session_meta","payload":{"id":")" + id +
            R"(","cwd":"/w/c"}})"
            "\n"
            R"({"type":"response_item","timestamp":"T1","payload":{"type":"message","role":"user",)"
            R"("content":[{"type":"input_text","text":"Say hello."}]}})"
            "\n");
    put(50, {"codex"}, "/w/c");
    auto child = FakeProcReader::simple(51, 50, "codex", kStart, {"app-server"});
    reader_->put(child);
    agents_ = scanner_.scan();
    // The scan did see pid 51 as pid 50's first child; the history must still come from the
    // rollout bound to pid 50.
    ASSERT_TRUE(scanner_.first_child.contains(50));
    EXPECT_EQ(history::agent_history(scanner_, agent(50)), (Turns{{Role::User, "Say hello.", "T1"}}));
}

TEST_F(AgentHistory, ReadAgainOnlyWhenTheFileChanged) {
    const std::string id = "0123456789abcdef-0102";
    put(10, {"claude", "-r", id}, "/w/a");
    const fs::path t = env_.claude_transcript("/w/a", id, line("user", "one", "T1"));
    agents_ = scanner_.scan();
    const Agent& a = agent(10);
    ASSERT_EQ(history::agent_history(scanner_, a), (Turns{{Role::User, "one", "T1"}}));
    // The history is now cached under the agent's id.
    ASSERT_TRUE(scanner_.history_cache.contains(a.id));

    // A cached history is handed out while the file is the same.
    scanner_.history_cache.at(a.id).second = Turns{{Role::Tool, "cached", std::nullopt}};
    // The cached turns were overwritten with a marker no file here holds, so getting the marker
    // back proves the file was not read again.
    EXPECT_EQ(history::agent_history(scanner_, a), (Turns{{Role::Tool, "cached", std::nullopt}}));
    // Appending a line changes the file's size, so the next call reads the file again and both
    // turns come back in place of the marker.
    std::ofstream(t, std::ios::app) << line("assistant", "two", "T2");
    EXPECT_EQ(history::agent_history(scanner_, a),
              (Turns{{Role::User, "one", "T1"}, {Role::Agent, "two", "T2"}}));
}

// No process is put; the scan finds the agent from the transcript alone, and its user line marks
// it as coming from the desktop app.
TEST_F(AgentHistory, DesktopSessionEvenWhenAmbiguous) {
    const std::string s = "0123456789abcdef-0103";
    env_.claude_transcript("/w/d", s,
                           R"({"type":"user","entrypoint":"claude-desktop","sessionId":")" + s +
                               R"(","timestamp":"T1","message":{"content":"from the app"}})" + "\n");
    agents_ = scanner_.scan();
    ASSERT_EQ(agents_.size(), 1u);
    Agent app = agents_[0];
    // Unlike the terminal agent in ByKind, this agent still gets its history when marked
    // ambiguous.
    app.session_match = model::SessionMatch::Ambiguous;
    EXPECT_EQ(history::agent_history(scanner_, app), (Turns{{Role::User, "from the app", "T1"}}));
}

// After 64 entries the cache is full; the next remember empties it and keeps only the new entry,
// even when its id is one already held.
TEST_F(AgentHistory, CacheHoldsAtMost64) {
    procs::HistoryKey key;
    for (int i = 0; i < 64; ++i) scanner_.remember_history("a" + std::to_string(i), key, {});
    EXPECT_EQ(scanner_.history_cache.size(), 64u);
    scanner_.remember_history("a3", key, Turns{{Role::User, "x", std::nullopt}});
    EXPECT_EQ(scanner_.history_cache.size(), 1u);
    // cached_history returns a pointer to the id's entry, or nullptr when the id is not held.
    EXPECT_EQ(procs::cached_history(scanner_.history_cache, "a3")->second.size(), 1u);
    EXPECT_EQ(procs::cached_history(scanner_.history_cache, "a4"), nullptr);
}

// The key holds the path, the size in bytes (3 for "abc"), the kind and the modified time in
// nanoseconds.
TEST(HistoryKey, FileStamps) {
    testing_support::TempDir dir;
    const fs::path f = dir.write("t.jsonl", "abc");
    auto key = procs::file_history_key(f, AgentKind::Codex);
    ASSERT_TRUE(key);
    EXPECT_EQ(key->path, f);
    EXPECT_EQ(key->size, 3u);
    EXPECT_EQ(key->kind, AgentKind::Codex);
    // 1'700'000'000'123 ms times 1'000'000 gives the 1'700'000'000'123'000'000 ns expected below.
    testing_support::set_modified_ms(f, 1'700'000'000'123);
    auto touched = procs::file_history_key(f, AgentKind::Codex);
    ASSERT_TRUE(touched);
    EXPECT_EQ(touched->modified_ns, 1'700'000'000'123'000'000u);
    // same() tells keys apart by modified time and by kind; a missing file gives no key.
    EXPECT_FALSE(key->same(*touched));
    EXPECT_TRUE(touched->same(*procs::file_history_key(f, AgentKind::Codex)));
    EXPECT_FALSE(touched->same(*procs::file_history_key(f, AgentKind::Claude)));
    EXPECT_EQ(procs::file_history_key(dir.path() / "missing", AgentKind::Claude), std::nullopt);
}

}  // namespace
