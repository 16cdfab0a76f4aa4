// The Codex rollout reader on rollouts written by the test: session id and
// title from the head (instruction blocks passed over), state, time and last
// message from the tail, and the size rules for idle and unknown.
#include "readers/codex_rollout.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/json/reader.h"
#include "model/time.h"
#include "support/temp_dir.h"

// Expected statuses name only the fields they set; the rest stay absent.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace {

using model::AgentState;
using model::SessionStatus;

// Fallback `since` for the reader. Rows that end Idle or Unknown expect it back.
constexpr std::uint64_t kMtime = 1'700'000'000'000;  // what the scanner passes: the file's mtime
constexpr const char* kStamp = "2026-03-07T10:00:00.250Z";
const std::uint64_t kStampMs = *model::parse_epoch_ms(kStamp);

// `id_json` is raw JSON, so row 1.4 can pass the number 7. `cwd` goes in unescaped, so callers
// double backslashes themselves: "C:\\\\work" in source is C:\\work in the file and C:\work once
// parsed.
std::string meta(const std::string& id_json, const std::string& cwd = "/work/app") {
    return R"({"type":"session_meta","timestamp":")" + std::string(kStamp) + R"(","payload":{"id":)" +
           id_json + R"(,"cwd":")" + cwd + "\"}}";
}
// User message items carry no timestamp. They feed only the title, not the state or time.
std::string user_message(const std::string& parts_json) {
    return R"({"type":"response_item","payload":{"type":"message","role":"user","content":)" + parts_json +
           "}}";
}
// Callers write "\\n" so the file holds a JSON escape. The reader then sees a real line break, and
// the title stops at it (row 1.1).
std::string part(const std::string& text) { return R"({"type":"input_text","text":")" + text + "\"}"; }
// `stamp` is inserted raw. Row 2.4 passes "yesterday" to give an event whose timestamp does not
// parse.
std::string event(const std::string& payload_json, const std::string& stamp = kStamp) {
    return R"({"type":"event_msg","timestamp":")" + stamp + R"(","payload":)" + payload_json + "}";
}
// Lines that no pass looks at, `size` bytes in all.
std::string filler(std::size_t size) {
    // Fills to exactly `size` bytes. Whole reasoning lines of about 960 bytes are added while they
    // fit, and the remainder becomes one line of spaces.
    std::string out;
    const std::string line =
        R"({"type":"response_item","payload":{"type":"reasoning","x":")" + std::string(900, 'r') + "\"}}\n";
    while (out.size() + line.size() <= size) out += line;
    out += std::string(size - out.size() - 1, ' ') + "\n";  // a blank line tops it up
    return out;
}

// Each line gets a trailing line feed. Row 2.10 appends its torn event after `join` so that event
// has none.
std::string join(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& line : lines) text += line + "\n";
    return text;
}

// `text` is the whole file as written, so rows can mix joined lines, filler and torn tails.
struct Row {
    const char* name;
    std::string text;
    SessionStatus expected;
};

