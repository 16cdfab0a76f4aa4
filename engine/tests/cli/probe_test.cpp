// `pyrvane-engine probe` through the real program, on stores the test writes:
// the file line, the status dump and the last turns for each kind of reader,
// and the defaults of its words.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/json/writer.h"
#include "readers/pi_session.h"
#include "support/profile.h"
#include "support/run_process.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using testing_support::Ran;
using testing_support::TempDir;

// Seconds. The pi files in these tests are stamped kStart * 1000 ms, so a start word of kStart
// still accepts them and kStart + 61 is too late.
constexpr std::uint64_t kStart = 1'700'000'000;  // the start word of the tests, s
// The timestamp that every pi message carries. The expected since of 1700000000000 in the Pi and
// no-words cases shows the reader turns it into kStart in milliseconds.
constexpr const char* kStamp = "2023-11-14T22:13:20.000Z";

// The status dump with the fields the test's stores fill.
std::string dump(const std::string& state, const std::string& since, const std::string& last,
                 const std::string& title, const std::string& id) {
    // Mirrors the engine's text form of the status, one field per line with a four-space indent
    // and a trailing comma. The question, kind, detail, prompt and choice fields are fixed to
    // absent because no store here fills them. The five arguments arrive already formatted: a
    // value in quotes, or the bare word absent.
    return "SessionStatus {\n"
           "    state: " +
           state +
           ",\n"
           "    since: " +
           since +
           ",\n"
           "    last_message: " +
           last +
           ",\n"
           "    question: absent,\n"
           "    question_kind: absent,\n"
           "    question_detail: absent,\n"
           "    prompt_id: absent,\n"
           "    choices: absent,\n"
           "    title: " +
           title +
           ",\n"
           "    session_id: " +
           id +
           ",\n"
           "}\n";
}

// Makes a path into a JSON string literal, with escapes, so that it can sit as a key in the
// projects.json that the Gemini test writes.
std::string quoted(const std::string& s) { return pv::json::compact(pv::json::Ordered(s)); }

// Every store the engine reads is pointed into this test's own temporary folder through env, so a
// real store of the user is never read.
struct Probe : ::testing::Test {
    testing_support::FakeProfile profile;
    TempDir tmp;
    // Canonical, so the folder handed to the probe and the session folder name derived from it use
    // the resolved path rather than a link inside the temporary path.
    fs::path work = fs::canonical(tmp.path()) / "proj";
    // Given only to the engine's process, not set in this one. OPENCODE_DB names a file that does
    // not exist until the Opencode test creates it.
    std::vector<std::string> env = {
        "PI_CODING_AGENT_DIR=" + (tmp.path() / "pi").string(),
        "VESMARK_CODING_AGENT_DIR=" + (tmp.path() / "harness").string(),
        "GEMINI_CLI_HOME=" + (tmp.path() / "gemini").string(),
        "OPENCODE_DB=" + (tmp.path() / "oc/opencode.db").string(),
    };

    // The project folder has to exist before a test probes it; the session files are written
    // elsewhere under tmp.
    void SetUp() override { fs::create_directories(work); }

    // Every call runs the real program with probe first, then the given words, plus the four store
    // variables.
    Ran probe(const std::vector<std::string>& words) {
        std::vector<std::string> all{"probe"};
        all.insert(all.end(), words.begin(), words.end());
        return testing_support::run_engine(all, "", env);
    }
    // A pi-style session file of `folder` in the agent folder `agent`.
    fs::path pi_session(const std::string& agent, const fs::path& folder, const std::string& text,
                        std::uint64_t modified_ms) {
        // The file lies at <agent>/sessions/<name the pi reader derives from the folder>/s.jsonl,
        // so the probe finds it only if it derives the same name.
        const fs::path file = tmp.write(
            agent + "/sessions/" + readers::pi_session_folder_name(folder.string()) + "/s.jsonl", text);
        // The modification time is what the start word is checked against: kStart * 1000 passes a
        // start of kStart but fails kStart + 61.
        testing_support::set_modified_ms(file, modified_ms);
        return file;
    }
};

// One JSONL line. content is raw JSON, so a plain string must come with its own quotes and a list
// of parts as a JSON array.
std::string pi_message(const std::string& role, const std::string& content) {
    return std::string(R"({"type":"message","timestamp":")") + kStamp + R"(","message":{"role":")" + role +
           R"(","content":)" + content + "}}\n";
}

TEST_F(Probe, Pi) {
    std::string text = R"({"type":"session","id":"pi-1"})"
                       "\n";
    // Ten turns in all: seven user turns, then agent, user, agent. The expected output keeps only
    // the last six, so it starts at ask 5.
    for (int i = 1; i <= 7; ++i) text += pi_message("user", "\"ask " + std::to_string(i) + "\"");
    // 120 characters, so the expected Agent line keeps 100 of them and adds the three bytes shown
    // after them.
    text += pi_message("assistant", R"([{"type":"text","text":")" + std::string(120, 'a') + "\"}]");
    // The escaped newline becomes a space in the printed turn, keeping each turn on one line.
    text += pi_message("user", R"("two\nlines")");
    text += pi_message("assistant", R"([{"type":"text","text":"Done"}])");
    const fs::path file = pi_session("pi", work, text, kStart * 1000);

    // A start word written with a leading + still counts as kStart, and the file stamped at kStart
    // passes.
    Ran ran = probe({"pi", work.string(), "+" + std::to_string(kStart)});
    EXPECT_EQ(ran.status, 0);
    EXPECT_EQ(ran.err, "");
    EXPECT_EQ(ran.out, "file: " + file.string() + "\n" +
                           dump("Waiting", "1700000000000", "\"Done\"", "\"ask 1\"", "\"pi-1\"") +
                           "User: ask 5\n"
                           "User: ask 6\n"
                           "User: ask 7\n"
                           "Agent: " +
                           std::string(100, 'a') +
                           "\xE2\x80\xA6\n"
                           "User: two lines\n"
                           "Agent: Done\n");

    // The file is older than the start word allows; a word that is no number is 0.
    EXPECT_EQ(probe({"pi", work.string(), std::to_string(kStart + 61)}).out, "file: none\nno session\n");
    // With an unknown kind and a start of 0, the file found is the same pi file; only the file
    // line is compared.
    EXPECT_EQ(probe({"anything", work.string(), "1e9"}).out.substr(0, 6 + file.string().size()),
              "file: " + file.string());
    // A kind word other than those known reads the pi store; the harness store is apart.
    EXPECT_EQ(probe({"vesmark", work.string()}).out, "file: none\nno session\n");
}

