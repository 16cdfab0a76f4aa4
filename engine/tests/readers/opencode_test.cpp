// opencode's database: where it lies and its stamps, which session belongs to
// a folder and a start time, that session's title, state and history, and
// that a locked or missing database gives nothing.
#include "readers/opencode.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "support/env_var.h"
#include "support/profile.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using model::AgentState;
using model::Role;
using model::SessionStatus;
using testing_support::ScopedEnv;
using testing_support::TempDir;

// For example, kBound is (1'700'000'000 − 60) × 1000 = 1'699'999'940'000 ms: one minute before the
// start, in the milliseconds the tables store.
constexpr std::uint64_t kStart = 1'700'000'000;         // the agent's start, s
constexpr std::uint64_t kBound = (kStart - 60) * 1000;  // the oldest time that counts, ms
// The apostrophe checks that the folder is quoted when it is matched.
constexpr const char* kFolder = "/nowhere/it's mine";   // does not exist: compared as given

// A literal for the test's own SQL.
std::string q(const std::string& text) {
    // Wraps the text in single quotes and doubles each apostrophe inside, so "it's" becomes
    // 'it''s', as SQL literals require.
    std::string out = "'";
    for (char c : text) {
        out += c;
        if (c == '\'') out += '\'';
    }
    return out + "'";
}

// An opencode database with its three tables, at a path that is not called
// "opencode.db", named by OPENCODE_DB.
struct Opencode : ::testing::Test {
    // Supplies the home folder that the default database path is checked against.
    testing_support::FakeProfile profile;
    TempDir tmp;
    fs::path db = tmp.path() / "store.sqlite";
    // Declared after `db`, since members are built in declaration order, so db.string() is ready.
    // OPENCODE_DB points the reader at this file for the fixture's lifetime.
    ScopedEnv env{"OPENCODE_DB", db.string()};
    sqlite3* conn = nullptr;

    void SetUp() override {
        // Opening creates the file, so each test starts from an empty database with only the
        // columns these tests fill.
        ASSERT_EQ(sqlite3_open(db.c_str(), &conn), SQLITE_OK);
        exec("PRAGMA synchronous = OFF;");  // the test's own writes need not reach the disk
        exec(
            "CREATE TABLE session (id TEXT PRIMARY KEY, title TEXT, time_created INTEGER, directory TEXT,"
            " parent_id TEXT);"
            "CREATE TABLE message (id TEXT PRIMARY KEY, session_id TEXT, time_updated INTEGER, data TEXT);"
            "CREATE TABLE part (id TEXT PRIMARY KEY, message_id TEXT, data TEXT);");
    }
    void TearDown() override { sqlite3_close(conn); }

    void exec(const std::string& sql) {
        char* err = nullptr;
        ASSERT_EQ(sqlite3_exec(conn, sql.c_str(), nullptr, nullptr, &err), SQLITE_OK) << (err ? err : "");
    }
    void session(const std::string& id, const std::string& title, std::uint64_t created,
                 const std::string& folder = kFolder, const char* parent = nullptr) {
        // A null parent is stored as SQL NULL. A parent id marks a child session, which ses_child
        // shows is not chosen for its folder.
        exec("INSERT INTO session VALUES (" + q(id) + "," + q(title) + "," + std::to_string(created) + "," +
             q(folder) + "," + (parent ? q(parent) : "NULL") + ")");
    }
    void message(const std::string& id, const std::string& session, std::uint64_t updated,
                 const std::string& data) {
        exec("INSERT INTO message VALUES (" + q(id) + "," + q(session) + "," + std::to_string(updated) + "," +
             q(data) + ")");
    }
    void part(const std::string& id, const std::string& message, const std::string& data) {
        exec("INSERT INTO part VALUES (" + q(id) + "," + q(message) + "," + q(data) + ")");
    }
    std::optional<std::string> chosen(std::uint64_t start_s) {
        // Keeps only the id of the session picked for kFolder and the given start in seconds.
        auto s = readers::opencode_sessions(kFolder, start_s);
        return s ? std::optional<std::string>(s->id) : std::nullopt;
    }
};

