// The Claude transcript reader on transcripts written by the test: states,
// last messages, open questions (plans, several questions), interrupted
// requests, side-chain and meta lines, titles, the 512 KiB window and lines
// that must be skipped (torn, too deep, two values, bad UTF-8).
#include "readers/claude_transcript.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/time.h"
#include "support/temp_dir.h"

// Expected statuses name only the fields they set; the rest stay absent.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace {

using model::AgentState;
using model::ChoiceOption;
using model::ChoiceQuestion;
using model::QuestionKind;
using model::SessionStatus;

// Fallback time handed to the reader. Rows whose entries carry no usable timestamp expect `since`
// to equal this value.
constexpr std::uint64_t kMtime = 1'700'000'000'000;         // what the scanner passes: the file's mtime
// Every entry built by `user` and `assistant` carries this stamp, so most rows expect `since ==
// kStampMs`.
constexpr const char* kStamp = "2026-01-02T03:04:05.678Z";  // the timestamp of the entries below
// The optional is dereferenced without a check, so the stamp above must stay parseable or every
// test here fails before it runs.
const std::uint64_t kStampMs = *model::parse_epoch_ms(kStamp);

// Builds one user entry line. `content_json` is spliced in raw, so callers pass ready JSON: a
// quoted string, or an array of parts.
std::string user(const std::string& content_json) {
    return R"({"type":"user","timestamp":")" + std::string(kStamp) +
           R"(","message":{"role":"user","content":)" + content_json + "}}";
}
// Quotes the text but escapes nothing. Text with a quote or backslash would break the line, and
// raw bytes such as "caf\xE9" reach the file unchanged.
std::string user_text(const std::string& text) { return user("\"" + text + "\""); }
// `extra` is appended inside the message object after the content, so it must start with a comma.
// Row 4.5 uses it for `,"stop_reason":"tool_use"`.
std::string assistant(const std::string& parts_json, const std::string& extra = "") {
    return R"({"type":"assistant","timestamp":")" + std::string(kStamp) +
           R"(","message":{"role":"assistant","content":)" + parts_json + extra + "}}";
}
// Like `user_text`, the text goes in unescaped.
std::string text_part(const std::string& text) { return R"({"type":"text","text":")" + text + "\"}"; }
// `id_json` is raw JSON, so a row can pass a number (row 3.7) as well as a quoted string. The
// reader builds the prompt id "t-" plus the string id, as in "abc" giving "t-abc".
std::string tool_use(const std::string& id_json, const std::string& name, const std::string& input_json) {
    return R"({"type":"tool_use","id":)" + id_json + R"(,"name":")" + name + R"(","input":)" + input_json +
           "}";
}
// A user entry whose only part is a tool result. Rows 2.5 and 3.9 use it to show that a tool
// result neither clears the remembered text nor leaves a plan open.
const std::string kToolResult = user(R"([{"type":"tool_result","tool_use_id":"x","content":"ok"}])");

// Produces options "L0" to "L{n-1}", each described "D", with header "H" and multiSelect false.
// `question` must build the same values, so the two change together.
std::string question_json(const std::string& text, int options) {
    std::string json = R"({"question":")" + text + R"(","header":"H","multiSelect":false,"options":[)";
    for (int i = 0; i < options; ++i) {
        if (i > 0) json += ",";
        json += R"({"label":"L)" + std::to_string(i) + R"(","description":"D"})";
    }
    return json + "]}";
}
// The model value the reader should produce for `question_json(text, options)`. Row 3.3 compares
// against it field by field.
ChoiceQuestion question(const std::string& text, int options) {
    ChoiceQuestion q{text, "H", false, {}};
    for (int i = 0; i < options; ++i) q.options.push_back(ChoiceOption{"L" + std::to_string(i), "D"});
    return q;
}

// Every line, the last one too, ends with a line feed. A torn line (row 6.1) is therefore torn
// inside the JSON, not at the end of the file.
std::string join(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& line : lines) text += line + "\n";
    return text;
}

// One case: a trace name, the transcript lines in file order, and the whole status expected back.
struct Row {
    const char* name;
    std::vector<std::string> lines;
    SessionStatus expected;
};

