// Gemini CLI chat files: which project folder and chat file belong to a
// working folder, how the records replay into the message list, and the
// status and history of that list.
#include "readers/gemini_chat.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/json/writer.h"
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

// Fallback `since`. Idle results with nothing recognised, and a missing file, expect it back.
constexpr std::uint64_t kDefault = 77;
// The epoch milliseconds for `kStampText`. Every `msg` record carries that text, so statuses built
// from records expect `since == kStamp`; the two constants must change together.
constexpr std::uint64_t kStamp = 1'700'000'000'000;
constexpr const char* kStampText = "2023-11-14T22:13:20.000Z";

// One message record.
std::string msg(const std::string& id, const std::string& type, const std::string& content,
                const std::string& more = "") {
    // Unlike the other readers' helpers, this one ends the record with a line feed, so rows
    // concatenate records directly. `content` and `more` are raw JSON, `more` starting with a
    // comma.
    return R"({"id":")" + id + R"(","type":")" + type + R"(","timestamp":")" + kStampText +
           R"(","content":)" + content + more + "}\n";
}

// First-line header with the session id. It has no "id" or "type", so replay drops it (row 1.6),
// while the status still reads its sessionId.
const std::string kHeader = R"({"sessionId":"g-1","projectHash":"h","startTime":"x"})"
                            "\n";

// Builds the expected status field by field, leaving everything else default. Trailing arguments
// can be omitted for rows with no message, title or id.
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

// The ids of the replayed list, in order.
std::vector<std::string> ids(const std::vector<pv::json::Value>& list) {
    // A message without a string id shows as "?", so a wrongly kept record still makes the
    // comparison fail visibly.
    std::vector<std::string> out;
    for (const auto& m : list) {
        const auto* id = m.find("id");
        out.push_back(id && id->is_string() ? id->as_string() : "?");
    }
    return out;
}

TEST(GeminiChat, Replay) {
    struct Row {
        const char* name;
        std::string text;
        std::vector<std::string> ids;
    };
    // Rules shown by the rows: a message record with a known id replaces it in place (1.2);
    // "$rewindTo" drops that id and everything after it, and does nothing for an unknown id (1.3,
    // 1.4); "$set" with messages replaces the whole list and wins over a rewind in the same record
    // (1.8).
    const Row rows[] = {
        {"replay-1.1 set, then one more",
         R"({"$set":{"messages":[{"id":"a","type":"user"},{"id":"b","type":"gemini"}]}})"
         "\n" +
             msg("c", "user", R"("x")"),
         {"a", "b", "c"}},
        {"replay-1.2 a known id is replaced where it stands",
         msg("a", "user", R"("1")") + msg("b", "gemini", R"("2")") + msg("a", "info", R"("3")"),
         {"a", "b"}},
        {"replay-1.3 rewind drops the message and what follows",
         msg("a", "user", R"("1")") + msg("b", "gemini", R"("2")") + msg("c", "user", R"("3")") +
             R"({"$rewindTo":"b"})"
             "\n",
         {"a"}},
        {"replay-1.4 rewind to an unknown id does nothing",
         msg("a", "user", R"("1")") + R"({"$rewindTo":"zz"})"
                                      "\n",
         {"a"}},
        {"replay-1.5 a set without messages does nothing",
         msg("a", "user", R"("1")") + R"({"$set":{"lastUpdated":"t"}})"
                                      "\n",
         {"a"}},
        {"replay-1.6 records without id or type are ignored",
         kHeader + R"({"id":"n","type":null})"
                   "\n"
                   R"({"id":5,"type":"user"})"
                   "\n"
                   R"({"type":"user"})"
                   "\n",
         {}},
        {"replay-1.7 a rewind that is not text reads as a message",
         R"({"id":"r","type":"user","$rewindTo":1})"
         "\n",
         {"r"}},
        {"replay-1.8 set wins over rewind in one record",
         msg("a", "user", R"("1")") + R"({"$set":{"messages":[{"id":"s"}]},"$rewindTo":"a"})"
                                      "\n",
         {"s"}},
        {"replay-1.9 replace after a set finds ids of the set",
         R"({"$set":{"messages":[{"id":"a","type":"user"},{"id":"b","type":"gemini"}]}})"
         "\n" +
             msg("a", "user", R"("new")") +
             R"({"$rewindTo":"b"})"
             "\n" +
             msg("c", "gemini", R"("x")"),
         {"a", "c"}},
    };
    TempDir dir;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Every row reuses the file name c.jsonl.
        EXPECT_EQ(ids(readers::gemini_chat_lines(dir.write("c.jsonl", row.text))), row.ids);
    }
    // A missing chat file replays to an empty list, not an error.
    EXPECT_TRUE(readers::gemini_chat_lines(dir.path() / "none.jsonl").empty());
}

