// `pyrvane-engine hook` through the real program: every rule and fixed text
// of Claude Code's and Codex's events, the merge of a session's events, the
// previous Codex notify program, and bad input. The status is always 0 and
// nothing is ever written on standard output.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <thread>

#include "common/json/reader.h"
#include "hooks/event_files.h"
#include "hooks/event_store.h"
#include "hooks/take_event.h"
#include "support/run_process.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using model::AgentState;
using model::HookEvent;
using model::QuestionKind;
using testing_support::Ran;

// Runs the engine's `hook` subcommand as a child process, with LOCALAPPDATA pointed at a per-test
// temporary folder, and reads back what it left under "Vesmark Pyrvane/events" through the same
// hooks library the app uses. The Hook fixture builds the argument list and environment, and its
// claude helper asserts a silent, successful exit before any file is inspected. Table tests give
// each input its own session or thread id so the files stay apart, while the sequence tests reuse
// one session to see how later events merge into the stored one. PreviousNotify adds a shell
// script registered as the earlier Codex notify program and coordinates with it through marker
// files in the temporary folder. kMore is the tail that follows the count of hidden characters in
// a cut question detail, as in row 1.7.
const std::string kMore = " more characters not shown. Check the terminal before allowing.";

// Reads in binary so the bytes compare exactly; a file that cannot be opened gives an empty
// string, which wait_for_args relies on when the arguments never appear.
std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The error_code overloads keep a missing folder from throwing: it yields an empty set, so
// "nothing stored" holds whether or not the events folder was ever made.
std::set<std::string> names_in(const fs::path& dir) {
    std::set<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec); !ec && it != fs::directory_iterator(); it.increment(ec))
        names.insert(it->path().filename().string());
    return names;
}

// Fixture shared by every test here: a fresh temporary folder stands in for LOCALAPPDATA, and
// helpers run the engine and read its stored events.
class Hook : public ::testing::Test {
protected:
    // The support folder comes from LOCALAPPDATA, which must be ours alone.
    void SetUp() override { ::unsetenv("LOCALAPPDATA"); }

    // Every call becomes `hook <words...>`, with the input on standard input and the temporary
    // folder added to the child's environment as LOCALAPPDATA.
    Ran run(const std::vector<std::string>& words, const std::string& input = "") {
        std::vector<std::string> all{"hook"};
        all.insert(all.end(), words.begin(), words.end());
        return testing_support::run_engine(all, input, {"LOCALAPPDATA=" + tmp_.path().string()});
    }
    // Runs `hook claude` with the input and expects a silent success.
    void claude(const std::string& input) {
        Ran ran = run({"claude"}, input);
        EXPECT_EQ(ran.status, 0);
        EXPECT_EQ(ran.out, "");
        EXPECT_EQ(ran.err, "");
    }
    // The engine's support folder under LOCALAPPDATA; events() is the folder the hook writes one
    // file per session into.
    fs::path support() const { return tmp_.path() / "Vesmark Pyrvane"; }
    fs::path events() const { return support() / "events"; }
    // Parses a stored file through the library reader, so the checks see the event exactly as the
    // app would load it.
    std::optional<HookEvent> stored(const std::string& file) const {
        return hooks::read_event(events() / file);
    }

    // Each test gets its own folder, so no event file or notify script is shared between tests.
    testing_support::TempDir tmp_;
};

// What a row expects of the stored event; ancestors and times are checked elsewhere.
struct Want {
    AgentState state;
    // nullopt means the stored event must carry no question kind at all, as for Waiting and
    // Working rows.
    std::optional<QuestionKind> kind;
    std::optional<std::string> question;
    std::optional<std::string> detail;
    std::string choices;  // the choices as compact JSON, "null" for none
    std::optional<std::string> message;
    bool prompt_id;  // whether a prompt id is set
};

// One table case: a label for the failure trace, the raw hook input and the event it must produce.
struct ClaudeRow {
    const char* name;
    std::string input;  // without session_id; the row's number is added as one
    Want want;
};