TEST(ClaudeTranscript, States) {
    // 2500 and 30000 characters exceed the 2,000 and 20,000 clip limits, so rows 2.2 and 3.1
    // expect the first 2,000 or 20,000 characters followed by an ellipsis.
    const std::string long_text(2500, 'w');
    const std::string plan(30000, 'p');
    // Rows 1.x cover titles and ids, 2.x last messages, 3.x open questions, 4.x interrupted
    // requests, 5.x side-chain and meta lines, and 6.x lines the reader must skip.
    const Row rows[] = {
        {"claude-1.1 only other types: idle with title and id",
         {R"({"type":"summary","aiTitle":"Fix the cart","sessionId":"s-1"})", R"({"type":"progress"})"},
         {.state = AgentState::Idle, .since = kMtime, .title = "Fix the cart", .session_id = "s-1"}},
        {"claude-1.2 the later title, whole whatever its length",
         {R"({"type":"x","aiTitle":"first"})", user_text("go"),
          R"({"type":"x","aiTitle":")" + std::string(300, 't') + "\"}"},
         {.state = AgentState::Working, .since = kStampMs, .title = std::string(300, 't')}},
        {"claude-2.1 answer after a prompt: waiting with its text",
         {user_text("fix it"), assistant("[" + text_part("Done, the cart works.") + "]")},
         {.state = AgentState::Waiting, .since = kStampMs, .last_message = "Done, the cart works."}},
        {"claude-2.2 a long answer is clipped to 2,000",
         {user_text("go"), assistant("[" + text_part(long_text) + "]")},
         {.state = AgentState::Waiting,
          .since = kStampMs,
          .last_message = std::string(2000, 'w') + "\u2026"}},
        {"claude-2.3 no text in the last entry: the earlier text stays",
         {user_text("go"), assistant("[" + text_part("Earlier words") + "]"),
          assistant(R"([{"type":"thinking","thinking":"hm"}])")},
         {.state = AgentState::Waiting, .since = kStampMs, .last_message = "Earlier words"}},
        {"claude-2.4 a prompt forgets the remembered text",
         {assistant("[" + text_part("old") + "]"), user_text("new prompt"), assistant("[]")},
         {.state = AgentState::Waiting, .since = kStampMs}},
        {"claude-2.5 a tool result keeps the remembered text",
         {user_text("go"),
          assistant("[" + text_part("Checking") + "," + tool_use("\"a\"", "Bash", "{}") + "]"), kToolResult,
          assistant(R"([{"type":"thinking"}])")},
         {.state = AgentState::Waiting, .since = kStampMs, .last_message = "Checking"}},
        {"claude-3.1 plan: needs input, plan clipped to 20,000",
         {user_text("plan it"),
          assistant("[" + text_part("Here is the plan") + "," +
                    tool_use("\"abc\"", "ExitPlanMode", R"({"plan":")" + plan + "\"}") + "]")},
         {.state = AgentState::NeedsInput,
          .since = kStampMs,
          .question = "Its plan is ready. Start on it?",
          .question_kind = QuestionKind::Plan,
          .question_detail = std::string(20000, 'p') + "\u2026",
          .prompt_id = "t-abc"}},
        {"claude-3.2 plan without a plan text",
         {assistant("[" + tool_use("\"p1\"", "ExitPlanMode", "{}") + "]")},
         {.state = AgentState::NeedsInput,
          .since = kStampMs,
          .question = "Its plan is ready. Start on it?",
          .question_kind = QuestionKind::Plan,
          .prompt_id = "t-p1"}},
        {"claude-3.3 AskUserQuestion with two questions",
         {assistant("[" +
                    tool_use("\"q7\"", "AskUserQuestion",
                             R"({"questions":[)" + question_json("Which database?", 2) + "," +
                                 question_json("Which port?", 3) + "]}") +
                    "]")},
         {.state = AgentState::NeedsInput,
          .since = kStampMs,
          .question = "Which database? (+1 more)",
          .question_kind = QuestionKind::Choice,
          .prompt_id = "t-q7",
          .choices =
              model::Choices{{question("Which database?", 2), question("Which port?", 3)}, std::nullopt}}},
        {"claude-3.4 AskUserQuestion with no questions: working",
         {assistant("[" + tool_use("\"q\"", "AskUserQuestion", R"({"questions":[]})") + "]")},
         {.state = AgentState::Working, .since = kStampMs}},
        {"claude-3.5 a question without options: working",
         {assistant("[" +
                    tool_use("\"q\"", "AskUserQuestion", R"({"questions":[)" + question_json("Q", 0) + "]}") +
                    "]")},
         {.state = AgentState::Working, .since = kStampMs}},
        {"claude-3.6 a question with ten options: working",
         {assistant(
             "[" + tool_use("\"q\"", "AskUserQuestion", R"({"questions":[)" + question_json("Q", 10) + "]}") +
             "]")},
         {.state = AgentState::Working, .since = kStampMs}},
        {"claude-3.7 a tool call id that is a number: working",
         {assistant("[" + tool_use("12", "ExitPlanMode", R"({"plan":"x"})") + "]")},
         {.state = AgentState::Working, .since = kStampMs}},
        {"claude-3.8 only the last tool call counts",
         {assistant("[" + tool_use("\"a\"", "ExitPlanMode", R"({"plan":"x"})") + "," +
                    tool_use("\"b\"", "Bash", R"({"command":"ls"})") + "]")},
         {.state = AgentState::Working, .since = kStampMs}},
        {"claude-3.9 a plan answered by a tool result: working",
         {assistant("[" + tool_use("\"a\"", "ExitPlanMode", R"({"plan":"x"})") + "]"), kToolResult},
         {.state = AgentState::Working, .since = kStampMs}},
        {"claude-4.1 interrupted request: waiting, no message",
         {assistant("[" + text_part("Working on it") + "]"), user_text("[Request interrupted by user]")},
         {.state = AgentState::Waiting, .since = kStampMs}},
        {"claude-4.2 the bare 20-byte prefix and more",
         {user(R"([{"type":"text","text":"[Request interrupted for tool use"}])")},
         {.state = AgentState::Waiting, .since = kStampMs}},
        {"claude-4.3 a 19-character user text: working",
         {user_text("[Request interrupte")},
         {.state = AgentState::Working, .since = kStampMs}},
        {"claude-4.4 a user line without text: working",
         {user(R"([{"type":"image"}])")},
         {.state = AgentState::Working, .since = kStampMs}},
        {"claude-4.5 stop_reason tool_use: working",
         {assistant("[" + text_part("x") + "]", R"(,"stop_reason":"tool_use")")},
         {.state = AgentState::Working, .since = kStampMs}},
        {"claude-5.1 side-chain and meta lines change only title and id",
         {user_text("go"), assistant("[" + text_part("Answer") + "]"),
          R"({"type":"user","isSidechain":true,"aiTitle":"T2","sessionId":"s-2","message":{"content":"sub"}})",
          R"({"type":"assistant","isMeta":true,"message":{"content":[{"type":"tool_use","id":"z","name":"ExitPlanMode"}]}})"},
         {.state = AgentState::Waiting,
          .since = kStampMs,
          .last_message = "Answer",
          .title = "T2",
          .session_id = "s-2"}},
        {"claude-5.2 isSidechain must be the value true",
         {user_text("go"),
          R"({"type":"assistant","isSidechain":"true","message":{"content":[{"type":"text","text":"Hi"}]}})"},
         {.state = AgentState::Waiting, .since = kMtime, .last_message = "Hi"}},
        {"claude-6.1 a torn last line is skipped",
         {user_text("go"), assistant("[" + text_part("Complete") + "]"),
          R"({"type":"assistant","message":{"content":[{"type":"tool_use","id":"a","na)"},
         {.state = AgentState::Waiting, .since = kStampMs, .last_message = "Complete"}},
        {"claude-6.2 a line nested too deep is skipped",
         {assistant("[" + text_part("Shallow") + "]"),
          R"({"type":"user","message":{"content":)" + std::string(130, '[') + std::string(130, ']') + "}}"},
         {.state = AgentState::Waiting, .since = kStampMs, .last_message = "Shallow"}},
        {"claude-6.3 two values on one line are skipped",
         {assistant("[" + text_part("Single") + "]"), user_text("a") + user_text("b")},
         {.state = AgentState::Waiting, .since = kStampMs, .last_message = "Single"}},
        {"claude-6.4 invalid UTF-8 reads as U+FFFD",
         {user_text("go"), assistant("[" + text_part("caf\xE9") + "]")},
         {.state = AgentState::Waiting, .since = kStampMs, .last_message = "caf\xEF\xBF\xBD"}},
        {"claude-6.5 a timestamp without offset keeps the given time",
         {R"({"type":"user","timestamp":"2026-01-02T03:04:05","message":{"content":"go on"}})"},
         {.state = AgentState::Working, .since = kMtime}},
    };
    testing_support::TempDir dir;
    // Each row gets its own file name (t0.jsonl, t1.jsonl, …), so no row can read an earlier row's
    // transcript.
    int n = 0;
    for (const auto& row : rows) {
        // Puts the row name on any failure in this iteration, since every row shares the same
        // EXPECT line.
        SCOPED_TRACE(row.name);
        const auto file = dir.write("t" + std::to_string(n++) + ".jsonl", join(row.lines));
        // kMtime is the fallback `since`. Rows where no entry is read with a parsed time expect it
        // back.
        const SessionStatus got = readers::claude_transcript(file, kMtime);
        // `describe()` prints the whole status on failure, not just the fact of inequality.
        EXPECT_EQ(got, row.expected) << got.describe();
    }
}