TEST(GeminiChat, Status) {
    struct Row {
        const char* name;
        std::string text;
        SessionStatus want;
    };
    // A two-line prompt. Titles take only its first line, "Fix the build".
    const std::string prompt = msg("p", "user", R"("Fix the build\nplease")");
    // A user text that starts with "/", "?" or "<" is not a prompt: it gives neither a title nor a
    // Working state (2.4, 2.11, 2.12). A gemini answer is Waiting unless it has tool calls or
    // blank content (2.7, 2.9). Info and error records give Waiting as well.
    const Row rows[] = {
        {"gemini-2.1 a prompt", kHeader + prompt,
         status_of(AgentState::Working, kStamp, std::nullopt, "Fix the build", "g-1")},
        {"gemini-2.2 an answer", kHeader + prompt + msg("a", "gemini", R"("  Fixed.  ")"),
         status_of(AgentState::Waiting, kStamp, "Fixed.", "Fix the build", "g-1")},
        {"gemini-2.3 rewound answer leaves the prompt",
         prompt + msg("a", "gemini", R"("Fixed.")") +
             R"({"$rewindTo":"a"})"
             "\n",
         status_of(AgentState::Working, kStamp, std::nullopt, "Fix the build")},
        {"gemini-2.4 a command is passed over",
         prompt + msg("a", "gemini", R"("Fixed.")") + msg("c", "user", R"("  /stats")"),
         status_of(AgentState::Waiting, kStamp, "Fixed.", "Fix the build")},
        {"gemini-2.5 info gives waiting", prompt + msg("i", "info", R"("Request cancelled.")"),
         status_of(AgentState::Waiting, kStamp, "Request cancelled.", "Fix the build")},
        {"gemini-2.6 empty error gives no message", prompt + msg("e", "error", R"("")"),
         status_of(AgentState::Waiting, kStamp, std::nullopt, "Fix the build")},
        {"gemini-2.7 a tool call",
         prompt + msg("a", "gemini", R"("Running")", R"(,"toolCalls":[{"name":"x"}])"),
         status_of(AgentState::Working, kStamp, std::nullopt, "Fix the build")},
        {"gemini-2.8 an empty tool call list", prompt + msg("a", "gemini", R"("Done")", R"(,"toolCalls":[])"),
         status_of(AgentState::Waiting, kStamp, "Done", "Fix the build")},
        {"gemini-2.9 a blank answer", prompt + msg("a", "gemini", R"(" \n ")"),
         status_of(AgentState::Working, kStamp, std::nullopt, "Fix the build")},
        {"gemini-2.10 display content before content",
         msg("p", "user", R"("raw")", R"(,"displayContent":[{"text":"Shown"}])"),
         status_of(AgentState::Working, kStamp, std::nullopt, "Shown")},
        {"gemini-2.11 nothing recognised",
         kHeader + msg("u", "user", R"("<ctx>")") + msg("t", "tool_group", R"("x")"),
         status_of(AgentState::Idle, kDefault, std::nullopt, std::nullopt, "g-1")},
        {"gemini-2.12 prompts starting with ? or < are no prompts",
         msg("q", "user", R"("?help")") + msg("a", "gemini", R"("Hi")"),
         status_of(AgentState::Waiting, kStamp, "Hi")},
        {"gemini-2.13 the title comes from the first prompt",
         msg("c", "user", R"("/clear")") + prompt + msg("p2", "user", R"("Second")"),
         status_of(AgentState::Working, kStamp, std::nullopt, "Fix the build")},
        {"gemini-2.14 the session id of a later line is not taken", "not json\n" + kHeader,
         status_of(AgentState::Idle, kDefault, std::nullopt, std::nullopt, "g-1")},
        {"gemini-2.15 a first line past 4096 bytes gives no id",
         R"({"sessionId":"g-1","pad":")" + std::string(5000, 'x') + "\"}\n" + prompt,
         status_of(AgentState::Working, kStamp, std::nullopt, "Fix the build")},
    };
    TempDir dir;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const fs::path file = dir.write("c.jsonl", row.text);
        // Both sides are compared as `describe()` text, so a failure prints the full expected and
        // actual statuses.
        EXPECT_EQ(readers::gemini_session_status(file, kDefault).describe(), row.want.describe());
    }
    // A missing file gives Idle at the fallback time, where the Claude and Codex readers give no
    // state.
    EXPECT_EQ(readers::gemini_session_status(dir.path() / "none.jsonl", kDefault),
              status_of(AgentState::Idle, kDefault));
}