// Drops the opening brace and splices the id in as the first key, so the input must begin with
// '{'; for n = 3 and {"a":1} the result is {"session_id":"row3","a":1}.
std::string with_session(const std::string& input, int n) {
    return "{\"session_id\":\"row" + std::to_string(n) + "\"," + input.substr(1);
}

TEST_F(Hook, ClaudeRules) {
    // 25,000 characters exceeds both caps: the question keeps 200 plus an ellipsis, and the detail
    // keeps 20,000 followed by a count of the 5,000 left out.
    const std::string long_command(25000, 'c');
    // The spaces on both sides check that the message is trimmed before it is cut: 2,500
    // characters become 2,000 plus an ellipsis.
    const std::string long_message = " " + std::string(2500, 'm') + " ";
    // Seventy characters of rule come out as "Always allow " plus 60 of them and an ellipsis in
    // row 1.9.
    const std::string rule70(70, 'r');
    // Ten options is more than the hook turns into choices, so row 1.4 falls back to an Other
    // question with no choices and no prompt id.
    const std::string ten_options = [] {
        std::string s;
        for (int i = 0; i < 10; ++i)
            s += std::string(i ? "," : "") + "{\"label\":\"o" + std::to_string(i) + "\"}";
        return s;
    }();
    // Left open after a trailing comma, so each Bash row supplies its own tool_input and closes
    // the object.
    const std::string bash = R"({"hook_event_name":"PermissionRequest","tool_name":"Bash",)";
    const std::string write =
        R"({"hook_event_name":"PermissionRequest","tool_name":"Write","tool_input":{"file_path":"/p/a.txt"},)";
    // With no command, the detail is the tool input pretty-printed with two-space indents.
    const std::string write_detail = "{\n  \"file_path\": \"/p/a.txt\"\n}";
    // Notable cases: the first question is trimmed and "(+1 more)" counts the other questions;
    // choices gain a default multiSelect of false and leave out permission_suggestions; a final
    // newline adds no line, while "\r\n" counts as one break; a notification's message is kept
    // untrimmed; a lowercase "stop" is an unknown name and means Working.
    const ClaudeRow rows[] = {
        {"claude-1.1 plan ready",
         R"({"hook_event_name":"PermissionRequest","tool_name":"ExitPlanMode","tool_input":{"plan":" 1. Do it\n"}})",
         {AgentState::NeedsInput, QuestionKind::Plan, "Its plan is ready. Start on it?", " 1. Do it\n",
          "null", std::nullopt, true}},
        {"claude-1.2 plan without a plan text",
         R"({"hook_event_name":"PermissionRequest","tool_name":"ExitPlanMode","tool_input":{"plan":3}})",
         {AgentState::NeedsInput, QuestionKind::Plan, "Its plan is ready. Start on it?", std::nullopt, "null",
          std::nullopt, true}},
        {"claude-1.3 two questions",
         R"({"hook_event_name":"PermissionRequest","tool_name":"AskUserQuestion","tool_input":{"questions":[)"
         R"({"question":" Which DB? ","header":"DB","options":[{"label":"Postgres","description":"server"},{"label":"SQLite"}]},)"
         R"({"question":"Port?","multiSelect":true,"options":[{"label":"80"}]}]},)"
         R"("permission_suggestions":[{"type":"setMode"}]})",
         {AgentState::NeedsInput, QuestionKind::Choice, "Which DB? (+1 more)", std::nullopt,
          R"({"questions":[{"question":"Which DB?","header":"DB","multiSelect":false,"options":[{"label":"Postgres","description":"server"},{"label":"SQLite"}]},)"
          R"({"question":"Port?","multiSelect":true,"options":[{"label":"80"}]}]})",
          std::nullopt, true}},
        {"claude-1.4 a question of ten options",
         R"({"hook_event_name":"PermissionRequest","tool_name":"AskUserQuestion","tool_input":{"questions":[{"question":"Q","options":[)" +
             ten_options + "]}]}}",
         {AgentState::NeedsInput, QuestionKind::Other, "Claude is asking you something", std::nullopt, "null",
          std::nullopt, false}},
        {"claude-1.5 a command of two lines",
         bash + R"("tool_input":{"command":"npm test\nnpm run lint\n","description":"Run the tests"}})",
         {AgentState::NeedsInput, QuestionKind::Permission,
          "Permission to run Bash \u00b7 npm test (+1 more line)", "npm test\nnpm run lint\n", "null",
          std::nullopt, true}},
        {"claude-1.6 a command of three lines",
         bash + R"("tool_input":{"command":"a\r\nb\nc"}})",
         {AgentState::NeedsInput, QuestionKind::Permission, "Permission to run Bash \u00b7 a (+2 more lines)",
          "a\r\nb\nc", "null", std::nullopt, true}},
        {"claude-1.7 a command of 25,000 characters",
         bash + R"("tool_input":{"command":")" + long_command + "\"}}",
         {AgentState::NeedsInput, QuestionKind::Permission,
          "Permission to run Bash \u00b7 " + std::string(200, 'c') + "\u2026",
          std::string(20000, 'c') + "\n\u2026 5000" + kMore, "null", std::nullopt, true}},
        {"claude-1.8 Write without suggestions",
         write + R"("permission_suggestions":[]})",
         {AgentState::NeedsInput, QuestionKind::Permission, "Permission to run Write \u00b7 /p/a.txt",
          write_detail, "null", std::nullopt, true}},
        {"claude-1.9 always: a rule of 70 characters",
         write + R"("permission_suggestions":[{"type":"addRules","rules":[{"ruleContent":")" + rule70 +
             R"("}]}]})",
         {AgentState::NeedsInput, QuestionKind::Permission, "Permission to run Write \u00b7 /p/a.txt",
          write_detail, R"({"always":"Always allow )" + std::string(60, 'r') + "\u2026\"}", std::nullopt,
          true}},
        {"claude-1.10 always: setMode",
         write + R"("permission_suggestions":[{"type":"setMode"}]})",
         {AgentState::NeedsInput, QuestionKind::Permission, "Permission to run Write \u00b7 /p/a.txt",
          write_detail, R"({"always":"Allow all edits this session"})", std::nullopt, true}},
        {"claude-1.11 always: addDirectories",
         write + R"("permission_suggestions":[{"type":"addDirectories"}]})",
         {AgentState::NeedsInput, QuestionKind::Permission, "Permission to run Write \u00b7 /p/a.txt",
          write_detail, R"({"always":"Always allow this folder"})", std::nullopt, true}},
        {"claude-1.12 always: addRules without a rule",
         write + R"("permission_suggestions":[{"type":"addRules"}]})",
         {AgentState::NeedsInput, QuestionKind::Permission, "Permission to run Write \u00b7 /p/a.txt",
          write_detail, R"({"always":"Always allow this"})", std::nullopt, true}},
        {"claude-1.13 always: another type",
         write + R"("permission_suggestions":[{"type":"toolAlwaysAllow"}]})",
         {AgentState::NeedsInput, QuestionKind::Permission, "Permission to run Write \u00b7 /p/a.txt",
          write_detail, R"({"always":"Don't ask again"})", std::nullopt, true}},
        {"claude-1.14 no tool at all",
         R"({"hook_event_name":"PermissionRequest"})",
         {AgentState::NeedsInput, QuestionKind::Permission, "Permission to run a tool", std::nullopt, "null",
          std::nullopt, true}},
        {"claude-2.1 idle prompt",
         R"({"hook_event_name":"Notification","notification_type":"idle_prompt"})",
         {AgentState::Waiting, std::nullopt, std::nullopt, std::nullopt, "null", std::nullopt, false}},
        {"claude-2.2 permission prompt of a fresh session",
         R"({"hook_event_name":"Notification","notification_type":"permission_prompt","message":" Claude needs your permission "})",
         {AgentState::NeedsInput, QuestionKind::Permission, " Claude needs your permission ", std::nullopt,
          "null", std::nullopt, false}},
        {"claude-2.3 elicitation dialog",
         R"({"hook_event_name":"Notification","notification_type":"elicitation_dialog","message":"Pick one"})",
         {AgentState::NeedsInput, QuestionKind::Other, "Pick one", std::nullopt, "null", std::nullopt,
          false}},
        {"claude-2.4 elicitation url dialog",
         R"({"hook_event_name":"Notification","notification_type":"elicitation_url_dialog","message":7})",
         {AgentState::NeedsInput, QuestionKind::Other, std::nullopt, std::nullopt, "null", std::nullopt,
          false}},
        {"claude-2.5 agent needs input",
         R"({"hook_event_name":"Notification","notification_type":"agent_needs_input","message":"Go?"})",
         {AgentState::NeedsInput, QuestionKind::Other, "Go?", std::nullopt, "null", std::nullopt, false}},
        {"claude-3.1 stop",
         R"({"hook_event_name":"Stop","last_assistant_message":"  Done.  "})",
         {AgentState::Waiting, std::nullopt, std::nullopt, std::nullopt, "null", "Done.", false}},
        {"claude-3.2 stop with a long message",
         R"({"hook_event_name":"Stop","last_assistant_message":")" + long_message + "\"}",
         {AgentState::Waiting, std::nullopt, std::nullopt, std::nullopt, "null",
          std::string(2000, 'm') + "\u2026", false}},
        {"claude-3.3 stop with a message that is no text",
         R"({"hook_event_name":"Stop","last_assistant_message":[]})",
         {AgentState::Waiting, std::nullopt, std::nullopt, std::nullopt, "null", std::nullopt, false}},
        {"claude-4.1 prompt submitted",
         R"({"hook_event_name":"UserPromptSubmit","prompt":"hi"})",
         {AgentState::Working, std::nullopt, std::nullopt, std::nullopt, "null", std::nullopt, false}},
        {"claude-4.2 tool failed",
         R"({"hook_event_name":"PostToolUseFailure"})",
         {AgentState::Working, std::nullopt, std::nullopt, std::nullopt, "null", std::nullopt, false}},
        {"claude-4.3 unknown name, case counts",
         R"({"hook_event_name":"stop"})",
         {AgentState::Working, std::nullopt, std::nullopt, std::nullopt, "null", std::nullopt, false}},
        {"claude-4.4 no name",
         R"({"cwd":"/w"})",
         {AgentState::Working, std::nullopt, std::nullopt, std::nullopt, "null", std::nullopt, false}},
    };
    // Rows are numbered from 1, which gives each one the session id "rowN" and the file
    // "claude-rowN.json".
    int n = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ++n;
        claude(with_session(row.input, n));
        // The file name is the source, a dash and the session id.
        auto e = stored("claude-row" + std::to_string(n) + ".json");
        ASSERT_TRUE(e.has_value());
        EXPECT_EQ(e->source, "claude");
        EXPECT_EQ(e->session_id, "row" + std::to_string(n));
        EXPECT_EQ(e->state, row.want.state);
        EXPECT_EQ(e->question_kind, row.want.kind);
        EXPECT_EQ(e->question, row.want.question);
        EXPECT_EQ(e->question_detail, row.want.detail);
        // Choices are compared as compact JSON, with the text "null" standing for an event without
        // choices.
        EXPECT_EQ(e->choices ? pv::json::compact(e->choices->serialize()) : "null", row.want.choices);
        EXPECT_EQ(e->message, row.want.message);
        EXPECT_EQ(e->prompt_id.has_value(), row.want.prompt_id);
        if (e->prompt_id) {
            // A prompt id, when set, is 16 lowercase hexadecimal characters.
            EXPECT_EQ(e->prompt_id->size(), 16u);
            EXPECT_EQ(e->prompt_id->find_first_not_of("0123456789abcdef"), std::string::npos);
        }
    }
}