TEST_F(Opencode, PathAndStamps) {
    EXPECT_EQ(readers::opencode_db_path(), db);
    {
        // With the variable unset, the path falls back to the profile's home. No file is there, so
        // there are no stamps.
        ScopedEnv unset{"OPENCODE_DB", std::nullopt};
        EXPECT_EQ(readers::opencode_db_path(), profile.home() / ".local/share/opencode/opencode.db");
        EXPECT_EQ(readers::opencode_db_stamps(), std::nullopt);
    }
    testing_support::set_modified_ms(db, 5'000);
    // The first stamp is the database's modification time in ms. The second is 0 while no log file
    // is found.
    EXPECT_EQ(readers::opencode_db_stamps(), (readers::OpencodeStamps{5'000, 0}));
    // The log is looked for as "opencode.db-wal", whatever the database is called.
    tmp.write("store.sqlite-wal", "");
    // A log named after the database, store.sqlite-wal, is not read, so the second stamp stays 0.
    EXPECT_EQ(readers::opencode_db_stamps(), (readers::OpencodeStamps{5'000, 0}));
    testing_support::set_modified_ms(tmp.write("opencode.db-wal", ""), 6'000);
    // opencode.db-wal beside the database is read, giving 6'000.
    EXPECT_EQ(readers::opencode_db_stamps(), (readers::OpencodeStamps{5'000, 6'000}));
}

TEST_F(Opencode, SessionOfAFolder) {
    // The most recent message first; one wholly before the bound is passed over.
    session("ses_old", "Old", kBound - 9'000);
    message("m1", "ses_old", kBound - 1'000, R"({"role":"user"})");
    session("ses_quiet", "Quiet", kBound + 5);
    session("ses_child", "Child", kBound + 9'000, kFolder, "ses_quiet");
    session("ses_else", "Else", kBound + 9'000, "/nowhere/else");
    EXPECT_EQ(chosen(kStart), "ses_quiet") << "a session without messages is taken by its creation";
    EXPECT_EQ(chosen(0), "ses_old") << "without a start time the first session is taken";
    // For a start of 59 s, the expected result shows no bound is applied at all.
    EXPECT_EQ(chosen(59), "ses_old") << "a start below 60 s sets no bound";

    exec("UPDATE session SET time_created = " + std::to_string(kBound - 1) + " WHERE id = 'ses_quiet'");
    // ses_quiet now lies 1 ms before the bound. Nothing else qualifies, so no session is chosen.
    EXPECT_EQ(chosen(kStart), std::nullopt);
    // A message at the bound counts even for an old session.
    message("m2", "ses_old", kBound, R"({"role":"user"})");
    // A message at exactly kBound counts, so the bound is inclusive.
    EXPECT_EQ(chosen(kStart), "ses_old");

    // The apostrophe of the folder matches as it is and changes nothing else.
    EXPECT_EQ(readers::opencode_sessions("/nowhere/it", 0), std::nullopt);
    EXPECT_EQ(readers::opencode_sessions("/nowhere/it' OR '1'='1", 0), std::nullopt);
    exec("UPDATE session SET id = 7 WHERE id = 'ses_old'");
    EXPECT_EQ(chosen(kStart), std::nullopt) << "an id that is not text is no session";
}

TEST_F(Opencode, Titles) {
    struct Row {
        const char* name;
        std::string title;
        std::string prompt_part;  // the data of the first user text part, "" for none
        std::optional<std::string> want;
    };
    // 300 characters, well past the 80 used for prompt titles, to show a real title is not
    // clipped.
    const std::string long_title(300, 'L');
    const Row rows[] = {
        {"title-1.1 placeholder takes the first prompt line", "New session - 2025-01-01T00:00:00Z",
         R"({"type":"text","text":"Make it fast\nand small"})", "Make it fast"},
        {"title-1.2 child placeholder", "Child session - x", R"({"type":"text","text":"Sub task"})",
         "Sub task"},
        {"title-1.3 placeholder without a prompt", "New session - 1", "", std::nullopt},
        {"title-1.4 placeholder with a text that is not text", "New session - 1",
         R"({"type":"text","text":3})", std::nullopt},
        {"title-1.5 any other title stays whole", long_title, R"({"type":"text","text":"ignored"})",
         long_title},
        {"title-1.6 an empty title stays", "", R"({"type":"text","text":"ignored"})", ""},
    };
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row gets its own folder and session id, so the rows added earlier never answer for
        // a later row.
        const std::string folder = "/nowhere/t" + std::to_string(++n);
        const std::string id = "ses_" + std::to_string(n);
        session(id, row.title, kBound + 1, folder);
        // An older assistant answer, then the user message at kBound + 3 that holds the prompt
        // part. Placeholder titles beginning "New session - " or "Child session - " take the
        // prompt's first line. The answer's text does not.
        message(id + "_m0", id, kBound + 2, R"({"role":"assistant","finish":"stop"})");
        part(id + "_p0", id + "_m0", R"({"type":"text","text":"answer"})");
        message(id + "_m1", id, kBound + 3, R"({"role":"user"})");
        if (!row.prompt_part.empty()) part(id + "_p1", id + "_m1", row.prompt_part);
        auto status = readers::opencode_session_status(folder, kStart);
        ASSERT_TRUE(status);
        EXPECT_EQ(status->title, row.want);
        EXPECT_EQ(status->session_id, id);
    }
}

TEST_F(Opencode, States) {
    struct Row {
        const char* name;
        std::string message;             // the last message's data
        std::vector<std::string> parts;  // its parts' data
        AgentState state;
        std::optional<std::string> last;
    };
    const std::string text1 = R"({"type":"text","text":"First"})";
    const std::string text2 = R"({"type":"text","text":"Second"})";
    // A finish of "stop" or "end" with no running or pending tool gives Waiting, with the text
    // parts joined by a line feed. Any other finish, or none, gives Working. A non-null error
    // gives Waiting even while a tool runs (1.10), with no text there. A user message or
    // unparsable data gives Working. Only parts typed "text" feed the message, and it is trimmed
    // (1.13).
    const Row rows[] = {
        {"state-1.1 finished",
         R"({"role":"assistant","finish":"stop"})",
         {text1, text2},
         AgentState::Waiting,
         "First\nSecond"},
        {"state-1.2 finished while a tool runs",
         R"({"role":"assistant","finish":"stop"})",
         {text1, R"({"type":"tool","tool":"bash","state":{"status":"running"}})"},
         AgentState::Working,
         std::nullopt},
        {"state-1.3 finished, the tool done",
         R"({"role":"assistant","finish":"stop"})",
         {text1, R"({"type":"tool","tool":"bash","state":{"status":"completed"}})", text2},
         AgentState::Waiting,
         "First\nSecond"},
        {"state-1.4 a pending tool",
         R"({"role":"assistant","finish":"end"})",
         {R"({"type":"tool","state":{"status":"pending"}})"},
         AgentState::Working,
         std::nullopt},
        {"state-1.5 tool calls",
         R"({"role":"assistant","finish":"tool-calls"})",
         {text1},
         AgentState::Working,
         std::nullopt},
        {"state-1.6 unknown finish",
         R"({"role":"assistant","finish":"unknown"})",
         {text1},
         AgentState::Working,
         std::nullopt},
        {"state-1.7 no finish", R"({"role":"assistant"})", {text1}, AgentState::Working, std::nullopt},
        {"state-1.8 an error without finish",
         R"({"role":"assistant","error":{"name":"APIError"}})",
         {text1},
         AgentState::Waiting,
         "First"},
        {"state-1.9 a null error",
         R"({"role":"assistant","error":null})",
         {text1},
         AgentState::Working,
         std::nullopt},
        {"state-1.10 an error while a tool runs",
         R"({"role":"assistant","error":{},"finish":"tool-calls"})",
         {R"({"type":"tool","state":{"status":"running"}})"},
         AgentState::Waiting,
         std::nullopt},
        {"state-1.11 the person's message", R"({"role":"user"})", {text1}, AgentState::Working, std::nullopt},
        {"state-1.12 data that is no JSON", "{", {text1}, AgentState::Working, std::nullopt},
        {"state-1.13 only text parts count",
         R"({"role":"assistant","finish":"stop"})",
         {R"({"type":"reasoning","text":"hm"})", "not json", R"({"type":"text","text":"  Done  "})"},
         AgentState::Waiting,
         "Done"},
    };
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string folder = "/nowhere/s" + std::to_string(++n);
        const std::string id = "ses_" + std::to_string(n);
        session(id, "Title", kBound + 1, folder);
        message(id + "_a", id, kBound + 10, R"({"role":"user"})");
        // The earlier user message at kBound + 10 shows that since comes from the latest message,
        // kBound + 20.
        message(id + "_b", id, kBound + 20, row.message);
        int p = 0;
        for (const std::string& data : row.parts) part(id + "_b_" + std::to_string(p++), id + "_b", data);
        auto status = readers::opencode_session_status(folder, kStart);
        ASSERT_TRUE(status);
        SessionStatus want;
        want.state = row.state;
        want.since = kBound + 20;
        want.last_message = row.last;
        want.title = "Title";
        want.session_id = id;
        EXPECT_EQ(status->describe(), want.describe());
    }

    // A session without messages is idle, without since.
    session("ses_empty", "Empty", kBound + 1, "/nowhere/empty");
    auto idle = readers::opencode_session_status("/nowhere/empty", kStart);
    ASSERT_TRUE(idle);
    EXPECT_EQ(idle->state, AgentState::Idle);
    EXPECT_EQ(idle->since, std::nullopt);
    // A folder with no session gives nullopt rather than an idle status.
    EXPECT_EQ(readers::opencode_session_status("/nowhere/none", 0), std::nullopt);
}

TEST_F(Opencode, History) {
    session("ses_h", "H", kBound + 1);
    // Message times 1 to 3 lie far before any bound. The session is still found through its
    // creation at kBound + 1.
    message("m01", "ses_h", 1, R"({"role":"user"})");
    part("p01", "m01", R"({"type":"text","text":"Fix the tests"})");
    part("p02", "m01", R"({"type":"file","text":"x"})");
    message("m02", "ses_h", 2, R"({"role":"assistant"})");
    part("p03", "m02", R"({"type":"text","text":"  Looking  "})");
    part("p04", "m02",
         R"({"type":"tool","tool":"bash","state":{"status":"completed","input":{"command":"make"}}})");
    // A tool part with no name and no input is shown as just "tool". The "file" part, the part
    // that is not JSON, the empty text and the whole "system" message give no turns. The
    // assistant's text is trimmed.
    part("p05", "m02", R"({"type":"tool","state":{}})");
    part("p06", "m02", "not json");
    part("p07", "m02", R"({"type":"text","text":""})");
    message("m03", "ses_h", 3, R"({"role":"system"})");
    part("p08", "m03", R"({"type":"text","text":"hidden"})");
    const std::vector<model::ChatMessage> want = {
        {Role::User, "Fix the tests", std::nullopt},
        {Role::Agent, "Looking", std::nullopt},
        {Role::Tool, "bash \xC2\xB7 make", std::nullopt},
        {Role::Tool, "tool", std::nullopt},
    };
    EXPECT_EQ(readers::opencode_history(kFolder, kStart), want);
    EXPECT_TRUE(readers::opencode_history("/nowhere/none", kStart).empty());
}

TEST_F(Opencode, HistoryKeepsTheLastMessages) {
    session("ses_h", "H", kBound + 1);
    char id[16];
    // 85 messages of two parts: only the last 80 messages are read, and of
    // their 160 turns the newest 120 are kept.
    for (int i = 0; i < 85; ++i) {
        // Zero padding gives ids m000 to m084, with times 0 to 84.
        std::snprintf(id, sizeof id, "m%03d", i);
        message(id, "ses_h", static_cast<std::uint64_t>(i), R"({"role":"user"})");
        part(std::string(id) + "a", id, R"({"type":"text","text":"a)" + std::to_string(i) + "\"}");
        part(std::string(id) + "b", id, R"({"type":"text","text":"b)" + std::to_string(i) + "\"}");
    }
    const auto turns = readers::opencode_history(kFolder, kStart);
    ASSERT_EQ(turns.size(), 120u);
    // The last 80 messages are m005 to m084, which give 160 turns. Keeping the newest 120 drops
    // the first 40, which are m005 to m024. The history starts at m025's first part, "a25", and
    // ends at "b84".
    EXPECT_EQ(turns.front().text, "a25");
    EXPECT_EQ(turns.back().text, "b84");
}

TEST_F(Opencode, LockedOrMissingDatabaseGivesNothing) {
    session("ses_l", "L", kBound + 1);
    message("m1", "ses_l", kBound + 2, R"({"role":"assistant","finish":"stop"})");
    ASSERT_TRUE(readers::opencode_session_status(kFolder, kStart));

    // The open exclusive transaction holds the database lock until the COMMIT below.
    exec("BEGIN EXCLUSIVE; INSERT INTO part VALUES ('p', 'm1', '{}');");
    const auto before = std::chrono::steady_clock::now();
    EXPECT_EQ(readers::opencode_session_status(kFolder, kStart), std::nullopt);
    EXPECT_TRUE(readers::opencode_history(kFolder, kStart).empty());
    // Both calls must give up within 2 s instead of waiting for the lock.
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(2));
    // Releases the lock before TearDown closes the connection.
    exec("COMMIT");

    const fs::path gone = tmp.path() / "gone/opencode.db";
    ScopedEnv missing{"OPENCODE_DB", gone.string()};
    EXPECT_EQ(readers::opencode_session_status(kFolder, 0), std::nullopt);
    // Every query against a missing database gives an empty result.
    EXPECT_TRUE(readers::open_opencode_db("SELECT 1 AS x").empty());
    // Opening must not create the missing folder.
    EXPECT_FALSE(fs::exists(gone.parent_path()));
}

}  // namespace