// A missing file and a folder path both come back as a status with only `since` set: no state,
// title or message.
TEST(ClaudeTranscript, UnreadableAndDeliveryCheck) {
    testing_support::TempDir dir;
    EXPECT_EQ(readers::claude_transcript(dir.path() / "missing.jsonl", kMtime),
              SessionStatus{.since = kMtime});
    // A folder cannot be read as a transcript. The fallback 0 comes back unchanged, as the
    // delivery check needs.
    EXPECT_EQ(readers::claude_transcript(dir.path(), 0), SessionStatus{.since = 0});

    // The delivery check passes 0; an entry without a timestamp keeps it.
    const auto file = dir.write(
        "d.jsonl",
        join(
            {R"({"type":"assistant","message":{"content":[{"type":"tool_use","id":"k","name":"ExitPlanMode"}]}})"}));
    // This entry has no timestamp, so `since` stays at the 0 passed in. The open plan still yields
    // prompt id "t-" plus the tool id "k".
    const auto got = readers::claude_transcript(file, 0);
    EXPECT_EQ(got.since, 0u);
    EXPECT_EQ(got.prompt_id, "t-k");
}

// Lines of other types that fill `size` bytes, the last one with a title.
std::string padding(std::size_t size) {
    // Fills to exactly `size` bytes. Each filler line is about 1,030 bytes. The loop stops with
    // more than 100 bytes left, enough for the final line's fixed 41-byte opening and 3-byte
    // close.
    std::string pad;
    // Lines of type "progress" change no state. A window holding only these reads as Idle, with
    // just the final line's title.
    const std::string filler = R"({"type":"progress","data":")" + std::string(1000, 'f') + "\"}\n";
    while (pad.size() + filler.size() + 100 < size) pad += filler;
    const std::string last_open = R"({"type":"progress","aiTitle":"kept","x":")";
    // The 'g' count is the remaining bytes minus the line's fixed parts, so this line ends exactly
    // at `size`. Its title "kept" is the one the tests expect.
    pad += last_open + std::string(size - pad.size() - last_open.size() - 3, 'g') + "\"}\n";
    return pad;
}