// A Notification whose type is auth_success, absent or not a string changes nothing and creates no
// file.
TEST_F(Hook, ClaudeEventsThatWriteNothing) {
    const char* inputs[] = {
        R"({"session_id":"q","hook_event_name":"Notification","notification_type":"auth_success"})",
        R"({"session_id":"q","hook_event_name":"Notification"})",
        R"({"session_id":"q","hook_event_name":"Notification","notification_type":7})",
    };
    for (const char* input : inputs) {
        SCOPED_TRACE(input);
        claude(input);
    }
    EXPECT_EQ(names_in(events()), std::set<std::string>{});
}

// The stored line: compact, the 13 keys in their order, the hook's own parent
// chain (this test first) and the time it ran; and the status the session
// scanner takes from it.
TEST_F(Hook, StoresTheCompactLineTheScannerReads) {
    // Taken before the run in milliseconds since the epoch, so at >= before shows the time comes
    // from the hook's own run.
    const std::uint64_t before =
        static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                       std::chrono::system_clock::now().time_since_epoch())
                                       .count());
    claude(
        R"({"session_id":"abc","hook_event_name":"Stop","cwd":"/home/u/shop","transcript_path":"/t.jsonl",)"
        R"("last_assistant_message":"All done."})");
    const std::string line = read_file(events() / "claude-abc.json");
    // The stored file must parse as JSON, and its member order is checked against the fixed key
    // list.
    auto parsed = pv::json::parse(line);
    ASSERT_TRUE(parsed.ok());
    std::vector<std::string> keys;
    for (const auto& m : parsed->members()) keys.push_back(m.key);
    EXPECT_EQ(keys, (std::vector<std::string>{"source", "state", "sessionId", "cwd", "message", "question",
                                              "questionKind", "questionDetail", "promptId", "choices",
                                              "transcriptPath", "ancestors", "at"}));
    auto e = hooks::read_event(events() / "claude-abc.json");
    ASSERT_TRUE(e.has_value());
    // Serializing the loaded event gives back the file byte for byte, so the file is exactly the
    // compact line.
    EXPECT_EQ(line, e->to_line());
    ASSERT_FALSE(e->ancestors.empty());
    // The engine runs as a direct child of the test process, so the first ancestor recorded is the
    // test's pid.
    EXPECT_EQ(e->ancestors.front(), static_cast<std::uint32_t>(::getpid()));
    EXPECT_GE(e->at, before);
    EXPECT_EQ(e->cwd, "/home/u/shop");
    EXPECT_EQ(e->transcript_path, "/t.jsonl");

    // Passing the event's own time as "now" keeps the file within whatever age limit event_files
    // applies, so exactly one live file comes back.
    auto live = hooks::event_files(events(), e->at);
    ASSERT_EQ(live.size(), 1u);
    model::SessionStatus want;
    want.state = AgentState::Waiting;
    want.since = e->at;
    want.last_message = "All done.";
    want.session_id = "abc";
    // The scanner's status takes its state, time, last message and session id from the event; the
    // fields not set here are expected to stay at their defaults.
    EXPECT_EQ(hooks::event_status(live.front()), want);
}

