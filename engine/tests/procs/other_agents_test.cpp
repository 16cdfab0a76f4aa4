// The session scanner and the history reader for the agents whose stores
// have readers of their own: pi, the maker's harness, Gemini CLI and
// opencode (muse logs are not looked up on this system). Which status and
// match each agent process gets, that opencode's database is read again only
// when its stamps change, and each kind's history.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <memory>
#include <string>
#include <vector>

#include "common/json/writer.h"
#include "history/agent_history.h"
#include "platform/support.h"
#include "procs/scanner.h"
#include "readers/pi_session.h"
#include "support/env_var.h"
#include "support/fake_proc_reader.h"
#include "support/scan_env.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using model::Agent;
using model::AgentState;
using model::ChatMessage;
using model::Role;
using model::SessionMatch;
using testing_support::FakeProcReader;
using testing_support::ScopedEnv;

using Turns = std::vector<ChatMessage>;
// Read once when the test binary starts. Every fake process is given this start time, and SetUp
// stamps the database session at the same instant in milliseconds, so the session's creation time
// equals the processes' start.
const std::uint64_t kStart = platform::unix_millis() / 1000 - 10;  // every process started 10 s ago
constexpr const char* kStamp = "2023-11-14T22:13:20.000Z";
// kStamp's instant in milliseconds. The status test expects the chat line that carries that
// instant to set the agent's state_since to exactly this value.
constexpr std::uint64_t kStampMs = 1'700'000'000'000;

// Builds one line of a pi-style session file: a message record with the fixed stamp and the role.
// The content is passed as raw JSON, so callers give either a quoted string or an array of parts.
std::string pi_message(const std::string& role, const std::string& content) {
    return std::string(R"({"type":"message","timestamp":")") + kStamp + R"(","message":{"role":")" + role +
           R"(","content":)" + content + "}}\n";
}

class OtherAgents : public ::testing::Test {
protected:
    // reader_ is declared before scanner_, so it is built first, and the scanner is handed this
    // same pointer; later put and remove calls therefore change what each scan sees. env_ and the
    // ScopedEnv members also come before scanner_, so they are constructed before it.
    OtherAgents() : reader_(std::make_shared<FakeProcReader>()), scanner_(reader_, env_.home() / "no-proc") {}