TEST(CodexRollout, Table) {
    // Head rows (1.x) set id and title. Tail rows (2.x) set state, time and message. Size rows
    // (3.x) show that a large rollout whose tail holds no event is Unknown, not Idle, while its
    // head still gives the session id. Times in seconds are multiplied by 1000: started_at
    // 1772877600 gives since 1'772'877'600'000.
    const Row rows[] = {
        {"codex-1.1 id and title after an AGENTS.md block",
         join({meta("\"s-1\""), user_message("[" + part("# AGENTS.md\\nRules") + "]"),
               user_message("[" + part("Fix the cart\\nand the tests") + "]")}),
         {.state = AgentState::Idle, .since = kMtime, .title = "Fix the cart", .session_id = "s-1"}},
        {"codex-1.2 a tag part is passed over within one message",
         join({user_message("[" + part("  <environment_context>x</environment_context>") + "," +
                            part("Real ask") + "]")}),
         {.state = AgentState::Idle, .since = kMtime, .title = "Real ask"}},
        {"codex-1.3 a 100-character first line",
         join({user_message("[" + part(std::string(100, 'a')) + "]")}),
         {.state = AgentState::Idle, .since = kMtime, .title = std::string(80, 'a') + "\u2026"}},
        {"codex-1.4 a later header without a text id clears the id",
         join({meta("\"s-1\""), meta("7")}),
         {.state = AgentState::Idle, .since = kMtime}},
        {"codex-1.5 the first title wins",
         join({user_message("[" + part("First") + "]"), user_message("[" + part("Second") + "]"),
               meta("\"late\"")}),
         {.state = AgentState::Idle, .since = kMtime, .title = "First"}},
        {"codex-2.1 task started in a 300 KiB rollout: working at started_at",
         join({meta("\"s-2\"")}) + filler(300 * 1024) +
             join({event(R"({"type":"task_started","started_at":1772877600})")}),
         {.state = AgentState::Working, .since = 1'772'877'600'000, .session_id = "s-2"}},
        {"codex-2.2 task complete: waiting with the message",
         join({event(R"({"type":"task_started","started_at":100})"),
               event(R"({"type":"task_complete","last_agent_message":"  All done.  ","completed_at":200})")}),
         {.state = AgentState::Waiting, .since = 200'000, .last_message = "All done."}},
        {"codex-2.3 without completed_at the timestamp gives the time",
         join({event(R"({"type":"task_complete","last_agent_message":"ok"})")}),
         {.state = AgentState::Waiting, .since = kStampMs, .last_message = "ok"}},
        {"codex-2.4 no time at all keeps the earlier since",
         join({event(R"({"type":"task_started","started_at":100})"),
               event(R"({"type":"task_complete","completed_at":-5})", "yesterday")}),
         {.state = AgentState::Waiting, .since = 100'000}},
        {"codex-2.5 a null message clears the last message",
         join({event(R"({"type":"task_complete","last_agent_message":"first","completed_at":1})"),
               event(R"({"type":"task_complete","last_agent_message":null,"completed_at":2})")}),
         {.state = AgentState::Waiting, .since = 2000}},
        {"codex-2.6 an aborted turn keeps the completed turn's message",
         join({event(R"({"type":"task_complete","last_agent_message":"kept","completed_at":1})"),
               event(R"({"type":"turn_aborted","completed_at":3})")}),
         {.state = AgentState::Waiting, .since = 3000, .last_message = "kept"}},
        {"codex-2.7 a new turn clears the message",
         join({event(R"({"type":"task_complete","last_agent_message":"old","completed_at":1})"),
               event(R"({"type":"task_started","started_at":4})")}),
         {.state = AgentState::Working, .since = 4000}},
        {"codex-2.8 a long message is clipped to 2,000",
         join({event(R"({"type":"task_complete","last_agent_message":")" + std::string(2100, 'm') +
                     R"(","completed_at":1})")}),
         {.state = AgentState::Waiting, .since = 1000, .last_message = std::string(2000, 'm') + "\u2026"}},
        {"codex-2.9 a fractional started_at falls back to the timestamp",
         join({event(R"({"type":"task_started","started_at":1.5})")}),
         {.state = AgentState::Working, .since = kStampMs}},
        {"codex-2.10 a torn last event is skipped",
         join({event(R"({"type":"task_complete","completed_at":9})")}) +
             R"({"type":"event_msg","payload":{"type":"task_sta)",
         {.state = AgentState::Waiting, .since = 9000}},
        {"codex-3.1 a 1 MiB rollout without events in its tail: unknown",
         join({meta("\"s-3\""), event(R"({"type":"task_complete","completed_at":9})")}) + filler(1024 * 1024),
         {.state = AgentState::Unknown, .since = kMtime, .session_id = "s-3"}},
        {"codex-3.2 a large rollout with an event in its tail",
         filler(1024 * 1024) + join({event(R"({"type":"turn_aborted","completed_at":9})")}),
         {.state = AgentState::Waiting, .since = 9000}},
    };
    testing_support::TempDir dir;
    // Numbered names (r0.jsonl, …) keep each row in its own file.
    int n = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto file = dir.write("r" + std::to_string(n++) + ".jsonl", row.text);
        const SessionStatus got = readers::codex_rollout(file, kMtime);
        // `describe()` makes a failing row print the full status read.
        EXPECT_EQ(got, row.expected) << got.describe();
    }
}

TEST(CodexRollout, UnreadableGivesNoState) {
    testing_support::TempDir dir;
    // An unreadable rollout gives only the fallback `since`, and its session meta gives no folder
    // at all.
    EXPECT_EQ(readers::codex_rollout(dir.path() / "missing.jsonl", kMtime), SessionStatus{.since = kMtime});
    EXPECT_EQ(readers::codex_session_meta(dir.path() / "missing.jsonl"), std::nullopt);
}

TEST(CodexRollout, SessionMeta) {
    testing_support::TempDir dir;
    // Each row gives a file text and the working folder `codex_session_meta` should return, or
    // nullopt.
    const struct {
        const char* name;
        std::string text;
        std::optional<std::string> cwd;
    } rows[] = {
        {"meta-1.1 the header's folder", join({"not json", meta("\"a\"", "C:\\\\work\\\\app\\\\")}),
         "C:\\work\\app\\"},
        {"meta-1.2 the first header decides",
         join({R"({"type":"session_meta","payload":{"cwd":5}})", meta("\"a\"", "/late")}), std::nullopt},
        {"meta-1.3 no header", join({user_message("[]")}), std::nullopt},
        {"meta-1.4 a header past 64 KiB", filler(70 * 1024) + join({meta("\"a\"")}), std::nullopt},
    };
    int n = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The files are named m0, m1, … without an extension, so the meta reader does not depend
        // on ".jsonl".
        EXPECT_EQ(readers::codex_session_meta(dir.write("m" + std::to_string(n++), row.text)), row.cwd);
    }
}

TEST(CodexRollout, AgentsMdText) {
    // Each row is a JSON array of content parts and the text `agents_md_text` should pick.
    const struct {
        const char* name;
        const char* parts;
        std::optional<std::string> text;
    } rows[] = {
        {"agents-1.1 first plain part, untrimmed", R"([{"text":"  hi "}])", "  hi "},
        {"agents-1.2 tag and AGENTS.md passed over",
         R"([{"text":"\n <user_instructions>"},{"text":"# AGENTS.md x"},{"text":"go"}])", "go"},
        {"agents-1.3 blank text counts", R"([{"text":"   "},{"text":"go"}])", "   "},
        {"agents-1.4 parts without text passed over", R"([{"type":"image"},{"text":3},{"text":"z"}])", "z"},
        {"agents-1.5 nothing left", R"([{"text":"<x>"}])", std::nullopt},
        {"agents-1.6 AGENTS.md needs the exact case", R"([{"text":"# agents.md"}])", "# agents.md"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The row literal is parsed here, so the reader receives real JSON items, as it would from
        // a rollout.
        auto v = pv::json::parse(row.parts);
        // ASSERT stops a row whose literal is malformed before `items()` is called on a failed
        // parse.
        ASSERT_TRUE(v.ok());
        EXPECT_EQ(readers::agents_md_text(v->items()), row.text);
    }
}

}  // namespace