TEST_F(Probe, HarnessAndTheCurrentFolder) {
    // Canonical current folder, because with no folder word the probe reads the session of the
    // folder it runs in.
    const fs::path here = fs::canonical(fs::current_path());
    // Modified at 5000 ms, long before kStart. With no start word the file still counts.
    const fs::path file = pi_session("harness", here,
                                     R"({"type":"session","id":"v-1"})"
                                     "\n",
                                     5'000);
    Ran ran = probe({"vesmark"});
    // A session line alone gives Idle, since 0, no title, and no turn lines after the dump.
    EXPECT_EQ(ran.out, "file: " + file.string() + "\n" + dump("Idle", "0", "absent", "absent", "\"v-1\""));
    // No words: the pi store of the current folder.
    const fs::path pi_file = pi_session("pi", here, pi_message("user", R"("hello")"), 5'000);
    // No words at all: Working, with since taken from the user message's stamp and the title from
    // the first user text. There is no session id because the file has no session line.
    Ran plain = probe({});
    EXPECT_EQ(plain.out, "file: " + pi_file.string() + "\n" +
                             dump("Working", "1700000000000", "absent", "\"hello\"", "absent") +
                             "User: hello\n");
}

TEST_F(Probe, Gemini) {
    // The chat sits under tmp/p1, the short name that projects.json maps the project folder to.
    const fs::path chat =
        tmp.write("gemini/.gemini/tmp/p1/chats/session-1.jsonl",
                  R"({"sessionId":"g-1"})"
                  "\n"
                  R"({"id":"u","type":"user","timestamp":"2023-11-14T22:13:20Z","content":"Fix"})"
                  "\n"
                  R"({"id":"a","type":"gemini","content":"Fixed","toolCalls":[{"name":"ls"}]})"
                  "\n");
    tmp.write("gemini/.gemini/projects.json", R"({"projects":{)" + quoted(work.string()) + R"(:"p1"}})");
    Ran ran = probe({"gemini", work.string()});
    EXPECT_EQ(ran.status, 0);
    // The tool call prints as its own Tool line after the agent text. The state is still Working,
    // with since 0.
    EXPECT_EQ(ran.out, "file: " + chat.string() + "\n" +
                           dump("Working", "0", "absent", "\"Fix\"", "\"g-1\"") +
                           "User: Fix\n"
                           "Agent: Fixed\n"
                           "Tool: ls\n");
    // A folder that is not in projects.json finds no chat.
    EXPECT_EQ(probe({"gemini", (tmp.path() / "other").string()}).out, "file: none\nno session\n");
}

TEST_F(Probe, Opencode) {
    // Before the database exists the output is only no session, with no file line, unlike the
    // file-based readers.
    EXPECT_EQ(probe({"opencode", work.string()}).out, "no session\n");
    fs::create_directories(tmp.path() / "oc");
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((tmp.path() / "oc/opencode.db").c_str(), &db), SQLITE_OK);
    // Quoted as an SQL text literal so that it fills the session's directory column in the INSERT.
    const std::string folder = "'" + work.string() + "'";
    // The session is created at kStart * 1000 ms. msg_2 is the latest message, from the assistant
    // with finish stop, which the expected dump shows as Waiting since 1700000000200, with its
    // text as the last message.
    const std::string sql =
        "CREATE TABLE session (id TEXT, title TEXT, time_created INTEGER, directory TEXT, parent_id TEXT);"
        "CREATE TABLE message (id TEXT, session_id TEXT, time_updated INTEGER, data TEXT);"
        "CREATE TABLE part (id TEXT, message_id TEXT, data TEXT);"
        "INSERT INTO session VALUES ('ses_1', 'Refactor', 1700000000000, " +
        folder +
        ", NULL);"
        "INSERT INTO message VALUES ('msg_1', 'ses_1', 1700000000100, '{\"role\":\"user\"}');"
        "INSERT INTO part VALUES ('prt_1', 'msg_1', '{\"type\":\"text\",\"text\":\"Go\"}');"
        "INSERT INTO message VALUES ('msg_2', 'ses_1', 1700000000200, "
        "'{\"role\":\"assistant\",\"finish\":\"stop\"}');"
        "INSERT INTO part VALUES ('prt_2', 'msg_2', '{\"type\":\"text\",\"text\":\"Gone\"}');";
    ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);

    // A start of exactly kStart matches the session's creation time, so the session is accepted.
    Ran ran = probe({"opencode", work.string(), std::to_string(kStart)});
    // No file line here: the opencode output begins with the dump.
    EXPECT_EQ(ran.out, dump("Waiting", "1700000000200", "\"Gone\"", "\"Refactor\"", "\"ses_1\"") +
                           "User: Go\n"
                           "Agent: Gone\n");
    // Started long after the session: not this agent's.
    EXPECT_EQ(probe({"opencode", work.string(), std::to_string(kStart + 1000)}).out, "no session\n");
}

}  // namespace