// Only the last 512 KiB count: the window's first line is dropped even when it
// is whole, and an entry before the window is not seen.
TEST(ClaudeTranscript, TailWindow) {
    // 13 bytes that are not JSON. Its only role is to push the entry one line down, so the window
    // can start right on or just before the entry.
    const std::string head = "garbage line\n";
    // A user prompt. When it is read the state becomes Working, which shows whether the window
    // included it.
    const std::string entry = user_text("an entry at the window's first line") + "\n";
    // The window is the file's last `kClaudeTailBytes` bytes.
    const std::size_t window = readers::kClaudeTailBytes;

    testing_support::TempDir dir;
    // File size is head plus window, so the window starts on the entry's first byte. That whole
    // line is still dropped, leaving only padding: Idle, title "kept", since kMtime.
    const auto exact = dir.write("exact.jsonl", head + entry + padding(window - entry.size()));
    EXPECT_EQ(readers::claude_transcript(exact, kMtime),
              (SessionStatus{.state = AgentState::Idle, .since = kMtime, .title = "kept"}));

    // One byte less after the entry and the window starts on the head's line
    // feed, so the entry is read.
    const auto inside = dir.write("inside.jsonl", head + entry + padding(window - entry.size() - 1));
    EXPECT_EQ(readers::claude_transcript(inside, kMtime).state, AgentState::Working);

    // Without the head the whole file fits the window and is read from its start.
    const auto fits = dir.write("fits.jsonl", entry + padding(window - entry.size()));
    EXPECT_EQ(readers::claude_transcript(fits, kMtime).state, AgentState::Working);
}

}  // namespace
