// pi and harness session files: the session folder's name, which file is
// chosen for a folder and a start time, the status of a file's head and tail,
// and its history.
#include "readers/pi_session.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "model/time.h"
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

constexpr std::uint64_t kDefault = 1'234;            // the default since of every row
constexpr std::uint64_t kStamp = 1'700'000'000'000;  // 2023-11-14T22:13:20Z
constexpr const char* kStampText = "2023-11-14T22:13:20.000Z";

// One "message" record.
std::string message(const std::string& role, const std::string& content, const std::string& more = "") {
    // Builds one JSONL line: a "message" record stamped with kStampText whose inner object has the
    // role and the content, which is raw JSON (a quoted string or an array); more is spliced right
    // after the content to add fields such as errorMessage.
    return std::string(R"({"type":"message","timestamp":")") + kStampText + R"(","message":{"role":")" +
           role + R"(","content":)" + content + more + "}}\n";
}

// Builds an expected status; any field a row leaves out stays empty, so each row names only what
// the reader must set.
SessionStatus status_of(std::optional<AgentState> state, std::optional<std::uint64_t> since,
                        std::optional<std::string> last = std::nullopt,
                        std::optional<std::string> title = std::nullopt,
                        std::optional<std::string> id = std::nullopt) {
    SessionStatus s;
    s.state = state;
    s.since = since;
    s.last_message = std::move(last);
    s.title = std::move(title);
    s.session_id = std::move(id);
    return s;
}

TEST(PiSession, FolderNames) {
    struct Row {
        const char* name;
        const char* folder;
        const char* want;
    };
    // Leading forward slashes are dropped, then each slash, backslash or colon becomes one dash
    // and the result is wrapped in "--" on both sides: "C:\work\app" gives "C--work-app" and then
    // "--C--work-app--". A leading backslash is kept as a dash, and other characters, spaces
    // included, stay as they are.
    static const Row kRows[] = {
        {"name-1.1 plain", "/home/u/proj", "--home-u-proj--"},
        {"name-1.2 doubled slashes", "//srv//x", "--srv--x--"},
        {"name-1.3 drive letter", "C:\\work\\app", "--C--work-app--"},
        {"name-1.4 extended-length prefix", "\\\\?\\C:\\work\\app", "----?-C--work-app--"},
        {"name-1.5 leading backslash stays", "\\share", "---share--"},
        {"name-1.6 other characters stay", "/home/u/my app/\xC3\xA9.d", "--home-u-my app-\xC3\xA9.d--"},
        {"name-1.7 empty", "", "----"},
    };
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(readers::pi_session_folder_name(row.folder), row.want);
    }
}

// A pi store under PI_CODING_AGENT_DIR and a harness store under
// VESMARK_CODING_AGENT_DIR, with a working folder that exists.
struct PiStores : ::testing::Test {
    // Supplies the home folder that the stores fall back to when neither variable is set.
    testing_support::FakeProfile profile;
    TempDir tmp;
    // The working folder is canonical so that the folder name written by session() matches the one
    // the reader derives from the canonical path.
    fs::path work = fs::canonical(tmp.path()) / "proj";
    fs::path pi = tmp.path() / "pi-agent";
    fs::path harness = tmp.path() / "harness-agent";
    // Members are built in declaration order, so pi and harness already hold their paths when
    // these variables are set for the fixture's lifetime.
    ScopedEnv pi_env{"PI_CODING_AGENT_DIR", pi.string()};
    ScopedEnv harness_env{"VESMARK_CODING_AGENT_DIR", harness.string()};

    // Only the working folder is created; a store's folders appear only when session() writes into
    // them.
    void SetUp() override { fs::create_directories(work); }