TEST_F(Hook, SessionsOfEventsFollowEachOther) {
    const std::string request =
        R"({"session_id":"seq","hook_event_name":"PermissionRequest","tool_name":"Bash","tool_input":{"command":"ls"}})";
    // The raw bytes are kept so a later event can be shown to leave the file untouched, including
    // its time.
    claude(request);
    const std::string first = read_file(events() / "claude-seq.json");
    auto asked = hooks::read_event(events() / "claude-seq.json");
    ASSERT_TRUE(asked && asked->prompt_id);

    // The permission notification of the same prompt adds nothing.
    claude(
        R"({"session_id":"seq","hook_event_name":"Notification","notification_type":"permission_prompt","message":"Claude needs your permission to use Bash"})");
    // Identical bytes mean the notification changed neither the question, the prompt id nor the
    // time.
    EXPECT_EQ(read_file(events() / "claude-seq.json"), first);

    // The same request again is a new prompt.
    std::this_thread::sleep_for(2ms);
    claude(request);
    auto again = hooks::read_event(events() / "claude-seq.json");
    ASSERT_TRUE(again && again->prompt_id);
    EXPECT_NE(again->prompt_id, asked->prompt_id);
    EXPECT_GT(again->at, asked->at);

    // Work goes on: the question is gone.
    claude(R"({"session_id":"seq","hook_event_name":"PostToolUse","tool_name":"Bash"})");
    auto working = hooks::read_event(events() / "claude-seq.json");
    ASSERT_TRUE(working);
    EXPECT_EQ(working->state, AgentState::Working);
    EXPECT_EQ(working->question, std::nullopt);
    EXPECT_EQ(working->question_kind, std::nullopt);
    EXPECT_EQ(working->prompt_id, std::nullopt);
    EXPECT_EQ(working->choices, std::nullopt);
    EXPECT_EQ(working->question_detail, std::nullopt);

    // Working twice keeps the time work began.
    std::this_thread::sleep_for(2ms);
    // The time stays that of the first Working event, so `since` shows when work began rather than
    // the latest event.
    claude(R"({"session_id":"seq","hook_event_name":"UserPromptSubmit"})");
    EXPECT_EQ(hooks::read_event(events() / "claude-seq.json")->at, working->at);

    // A stop, then the idle prompt: the stop's message and time stay.
    claude(R"({"session_id":"seq","hook_event_name":"Stop","last_assistant_message":"A"})");
    auto stop = hooks::read_event(events() / "claude-seq.json");
    std::this_thread::sleep_for(2ms);
    claude(R"({"session_id":"seq","hook_event_name":"Notification","notification_type":"idle_prompt"})");
    // The whole event, time and message included, is the stop's; the idle prompt only confirms
    // Waiting.
    EXPECT_EQ(hooks::read_event(events() / "claude-seq.json"), stop);

    // After a stop, a permission notification is a question of its own.
    claude(
        R"({"session_id":"seq","hook_event_name":"Notification","notification_type":"permission_prompt","message":"Claude needs your permission to use Bash"})");
    auto notified = hooks::read_event(events() / "claude-seq.json");
    ASSERT_TRUE(notified);
    EXPECT_EQ(notified->state, AgentState::NeedsInput);
    EXPECT_EQ(notified->question_kind, QuestionKind::Permission);
    EXPECT_EQ(notified->question, "Claude needs your permission to use Bash");
    EXPECT_EQ(notified->message, std::nullopt);
    // One session id means one file throughout the sequence.
    EXPECT_EQ(names_in(events()), std::set<std::string>{"claude-seq.json"});
}

