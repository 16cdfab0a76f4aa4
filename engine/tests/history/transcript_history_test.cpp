// Chat histories of Claude Code transcripts and Codex rollouts written by the
// test: roles, tool call summaries, injected texts hidden, skipped lines, the
// turn clip and the newest 120 turns.
#include "history/transcript_history.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "readers/push_message.h"
#include "support/temp_dir.h"

namespace model {
// Readable turns in failure messages.
[[maybe_unused]] static void PrintTo(const ChatMessage& m, std::ostream* os) {
    *os << word(m.role) << ": \"" << m.text << "\" at " << m.at.value_or("-");
}
}  // namespace model

namespace {

using model::ChatMessage;
using model::Role;
using History = std::vector<ChatMessage>;

// The lines as a JSON-lines text; a line written over several source lines
// is joined back into one (its line breaks and the indentation after them
// dropped).
std::string join(const std::vector<std::string>& lines) {
    // Each source line's line breaks are dropped along with the spaces after them, e.g. a line
    // holding [ then a break and eight spaces then 1] becomes [1].
    std::string text;
    for (const auto& line : lines) {
        for (std::size_t i = 0; i < line.size(); ++i) {
            if (line[i] != '\n') {
                text += line[i];
                continue;
            }
            while (i + 1 < line.size() && line[i + 1] == ' ') ++i;
        }
        // Every line, the last included, ends with a newline, so the result is a JSON-lines text.
        text += '\n';
    }
    return text;
}

// Text is trimmed at both ends and blank text adds no turn; 10000 characters are cut to the first
// 8000 followed by an ellipsis; the timestamp is kept as given, or absent.
TEST(PushMessage, TrimClipAndBlank) {
    History list;
    readers::push_message(list, Role::Agent, "  \n\t ", "t0");
    EXPECT_TRUE(list.empty());
    readers::push_message(list, Role::User, "  hello \n", "2026-01-02T03:04:05Z");
    readers::push_message(list, Role::Tool, std::string(10000, 'x'), std::nullopt);
    EXPECT_EQ(list, (History{{Role::User, "hello", "2026-01-02T03:04:05Z"},
                             {Role::Tool, std::string(8000, 'x') + "\u2026", std::nullopt}}));
}

// By these rows: leading whitespace is skipped before the check, a lone "<" counts, "# AGENTS.md"
// counts but "# AGENTS" does not, "Caveat:" must be capitalised, and the empty string is not
// injected.
TEST(IsInjected, Table) {
    const struct {
        const char* text;
        bool injected;
    } rows[] = {
        {"<command-name>/clear</command-name>", true},
        {" \n <system-reminder>x", true},
        {"<", true},
        {"# AGENTS.md\nrules", true},
        {"\tCaveat: the messages below", true},
        {"Fix <b>this</b>", false},
        {"# AGENTS", false},
        {"caveat: lower case", false},
        {"", false},
    };
    for (const auto& row : rows) {
        // Names the row in any failure message.
        SCOPED_TRACE(row.text);
        EXPECT_EQ(readers::is_injected(row.text), row.injected);
    }
}

// Per the expected list: each text or tool part of a message becomes its own turn with the line's
// timestamp; a numeric timestamp gives none; thinking, tool results, images, blank text, side
// chains, meta lines, object content, a line with a second object after it and a cut-off last line
// give no turn.
TEST(ClaudeLines, Turns) {
    const std::string text = join({
        R"({"type":"summary","summary":"s"})",
        R"({"type":"user","timestamp":"T1","message":{"role":"user","content":"Fix the cart"}})",
        R"({"type":"user","timestamp":"T2","message":{"content":"<command-name>/model</command-name>"}})",
        R"({"type":"user","timestamp":5,"message":{"content":[{"type":"text","text":"  Caveat: hidden"},{"type":"text","text":"shown"}]}})",
        R"({"type":"assistant","timestamp":"T3","message":{"content":[
            {"type":"thinking","thinking":"hm"},
            {"type":"text","text":"Looking at it."},
            {"type":"tool_use","id":"a","name":"Bash","input":{"command":"npm test","description":"Run tests"}},
            {"type":"tool_use","id":"b","input":{"file_path":"/a.cpp"}}]}})",
        R"({"type":"user","timestamp":5,"message":{"content":[{"type":"tool_result","content":"ok"},{"type":"image"}]}})",
        R"({"type":"assistant","message":{"content":[{"type":"text","text":"   "}]}})",
        R"({"type":"assistant","isSidechain":true,"message":{"content":"side chain"}})",
        R"({"type":"user","isMeta":true,"message":{"content":"meta"}})",
        R"({"type":"assistant","message":{"content":{"text":"object content"}}})",
        R"({"type":"assistant","message":{"content":"Plain string answer"}})",
        R"({"type":"assistant","message":{"content":[{"type":"text","text":"two"}]}}{"type":"user"})",
        R"({"type":"assistant","message":{"content":[{"type":"text","text":"tor)",
    });
    testing_support::TempDir dir;
    // A tool call shows its name and description joined by a middle dot; a call without a name
    // shows "tool" and its file path instead.
    EXPECT_EQ(history::claude_lines(dir.write("t.jsonl", text)),
              (History{{Role::User, "Fix the cart", "T1"},
                       {Role::User, "shown", std::nullopt},
                       {Role::Agent, "Looking at it.", "T3"},
                       {Role::Tool, "Bash \u00b7 Run tests", "T3"},
                       {Role::Tool, "tool \u00b7 /a.cpp", "T3"},
                       {Role::Agent, "Plain string answer", std::nullopt}}));
    // A missing file and a folder both give an empty history, not an error.
    EXPECT_TRUE(history::claude_lines(dir.path() / "missing.jsonl").empty());
    EXPECT_TRUE(history::claude_lines(dir.path()).empty());
}