TEST(GeminiChat, History) {
    TempDir dir;
    // The "/stats" command and the info record leave no history entry. Each tool call becomes its
    // own Tool entry, "name" plus separator plus its command or file_path argument, or "tool" when
    // it has no name. The error's parts give an Agent entry. The last record's numeric timestamp
    // gives no timestamp, and its empty content gives no Agent entry.
    const std::string text =
        msg("p", "user", R"("Fix it")") + msg("c", "user", R"("/stats")") +
        msg("a", "gemini", R"("Looking")",
            R"(,"toolCalls":[{"name":"run_shell_command","args":{"command":"ls"}},{"args":{}}])") +
        msg("i", "info", R"("Cancelled")") + msg("e", "error", R"([{"text":"Quota"}])") +
        R"({"id":"t","type":"gemini","timestamp":3,"content":"","toolCalls":[{"name":"read_file","args":{"file_path":"a.c"}}]})"
        "\n";
    const std::vector<model::ChatMessage> want = {
        {Role::User, "Fix it", kStampText},
        {Role::Agent, "Looking", kStampText},
        {Role::Tool, "run_shell_command \xC2\xB7 ls", kStampText},
        {Role::Tool, "tool", kStampText},
        {Role::Agent, "Quota", kStampText},
        {Role::Tool, "read_file \xC2\xB7 a.c", std::nullopt},
    };
    EXPECT_EQ(readers::gemini_history(dir.write("h.jsonl", text)), want);

    std::string many;
    // 125 user turns, numbered from 0.
    for (int i = 0; i < 125; ++i)
        many += msg("m" + std::to_string(i), "user", "\"turn " + std::to_string(i) + "\"");
    const auto turns = readers::gemini_history(dir.write("many.jsonl", many));
    // History keeps only the last 120 messages: 125 − 120 drops turns 0 to 4, so "turn 5" comes
    // first.
    ASSERT_EQ(turns.size(), 120u);
    EXPECT_EQ(turns.front().text, "turn 5");
}

// A Gemini home under GEMINI_CLI_HOME with a working folder that exists.
struct GeminiHome : ::testing::Test {
    // Members start in declaration order. `tmp` must come before `work`, `home` and `env`, which
    // all use its path, and `fs::canonical` needs the temp folder to exist already.
    testing_support::FakeProfile profile;
    TempDir tmp;
    fs::path work = fs::canonical(tmp.path()) / "proj";
    fs::path home = tmp.path() / "gh/.gemini";
    // Points the reader at tmp/gh, so `home` (tmp/gh/.gemini) is where `chat`, `root` and
    // `projects` write.
    ScopedEnv env{"GEMINI_CLI_HOME", (tmp.path() / "gh").string()};

    // `work` must exist as a folder before any lookup; `canonical` above resolved only its parent.
    void SetUp() override { fs::create_directories(work); }