// Input that is not an object is still stored, as Working, keyed by the parent's pid, which here
// is the test process.
TEST_F(Hook, ClaudeInputWithoutSessionIsKeyedByTheParent) {
    claude("[1,2]");
    const std::string file = "claude-pid" + std::to_string(::getpid()) + ".json";
    auto e = stored(file);
    ASSERT_TRUE(e.has_value());
    EXPECT_EQ(e->state, AgentState::Working);
    EXPECT_EQ(e->session_id, std::nullopt);
    // A session id of the wrong kind is no session id either.
    claude(R"({"session_id":5,"hook_event_name":"Stop"})");
    EXPECT_EQ(stored(file)->state, AgentState::Waiting);
    EXPECT_EQ(names_in(events()), std::set<std::string>{file});
}

TEST_F(Hook, BadInput) {
    struct Row {
        const char* name;
        std::vector<std::string> words;
        std::string input;
        std::string err;  // after "pyrvane hook: "
    };
    // Each failure prints one line after the "pyrvane hook: " prefix: an empty source leaves a
    // trailing space, codex reads its JSON from an argument rather than standard input, parser
    // messages give line and column, and 300 characters is too long for a file name.
    const Row rows[] = {
        {"bad-1.1 no source", {}, "", "unknown hook source "},
        {"bad-1.2 unknown source", {"gemini"}, "{}", "unknown hook source gemini"},
        {"bad-1.3 source case counts", {"Claude"}, "{}", "unknown hook source Claude"},
        {"bad-1.4 codex without JSON", {"codex"}, "{}", "codex notify passes JSON as an argument"},
        {"bad-1.5 codex JSON that does not parse",
         {"codex", "nope"},
         "",
         "expected ident at line 1 column 2"},
        {"bad-1.6 codex empty JSON", {"codex", ""}, "", "EOF while parsing a value at line 1 column 0"},
        {"bad-2.1 not UTF-8", {"claude"}, "{\"session_id\":\"\xff\"}", "standard input is not UTF-8"},
        {"bad-2.2 a cut object",
         {"claude"},
         "{\"session_id\":\"s\"",
         "EOF while parsing an object at line 1 column 17"},
        {"bad-2.3 nothing", {"claude"}, "", "EOF while parsing a value at line 1 column 0"},
        {"bad-2.4 two values", {"claude"}, "{} {}", "trailing characters at line 1 column 4"},
        {"bad-2.5 too long a session id",
         {"claude"},
         "{\"session_id\":\"" + std::string(300, 's') + "\"}",
         "the session id is too long for a file name"},
        // Read no further than the cap: an endless input (/dev/zero) ends the same way.
        {"bad-2.6 more than the cap",
         {"claude"},
         std::string(hooks::kMaxHookInput + 1, ' '),
         "standard input is longer than 32 MiB; the event is dropped"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Ran ran = run(row.words, row.input);
        // Errors still exit with status 0 and print nothing on standard output; only standard
        // error carries them.
        EXPECT_EQ(ran.status, 0);
        EXPECT_EQ(ran.out, "");
        EXPECT_EQ(ran.err, "pyrvane hook: " + row.err + "\n");
    }
    // Nothing stored; at most the events folder was made.
    EXPECT_EQ(names_in(events()), std::set<std::string>{});

    // A climb out of the folder stays inside it.
    claude(R"({"session_id":"../../x","hook_event_name":"Stop"})");
    EXPECT_EQ(names_in(events()), std::set<std::string>{"claude-x.json"});
    EXPECT_EQ(names_in(support()), std::set<std::string>{"events"});
    EXPECT_EQ(names_in(tmp_.path()), std::set<std::string>{"Vesmark Pyrvane"});
}

TEST_F(Hook, CodexNotifications) {
    struct Row {
        const char* name;
        std::string json;
        std::string file;
        AgentState state;
        std::optional<std::string> message;
        std::optional<std::string> cwd;
    };
    // An agent-turn-complete means Waiting with the trimmed message; any other type is Unknown;
    // without a thread id the file is keyed by the pid, and a message that is not text is dropped.
    const Row rows[] = {
        {"codex-1.1 turn complete",
         R"({"type":"agent-turn-complete","thread-id":"t1","cwd":"/w","last-assistant-message":"  Done.  "})",
         "codex-t1.json", AgentState::Waiting, "Done.", "/w"},
        {"codex-1.2 another type", R"({"type":"approval-requested","thread-id":"t2"})", "codex-t2.json",
         AgentState::Unknown, std::nullopt, std::nullopt},
        {"codex-1.3 no thread id, no type", R"({"last-assistant-message":7})",
         "codex-pid" + std::to_string(::getpid()) + ".json", AgentState::Unknown, std::nullopt, std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Words after the JSON argument and the Stop on standard input are both ignored: the state
        // comes only from the argument.
        Ran ran = run({"codex", row.json, "ignored", "words"}, "{\"hook_event_name\":\"Stop\"}");
        EXPECT_EQ(ran.status, 0);
        EXPECT_EQ(ran.out, "");
        EXPECT_EQ(ran.err, "");
        auto e = stored(row.file);
        ASSERT_TRUE(e.has_value());
        EXPECT_EQ(e->source, "codex");
        EXPECT_EQ(e->state, row.state);
        EXPECT_EQ(e->message, row.message);
        EXPECT_EQ(e->cwd, row.cwd);
        EXPECT_EQ(e->question, std::nullopt);
        EXPECT_EQ(e->transcript_path, std::nullopt);
    }
}

// The notify program Codex had before ours gets every notification, as its
// last argument, and runs on its own: the hook does not wait for it.
class PreviousNotify : public Hook {
protected:
    // Writes the notify script and registers it with its fixed arguments in
    // codex-notify-previous.json before any test runs the hook.
    void SetUp() override {
        Hook::SetUp();
        // It lets go of our output at once, then waits for the test's go-ahead
        // (10 s at most) and records its arguments.
        script_ = tmp_.write(
            "notify.sh",
            "#!/bin/sh\n"
            "dir=$(dirname \"$0\")\n"
            "exec >/dev/null 2>&1 </dev/null\n"
            "i=0\n"
            "while [ ! -e \"$dir/go\" ] && [ $i -lt 200 ]; do sleep 0.05; i=$((i+1)); done\n"
            "printf '%s\\n' \"$@\" >> \"$dir/args.part\" && mv \"$dir/args.part\" \"$dir/args\"\n");
        ::chmod(script_.c_str(), 0700);
        fs::create_directories(support());
        // The file is a JSON array of the program and its fixed arguments; "a b" checks that an
        // argument with a space reaches the program as one argument.
        std::ofstream(support() / "codex-notify-previous.json")
            << "[\"" << script_.string() << "\",\"--from\",\"a b\"]";
    }
    // The recorded arguments, once the program has run.
    std::string wait_for_args() {
        // Polls up to 1,000 times at 10 ms, about 10 s, matching the script's own limit; the
        // script writes args.part and then renames it, so args is never seen half-written.
        for (int i = 0; i < 1000 && !fs::exists(tmp_.path() / "args"); ++i) std::this_thread::sleep_for(10ms);
        return read_file(tmp_.path() / "args");
    }
    fs::path script_;
};

TEST_F(PreviousNotify, GetsTheNotificationAndIsNotWaitedFor) {
    const std::string json = R"({"type":"agent-turn-complete","thread-id":"t9"})";
    // The call returns while the script is still waiting for "go", so run's return does not depend
    // on the notify program finishing.
    Ran ran = run({"codex", json});
    EXPECT_EQ(ran.status, 0);
    EXPECT_EQ(ran.err, "");
    EXPECT_TRUE(stored("codex-t9.json").has_value());
    // Checked before "go" exists, so a present args file would mean the hook had waited for the
    // program.
    EXPECT_FALSE(fs::exists(tmp_.path() / "args"));  // still waiting for the go-ahead
    tmp_.write("go", "");
    // The fixed arguments come first, one per line, and the notification JSON comes last, exactly
    // as passed.
    EXPECT_EQ(wait_for_args(), "--from\na b\n" + json + "\n");
}

TEST_F(PreviousNotify, GetsWhatWeCannotRead) {
    // "go" exists in advance, so the script records its arguments as soon as it starts.
    tmp_.write("go", "");
    Ran ran = run({"codex", "{not json"});
    EXPECT_EQ(ran.status, 0);
    // The notification still goes to the previous program although it cannot be parsed, and no
    // event file is made.
    EXPECT_EQ(ran.err, "pyrvane hook: key must be a string at line 1 column 2\n");
    EXPECT_EQ(wait_for_args(), "--from\na b\n{not json\n");
    EXPECT_EQ(names_in(events()), std::set<std::string>{});
}

TEST_F(PreviousNotify, NotStartedWithoutJson) {
    tmp_.write("go", "");
    // Without a JSON argument the hook stops before starting the previous program.
    Ran ran = run({"codex"});
    EXPECT_EQ(ran.err, "pyrvane hook: codex notify passes JSON as an argument\n");
    // The next notification is the first the program sees.
    run({"codex", "{}"});
    // A single set of arguments shows the earlier call never started the program.
    EXPECT_EQ(wait_for_args(), "--from\na b\n{}\n");
}

TEST_F(PreviousNotify, AWrongFileIsSkipped) {
    // An empty array, a program that does not exist, a non-string entry, an object and text that
    // is not JSON.
    const char* files[] = {"[]",
                           "[\""
                           "/nonexistent/notify"
                           "\"]",
                           "[1]", "{\"a\":1}", "not json"};
    for (const char* text : files) {
        SCOPED_TRACE(text);
        // Truncated each time, so every pass sees only its own configuration.
        std::ofstream(support() / "codex-notify-previous.json", std::ios::trunc) << text;
        Ran ran = run({"codex", R"({"thread-id":"w"})"});
        EXPECT_EQ(ran.status, 0);
        // A broken registration prints nothing and does not stop the event from being stored; all
        // passes write the same codex-w.json.
        EXPECT_EQ(ran.err, "");
        EXPECT_TRUE(stored("codex-w.json").has_value());
    }
}

}  // namespace