    void SetUp() override {
        sqlite3* db = nullptr;
        fs::create_directories(db_.parent_path());
        ASSERT_EQ(sqlite3_open(db_.c_str(), &db), SQLITE_OK);
        // Created at the agents' start, answered 200 ms later.
        const std::string t = std::to_string(kStart * 1000);
        // The session is created at t, its user message is updated at t + 100, and the assistant's
        // at t + 200; SQLite does the additions inside the statements. For kStart = 1000, t is
        // 1000000 and the reply's time is 1000200, which the status test reads back as
        // state_since.
        const std::string sql =
            "CREATE TABLE session (id TEXT, title TEXT, time_created INTEGER, directory TEXT, parent_id "
            "TEXT);"
            "CREATE TABLE message (id TEXT, session_id TEXT, time_updated INTEGER, data TEXT);"
            "CREATE TABLE part (id TEXT, message_id TEXT, data TEXT);"
            "INSERT INTO session VALUES ('ses_1', 'Port the parser', " +
            t +
            ", '/w/o', NULL);"
            "INSERT INTO message VALUES ('msg_1', 'ses_1', " +
            t +
            " + 100, '{\"role\":\"user\"}');"
            "INSERT INTO part VALUES ('prt_1', 'msg_1', '{\"type\":\"text\",\"text\":\"Port it\"}');"
            "INSERT INTO message VALUES ('msg_2', 'ses_1', " +
            t +
            " + 200, "
            "'{\"role\":\"assistant\",\"finish\":\"stop\"}');"
            "INSERT INTO part VALUES ('prt_2', 'msg_2', '{\"type\":\"text\",\"text\":\"Ported\"}');";
        ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
        // The database file's time is pinned to 5000 ms, so a later -wal file written at 6000 ms
        // gives a different stamp.
        testing_support::set_modified_ms(db_, 5'000);
    }

    // A process with a terminal and a working folder (none: unreadable).
    void put(std::uint32_t pid, const std::string& program, std::optional<fs::path> cwd) {
        // Parent 0 and no arguments. Each pid gets its own pts name, so no two processes share a
        // terminal.
        auto p = FakeProcReader::simple(pid, 0, program, kStart, {});
        p.row.tty = "pts/" + std::to_string(pid);
        p.cwd = std::move(cwd);
        reader_->put(p);
    }
    // A session file of pi's store (or the harness's) for a folder, written now.
    fs::path pi_file(const char* store, const std::string& folder, const std::string& text) {
        // Every session for a folder is written as s.jsonl, so a second call for the same folder
        // replaces the first file.
        return tmp_.write(
            std::string(store) + "/sessions/" + readers::pi_session_folder_name(folder) + "/s.jsonl", text);
    }
    const Agent& agent(std::uint32_t pid) {
        for (const Agent& a : agents_)
            if (a.pid == pid) return a;
        // A missing agent ends the test with an exception that names its pid.
        throw std::runtime_error("no agent " + std::to_string(pid));
    }

    testing_support::ScanEnv env_;
    testing_support::TempDir tmp_;
    // Declared after tmp_, which it is built from.
    fs::path db_ = tmp_.path() / "oc/opencode.db";
    // Each variable points one reader at its own folder or file under tmp_ for the fixture's
    // lifetime.
    ScopedEnv pi_env_{"PI_CODING_AGENT_DIR", (tmp_.path() / "pi").string()};
    ScopedEnv harness_env_{"VESMARK_CODING_AGENT_DIR", (tmp_.path() / "harness").string()};
    ScopedEnv gemini_env_{"GEMINI_CLI_HOME", (tmp_.path() / "gemini").string()};
    ScopedEnv opencode_env_{"OPENCODE_DB", db_.string()};
    std::shared_ptr<FakeProcReader> reader_;
    procs::Scanner scanner_;
    std::vector<Agent> agents_;
};

TEST_F(OtherAgents, StatusByKind) {
    pi_file(
        "pi", "/w/p",
        pi_message("user", R"("Tidy up")") + pi_message("assistant", R"([{"type":"text","text":"Tidied"}])"));
    pi_file("harness", "/w/h", pi_message("user", R"("Plan the trip")"));
    tmp_.write("gemini/.gemini/projects.json", R"({"projects":{"/w/g":"g1"}})");
    tmp_.write("gemini/.gemini/tmp/g1/chats/c.jsonl",
               R"({"sessionId":"g-1"})"
               "\n"
               R"({"id":"a","type":"gemini","timestamp":"2023-11-14T22:13:20Z","content":"Answer"})"
               "\n");
    // Pids are grouped by kind: the 10s are pi, 20 is the harness, the 30s gemini, the 40s
    // opencode and 50 muse. Within a group the first has data and the next has a folder with
    // nothing in it; 12 has no readable folder.
    put(10, "pi", fs::path("/w/p"));
    put(11, "pi", fs::path("/w/empty"));
    put(12, "pi", std::nullopt);
    put(20, "vesmark", fs::path("/w/h"));
    put(30, "gemini", fs::path("/w/g"));
    put(31, "gemini", fs::path("/w/empty"));
    put(40, "opencode", fs::path("/w/o"));
    put(41, "opencode", fs::path("/w/empty"));
    // The muse process shares pi's folder yet must get nothing, so pi's file is not read for it.
    put(50, "muse", fs::path("/w/p"));
    agents_ = scanner_.scan();

    struct Row {
        const char* name;
        std::uint32_t pid;
        AgentState state;
        std::optional<std::string> last;
        std::optional<std::string> title;
        std::optional<std::string> session_id;
        SessionMatch match;
    };
    const Row rows[] = {
        {"kinds-1.1 pi waits", 10, AgentState::Waiting, "Tidied", "Tidy up", std::nullopt,
         SessionMatch::Guessed},
        {"kinds-1.2 pi without a session file is idle", 11, AgentState::Idle, std::nullopt, std::nullopt,
         std::nullopt, SessionMatch::None},
        {"kinds-1.3 pi without a known folder is unknown", 12, AgentState::Unknown, std::nullopt,
         std::nullopt, std::nullopt, SessionMatch::None},
        {"kinds-1.4 the harness reads its own store", 20, AgentState::Working, std::nullopt, "Plan the trip",
         std::nullopt, SessionMatch::Guessed},
        {"kinds-1.5 gemini waits", 30, AgentState::Waiting, "Answer", std::nullopt, "g-1",
         SessionMatch::Guessed},
        {"kinds-1.6 gemini without a project is idle", 31, AgentState::Idle, std::nullopt, std::nullopt,
         std::nullopt, SessionMatch::None},
        {"kinds-1.7 opencode waits", 40, AgentState::Waiting, "Ported", "Port the parser", "ses_1",
         SessionMatch::Guessed},
        {"kinds-1.8 opencode without a session is idle", 41, AgentState::Idle, std::nullopt, std::nullopt,
         std::nullopt, SessionMatch::None},
        {"kinds-1.9 muse has no log here", 50, AgentState::Unknown, std::nullopt, std::nullopt, std::nullopt,
         SessionMatch::None},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const Agent& a = agent(row.pid);
        EXPECT_EQ(a.state, row.state);
        EXPECT_EQ(a.last_message, row.last);
        EXPECT_EQ(a.title, row.title);
        EXPECT_EQ(a.session_id, row.session_id);
        EXPECT_EQ(a.session_match, row.match);
    }
    // The reply's time in the database, 200 ms after the session was created.
    EXPECT_EQ(agent(40).state_since, kStart * 1000 + 200);
    EXPECT_EQ(agent(30).state_since, kStampMs);
}

TEST_F(OtherAgents, OpencodeIsReadAgainOnlyWhenItsStampsChange) {
    put(40, "opencode", fs::path("/w/o"));
    agents_ = scanner_.scan();
    ASSERT_EQ(agent(40).state, AgentState::Waiting);
    // opencode_by_pid keeps a status for each process between scans.
    ASSERT_TRUE(scanner_.opencode_by_pid.contains(40));

    // The same stamps: the kept status stands.
    scanner_.opencode_by_pid.at(40).status.last_message = "kept";
    agents_ = scanner_.scan();
    EXPECT_EQ(agent(40).last_message, "kept");
    // A write to the log changes a stamp: read again.
    testing_support::set_modified_ms(tmp_.write("oc/opencode.db-wal", ""), 6'000);
    agents_ = scanner_.scan();
    EXPECT_EQ(agent(40).last_message, "Ported");

    // A process that is gone leaves no status behind; without the database there is none.
    reader_->remove(40);
    // Scanning after the process has left drops its kept status.
    agents_ = scanner_.scan();
    EXPECT_FALSE(scanner_.opencode_by_pid.contains(40));
    put(41, "opencode", fs::path("/w/o"));
    // Points the variable at a file that does not exist for the rest of the test. pid 41 is in the
    // same folder, but it now gets Unknown.
    ScopedEnv gone{"OPENCODE_DB", (tmp_.path() / "none.db").string()};
    agents_ = scanner_.scan();
    EXPECT_EQ(agent(41).state, AgentState::Unknown);
}

TEST_F(OtherAgents, PiFilesAreParsedOnlyWhenTheyChange) {
    const fs::path file = pi_file("pi", "/w/p", pi_message("user", R"("One")"));
    put(10, "pi", fs::path("/w/p"));
    agents_ = scanner_.scan();
    // status_parses counts each parse of a session file; a second scan with the file unchanged
    // adds none.
    const std::uint64_t parses = scanner_.status_parses;
    agents_ = scanner_.scan();
    EXPECT_EQ(scanner_.status_parses, parses);
    // Rewriting the same path with a second message counts as a change: there is one more parse,
    // and the new reply shows.
    pi_file("pi", "/w/p",
            pi_message("user", R"("One")") + pi_message("assistant", R"([{"type":"text","text":"Two"}])"));
    agents_ = scanner_.scan();
    EXPECT_EQ(scanner_.status_parses, parses + 1);
    EXPECT_EQ(agent(10).last_message, "Two");
}

TEST_F(OtherAgents, Histories) {
    pi_file(
        "pi", "/w/p",
        pi_message("user", R"("Tidy up")") + pi_message("assistant", R"([{"type":"text","text":"Tidied"}])"));
    pi_file("harness", "/w/h", pi_message("user", R"("Plan the trip")"));
    tmp_.write("gemini/.gemini/projects.json", R"({"projects":{"/w/g":"g1"}})");
    tmp_.write("gemini/.gemini/tmp/g1/chats/c.jsonl", R"({"id":"u","type":"user","content":"Ask"})"
                                                      "\n"
                                                      R"({"id":"a","type":"gemini","content":"Answer"})"
                                                      "\n");
    put(10, "pi", fs::path("/w/p"));
    put(11, "pi", fs::path("/w/empty"));
    put(12, "pi", std::nullopt);
    put(20, "vesmark", fs::path("/w/h"));
    put(30, "gemini", fs::path("/w/g"));
    put(40, "opencode", fs::path("/w/o"));
    put(41, "opencode", std::nullopt);
    agents_ = scanner_.scan();

    EXPECT_EQ(history::agent_history(scanner_, agent(10)),
              (Turns{{Role::User, "Tidy up", kStamp}, {Role::Agent, "Tidied", kStamp}}));
    // A known folder with no session file gives an empty history, while an unreadable folder gives
    // no history at all.
    EXPECT_EQ(history::agent_history(scanner_, agent(11)), Turns{});
    EXPECT_EQ(history::agent_history(scanner_, agent(12)), std::nullopt);
    EXPECT_EQ(history::agent_history(scanner_, agent(20)), (Turns{{Role::User, "Plan the trip", kStamp}}));
    // These chat lines have no timestamp, so neither turn has one.
    EXPECT_EQ(history::agent_history(scanner_, agent(30)),
              (Turns{{Role::User, "Ask", std::nullopt}, {Role::Agent, "Answer", std::nullopt}}));
    const Turns ported = {{Role::User, "Port it", std::nullopt}, {Role::Agent, "Ported", std::nullopt}};
    EXPECT_EQ(history::agent_history(scanner_, agent(40)), ported);
    EXPECT_EQ(history::agent_history(scanner_, agent(41)), std::nullopt);

    // opencode's history is kept while the database's stamps stay.
    const Agent& oc = agent(40);
    // history_cache is keyed by agent id and holds, beside the turns, the key they were read
    // under; for this kind that key is the database form.
    ASSERT_TRUE(scanner_.history_cache.contains(oc.id));
    EXPECT_TRUE(scanner_.history_cache.at(oc.id).first.database);
    // Replacing the cached turns shows whether the next call reuses them or reads again.
    scanner_.history_cache.at(oc.id).second = Turns{{Role::Tool, "cached", std::nullopt}};
    EXPECT_EQ(history::agent_history(scanner_, oc), (Turns{{Role::Tool, "cached", std::nullopt}}));
    // The new -wal stamp changes the key, so the database is read again and the real turns come
    // back.
    testing_support::set_modified_ms(tmp_.write("oc/opencode.db-wal", ""), 6'000);
    EXPECT_EQ(history::agent_history(scanner_, oc), ported);
}

TEST(HistoryKey, DatabaseForm) {
    // Keys built from equal arguments are the same. Changing the path, the second argument or the
    // fourth breaks sameness, and a default key matches none of them.
    const procs::HistoryKey a = procs::database_history_key("/w/o", 5, 1, 2);
    EXPECT_TRUE(a.same(procs::database_history_key("/w/o", 5, 1, 2)));
    EXPECT_FALSE(a.same(procs::database_history_key("/w/o", 5, 1, 3)));
    EXPECT_FALSE(a.same(procs::database_history_key("/w/o", 6, 1, 2)));
    EXPECT_FALSE(a.same(procs::database_history_key("/w/x", 5, 1, 2)));
    EXPECT_FALSE(a.same(procs::HistoryKey{}));
}

}  // namespace