// Per the expected list: injected parts of a user message are dropped, developer messages,
// reasoning and event lines are not history, and an output part whose text is not a string gives
// nothing.
TEST(CodexLines, Turns) {
    const std::string text = join({
        R"({"type":"session_meta","payload":{"id":"s"}})",
        R"({"type":"response_item","timestamp":"T1","payload":{"type":"message","role":"user","content":[
            {"type":"input_text","text":"# AGENTS.md\nrules"},{"type":"input_text","text":"<environment_context/>"},
            {"type":"input_text","text":"Add a test"}]}})",
        R"({"type":"response_item","payload":{"type":"message","role":"developer","content":[{"text":"no"}]}})",
        R"({"type":"response_item","timestamp":"T2","payload":{"type":"function_call","name":"shell",
            "arguments":"{\"command\":[\"bash\",\"-lc\",\"ls\"]}"}})",
        R"({"type":"response_item","payload":{"type":"custom_tool_call","name":"apply_patch","arguments":null,
            "input":"*** Begin Patch"}})",
        R"({"type":"response_item","payload":{"type":"custom_tool_call","input":"cmd:\"make all\" rest"}})",
        R"({"type":"response_item","payload":{"type":"reasoning","summary":[]}})",
        R"({"type":"event_msg","payload":{"type":"task_complete","last_agent_message":"not history"}})",
        R"({"type":"response_item","timestamp":"T3","payload":{"type":"message","role":"assistant","content":[
            {"type":"output_text","text":"Added."},{"type":"output_text","text":7}]}})",
        R"({"type":"response_item","payload":{"type":"message","role":"assistant","content":"not a list"}})",
    });
    testing_support::TempDir dir;
    // A function call's command array is joined with spaces after its name; a custom call with no
    // name but a cmd:"…" in its input shows as "Run" and that command; one with null arguments
    // shows only its name.
    EXPECT_EQ(history::codex_lines(dir.write("r.jsonl", text)),
              (History{{Role::User, "Add a test", "T1"},
                       {Role::Tool, "shell \u00b7 bash -lc ls", "T2"},
                       {Role::Tool, "apply_patch", std::nullopt},
                       {Role::Tool, "Run \u00b7 make all", std::nullopt},
                       {Role::Agent, "Added.", "T3"}}));
    // A missing rollout gives an empty history.
    EXPECT_TRUE(history::codex_lines(dir.path() / "missing.jsonl").empty());
}

// A long session gives its newest 120 turns, oldest first.
TEST(ClaudeLines, NewestTurns) {
    // 500 turns alternating user and agent, user at even i; the newest 120 start at 500 − 120 =
    // 380, so the first is user m380 and the last agent m499.
    std::vector<std::string> lines;
    for (int i = 0; i < 500; ++i) {
        const std::string role = i % 2 ? "assistant" : "user";
        lines.push_back(R"({"type":")" + role + R"(","message":{"content":"m)" + std::to_string(i) + "\"}}");
    }
    testing_support::TempDir dir;
    const History got = history::claude_lines(dir.write("long.jsonl", join(lines)));
    ASSERT_EQ(got.size(), 120u);
    EXPECT_EQ(got.front(), (ChatMessage{Role::User, "m380", std::nullopt}));
    EXPECT_EQ(got.back(), (ChatMessage{Role::Agent, "m499", std::nullopt}));
}

// Only the last 3 MiB are read: a turn before that window is gone.
TEST(ClaudeLines, TailWindow) {
    // Pad lines are added until the text is more than kHistoryTailBytes plus 10 bytes long, so the
    // window over the last kHistoryTailBytes starts past the first line; pad lines give no turns,
    // so only "late" remains.
    std::string text = join({R"({"type":"user","message":{"content":"too early"}})"});
    const std::string pad = R"({"type":"progress","x":")" + std::string(4000, 'p') + "\"}\n";
    while (text.size() < readers::kHistoryTailBytes + 10) text += pad;
    text += join({R"({"type":"assistant","message":{"content":"late"}})"});
    testing_support::TempDir dir;
    EXPECT_EQ(history::claude_lines(dir.write("big.jsonl", text)),
              (History{{Role::Agent, "late", std::nullopt}}));
}

}  // namespace