    // Writes a session file of the working folder with a modification time.
    fs::path session(const fs::path& agent, const std::string& name, std::uint64_t modified_ms) {
        const fs::path file = agent / "sessions" / readers::pi_session_folder_name(work.string()) / name;
        fs::create_directories(file.parent_path());
        // TempDir::write takes a path relative to its root, hence fs::relative; each file holds
        // one user message.
        tmp.write(fs::relative(file, tmp.path()).string(), message("user", R"("hi")"));
        // The modification time is set after writing, because writing would overwrite it.
        testing_support::set_modified_ms(file, modified_ms);
        return file;
    }
};

TEST_F(PiStores, ChoosesTheNewestFileOfTheFolder) {
    const std::uint64_t start_s = 1'700'000'000;
    // 61 s before the start is one second past the allowed 60 s, so with start_s given no file
    // qualifies.
    const fs::path old = session(pi, "old.jsonl", (start_s - 61) * 1000);
    EXPECT_EQ(readers::latest_pi_session(work.string(), start_s, false), std::nullopt)
        << "a file from more than 60 s before the start is not this agent's";
    // A start of 0 disables the cutoff; the result reports the file's modification time in
    // milliseconds.
    auto any = readers::latest_pi_session(work.string(), 0, false);
    ASSERT_TRUE(any);
    EXPECT_EQ(any->path, old);
    EXPECT_EQ(any->modified_ms, (start_s - 61) * 1000);

    // Exactly 60 s before the start still qualifies, so the bound is inclusive.
    const fs::path edge = session(pi, "edge.jsonl", (start_s - 60) * 1000);
    // Newer than edge, but not a .jsonl file, so it is ignored.
    session(pi, "notes.txt", start_s * 1000);
    auto chosen = readers::latest_pi_session(work.string(), start_s, false);
    ASSERT_TRUE(chosen);
    EXPECT_EQ(chosen->path, edge);
    // Just 5 ms newer than the start, yet it wins: among qualifying files the newest modification
    // time is chosen.
    const fs::path newer = session(pi, "newer.jsonl", start_s * 1000 + 5);
    EXPECT_EQ(readers::latest_pi_session(work.string(), start_s, false)->path, newer);

    // The folder is compared under its canonical path: a link to it finds the same file.
    fs::create_directory_symlink(work, tmp.path() / "link");
    EXPECT_EQ(readers::latest_pi_session((tmp.path() / "link").string(), start_s, false)->path, newer);
    // A folder with no session folder in the store gives nothing.
    EXPECT_EQ(readers::latest_pi_session((tmp.path() / "elsewhere").string(), 0, false), std::nullopt);
}