    fs::path chat(const std::string& project, const std::string& name, std::uint64_t modified_ms) {
        // Every chat file gets `kHeader` as its text. The lookup tests use only its path and
        // modified time.
        const fs::path file = tmp.write("gh/.gemini/tmp/" + project + "/chats/" + name, kHeader);
        // Sets the modified time the chat choice compares. `found->modified_ms` reports this value
        // back.
        testing_support::set_modified_ms(file, modified_ms);
        return file;
    }
    void root(const std::string& project, const std::string& text) {
        tmp.write("gh/.gemini/tmp/" + project + "/.project_root", text);
    }
    void projects(const std::string& json) { tmp.write("gh/.gemini/projects.json", json); }
};

TEST_F(GeminiHome, HomeFolder) {
    // With GEMINI_CLI_HOME set, the home is that folder plus ".gemini".
    EXPECT_EQ(readers::gemini_home(), home);
    ScopedEnv unset{"GEMINI_CLI_HOME", std::nullopt};
    // With the variable unset, the home is the profile home plus ".gemini".
    EXPECT_EQ(readers::gemini_home(), profile.home() / ".gemini");
}

TEST_F(GeminiHome, ProjectsJsonNamesTheProject) {
    const fs::path listed = chat("listed", "a.jsonl", 1'000);
    chat("other", "b.jsonl", 2'000);
    root("other", work.string());
    // The key is written through the JSON writer, so a path with backslashes comes out escaped and
    // still matches when read back.
    const std::string key = pv::json::compact(pv::json::Ordered(work.string()));
    // "other" has a matching root file and a newer chat, yet the listed project wins:
    // projects.json is consulted first.
    projects(R"({"projects":{)" + key + R"(:"listed"}})");
    auto found = readers::latest_gemini_chat(work.string(), 0);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->path, listed);
    EXPECT_EQ(found->modified_ms, 1'000u);

    // A name that is not one folder name is not followed; the search takes over.
    projects(R"({"projects":{)" + key + R"(:"../other"}})");
    EXPECT_EQ(readers::latest_gemini_chat(work.string(), 0)->path.parent_path().parent_path().filename(),
              "other");
    // So does a projects file that does not parse.
    projects("{");
    EXPECT_EQ(readers::latest_gemini_chat(work.string(), 0)->path.parent_path().parent_path().filename(),
              "other");
}

TEST_F(GeminiHome, ProjectRootSearch) {
    std::string upper = work.string();
    // `upper` differs from `work` only in letter case, to show that root matching is
    // case-sensitive both ways.
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const fs::path other_case = chat("upper", "u.jsonl", 1'000);
    root("upper", upper);
    const fs::path match = chat("match", "m.jsonl", 1'000);
    root("match", work.string() + "\n");
    // A trailing line feed is trimmed; letter case counts, both ways.
    EXPECT_EQ(readers::latest_gemini_chat(work.string(), 0)->path, match);
    EXPECT_EQ(readers::latest_gemini_chat(upper, 0)->path, other_case);
    // A root file that is not UTF-8 is no match.
    root("match", work.string() + "\xFF");
    EXPECT_EQ(readers::latest_gemini_chat(work.string(), 0), std::nullopt);
    // Without "tmp" there is nothing to find.
    fs::remove_all(home / "tmp");
    EXPECT_EQ(readers::latest_gemini_chat(work.string(), 0), std::nullopt);
}

TEST_F(GeminiHome, ChatFileChoice) {
    // The second argument is a start time in seconds, while modified times are in milliseconds,
    // hence the "* 1000".
    const std::uint64_t start_s = 1'700'000'000;
    root("p", work.string());
    chat("p", "old.jsonl", (start_s - 61) * 1000);
    // A chat modified 61 s before the start is not taken, so only chats modified near or after it
    // count.
    EXPECT_EQ(readers::latest_gemini_chat(work.string(), start_s), std::nullopt);
    const fs::path a = chat("p", "a.jsonl", start_s * 1000);
    chat("p", "b.json", start_s * 1000 + 9);
    fs::create_directories(home / "tmp/p/chats/dir.jsonl");
    testing_support::set_modified_ms(home / "tmp/p/chats/dir.jsonl", start_s * 1000 + 9);
    // b.json is newer but not ".jsonl", and dir.jsonl is newer but a folder, so only a.jsonl
    // qualifies.
    EXPECT_EQ(readers::latest_gemini_chat(work.string(), start_s)->path, a);
}

}  // namespace