TEST_F(PiStores, HarnessFlagPicksTheHarnessStore) {
    const fs::path pi_file = session(pi, "a.jsonl", 5'000);
    // The harness store is still empty, and the true flag does not fall back to the pi store.
    EXPECT_EQ(readers::latest_pi_session(work.string(), 0, true), std::nullopt);
    const fs::path harness_file = session(harness, "b.jsonl", 4'000);
    EXPECT_EQ(readers::latest_pi_session(work.string(), 0, true)->path, harness_file);
    // Each flag reads only its own store, even though the pi file (5,000 ms) is newer than the
    // harness file (4,000 ms).
    EXPECT_EQ(readers::latest_pi_session(work.string(), 0, false)->path, pi_file);
}

TEST_F(PiStores, WithoutVariablesTheStoresLieInTheHome) {
    // Both variables are unset only for this test; the fixture's ScopedEnv members were built
    // earlier.
    ScopedEnv no_pi{"PI_CODING_AGENT_DIR", std::nullopt};
    ScopedEnv no_harness{"VESMARK_CODING_AGENT_DIR", std::nullopt};
    EXPECT_EQ(readers::pi_agent_dir(false), profile.home() / ".pi/agent");
    EXPECT_EQ(readers::pi_agent_dir(true), profile.home() / ".vesmark/agent");
    const fs::path file = session(profile.home() / ".pi/agent", "s.jsonl", 9'000);
    EXPECT_EQ(readers::latest_pi_session(work.string(), 0, false)->path, file);
    // An empty variable counts as unset.
    ScopedEnv empty{"PI_CODING_AGENT_DIR", std::string()};
    EXPECT_EQ(readers::pi_agent_dir(false), profile.home() / ".pi/agent");
}

TEST(PiSession, Status) {
    struct Row {
        const char* name;
        std::string text;
        SessionStatus want;
    };
    const std::string session = R"({"type":"session","id":"s-1"})"
                                "\n";
    const std::string long_name(200, 'n');
    // The last message record decides the state: assistant text gives Waiting with that text
    // trimmed, or errorMessage when there is no text; a tool call, a tool result or a user message
    // last gives Working; no message gives Idle. since comes from the last message's timestamp
    // when it has a zone, else the default. The title is the first line of the first user message
    // that has text, clipped to 80 characters plus a marker; a session_info name replaces it
    // unclipped. The id follows the last session record and is cleared when that id is not text.
    const Row rows[] = {
        {"pi-3.1 text and tool call",
         session + message("user", R"("fix it")") +
             message("assistant",
                     R"([{"type":"text","text":"Let me look"},{"type":"toolCall","name":"bash"}])"),
         status_of(AgentState::Working, kStamp, std::nullopt, "fix it", "s-1")},
        {"pi-3.2 text only", message("assistant", R"([{"type":"text","text":"  Done.  "}])"),
         status_of(AgentState::Waiting, kStamp, "Done.")},
        {"pi-3.3 tool result last",
         message("assistant", R"([{"type":"text","text":"x"}])") +
             message("toolResult", R"([{"type":"text","text":"ok"}])"),
         status_of(AgentState::Working, kStamp)},
        {"pi-3.4 error without content", message("assistant", "[]", R"(,"errorMessage":"Rate limited")"),
         status_of(AgentState::Waiting, kStamp, "Rate limited")},
        {"pi-3.5 text wins over error", message("assistant", R"("partial")", R"(,"errorMessage":"cut")"),
         status_of(AgentState::Waiting, kStamp, "partial")},
        {"pi-3.6 empty text gives an empty message", message("assistant", R"("")"),
         status_of(AgentState::Waiting, kStamp, "")},
        {"pi-3.7 neither text nor error", message("assistant", R"([{"type":"image"}])"),
         status_of(AgentState::Waiting, kStamp)},
        {"pi-3.8 session only", session,
         status_of(AgentState::Idle, kDefault, std::nullopt, std::nullopt, "s-1")},
        {"pi-3.9 no role",
         R"({"type":"message","message":{"content":"x"}})"
         "\n",
         status_of(AgentState::Working, kDefault)},
        {"pi-3.10 title: first line of a three-line prompt",
         message("user", R"("First line\r\nsecond\nthird")"),
         status_of(AgentState::Working, kStamp, std::nullopt, "First line")},
        {"pi-3.11 a session name replaces the title whole",
         message("user", R"("Prompt")") + R"({"type":"session_info","name":")" + long_name + "\"}\n",
         status_of(AgentState::Working, kStamp, std::nullopt, long_name)},
        {"pi-3.12 a user message without text does not end the search",
         message("user", R"([{"type":"image"}])") + message("user", R"("Second")") +
             message("user", R"("Third")"),
         status_of(AgentState::Working, kStamp, std::nullopt, "Second")},
        {"pi-3.13 a session record without a text id clears it",
         session + R"({"type":"session","id":7})"
                   "\n",
         status_of(AgentState::Idle, kDefault)},
        {"pi-3.14 a later session record replaces the id",
         session + R"({"type":"session","id":"s-2"})"
                   "\n",
         status_of(AgentState::Idle, kDefault, std::nullopt, std::nullopt, "s-2")},
        {"pi-3.15 a timestamp without a zone keeps the default",
         R"({"type":"message","timestamp":"2023-11-14T22:13:20","message":{"role":"assistant","content":"a"}})"
         "\n",
         status_of(AgentState::Waiting, kDefault, "a")},
        {"pi-3.16 a title is clipped to 80 characters", message("user", "\"" + std::string(81, 't') + "\""),
         status_of(AgentState::Working, kStamp, std::nullopt, std::string(80, 't') + "\xE2\x80\xA6")},
        {"pi-3.17 broken lines are skipped",
         "not json\n" + message("assistant", R"("ok")") + R"({"type":"message","message":{"role":"user")",
         status_of(AgentState::Waiting, kStamp, "ok")},
    };
    TempDir dir;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Every row writes the same file name, so each row's text replaces the previous one.
        const fs::path file = dir.write("s.jsonl", row.text);
        EXPECT_EQ(readers::pi_session_status(file, kDefault).describe(), row.want.describe());
    }
    // No file: the default since and nothing else.
    EXPECT_EQ(readers::pi_session_status(dir.path() / "none.jsonl", kDefault),
              status_of(std::nullopt, kDefault));
}

TEST(PiSession, HeadAndTailWindows) {
    TempDir dir;
    // A first prompt past the first 128 KiB gives no title; a message record
    // before the last 512 KiB does not decide the state.
    const std::string filler = R"({"type":"custom","data":")" + std::string(1000, 'f') + "\"}\n";
    std::string text = R"({"type":"session","id":"s-big"})"
                       "\n";
    while (text.size() < 140'000) text += filler;
    text += message("user", R"("late prompt")");
    text += message("assistant", R"("old answer")");
    while (text.size() < 140'000 + 530'000) text += filler;
    const fs::path file = dir.write("big.jsonl", text);
    // Only the id, found in the head, survives: Idle with the default since.
    EXPECT_EQ(readers::pi_session_status(file, kDefault).describe(),
              status_of(AgentState::Idle, kDefault, std::nullopt, std::nullopt, "s-big").describe());
}

TEST(PiSession, History) {
    TempDir dir;
    // The input covers the history rules: an image part and a non-string text part are skipped,
    // tool calls carry their name and command, errorMessage follows the content, a toolResult
    // record adds nothing, blank user text is dropped, and a numeric timestamp is not kept.
    std::string text = message("user", R"([{"type":"text","text":"Please fix"},{"type":"image"}])") +
                       message("assistant",
                               R"([{"type":"text","text":"On it"},{"type":"toolCall","name":"bash",)"
                               R"("arguments":{"command":"make test"}},{"type":"toolCall","arguments":{}},)"
                               R"({"type":"text","text":7}])",
                               R"(,"errorMessage":"Stopped")") +
                       message("toolResult", R"("output")") +
                       R"({"type":"message","timestamp":5,"message":{"role":"user","content":"  "}})"
                       "\n"
                       R"({"type":"message","timestamp":5,"message":{"role":"user","content":"No time"}})"
                       "\n";
    const fs::path file = dir.write("h.jsonl", text);
    // A tool call without a name or command is shown as "tool"; the error becomes its own agent
    // entry after the tool calls.
    const std::vector<model::ChatMessage> want = {
        {Role::User, "Please fix", kStampText},
        {Role::Agent, "On it", kStampText},
        {Role::Tool, "bash \xC2\xB7 make test", kStampText},
        {Role::Tool, "tool", kStampText},
        {Role::Agent, "Stopped", kStampText},
        {Role::User, "No time", std::nullopt},
    };
    EXPECT_EQ(readers::pi_history(file), want);

    // 130 turns: the newest 120 are kept.
    std::string many;
    // 130 user turns, numbered 0 to 129.
    for (int i = 0; i < 130; ++i) many += message("user", "\"turn " + std::to_string(i) + "\"");
    const auto turns = readers::pi_history(dir.write("many.jsonl", many));
    ASSERT_EQ(turns.size(), 120u);
    // The oldest ten are dropped, so the kept list starts at turn 10 and ends at turn 129.
    EXPECT_EQ(turns.front().text, "turn 10");
    EXPECT_EQ(turns.back().text, "turn 129");
    // A missing file gives an empty history.
    EXPECT_TRUE(readers::pi_history(dir.path() / "none.jsonl").empty());
}

}  // namespace
