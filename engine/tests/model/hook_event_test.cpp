// Hook event files: the 13-key compact line, what reads and what counts as no
// event, and the session summary made from an event.
#include "model/hook_event.h"

#include <gtest/gtest.h>

#include <functional>

#include "model/session_status.h"

namespace {

using model::HookEvent;

// The smallest event the reader accepts: only source and state are set, every optional field is
// absent, ancestors is empty and at is zero. kMinimalLine and each good row in Reads start from
// this event.
HookEvent minimal_event() {
    HookEvent e;
    e.source = "codex";
    e.state = model::AgentState::Idle;
    return e;
}

// Sets every field, so the round trip and the status test both see each field carried. Choices has
// only always set, so its questions list stays empty; describe() later shows that as "questions:
// []".
HookEvent full_event() {
    HookEvent e;
    e.source = "claude";
    e.state = model::AgentState::NeedsInput;
    e.session_id = "5e1f";
    e.cwd = "/home/ana/shop";
    e.message = "Done.";
    e.question = "Run the tests?";
    e.question_kind = model::QuestionKind::Permission;
    e.question_detail = "npm test";
    e.prompt_id = "p-7";
    model::Choices c;
    c.always = "Always allow npm test";
    e.choices = c;
    e.transcript_path = "/home/ana/.claude/projects/shop/5e1f.jsonl";
    // Ancestors keep their order, so the line must hold [4242,1] and not a sorted list.
    e.ancestors = {4242, 1};
    e.at = 1767323045678;
    return e;
}

// The exact text to_line gives for minimal_event. All 13 keys come in a fixed order, absent
// options are written as null rather than left out, and there are no spaces and no trailing line
// feed. The three raw pieces join into one line.
const char* kMinimalLine =
    R"({"source":"codex","state":"idle","sessionId":null,"cwd":null,"message":null,"question":null,)"
    R"("questionKind":null,"questionDetail":null,"promptId":null,"choices":null,"transcriptPath":null,)"
    R"("ancestors":[],"at":0})";

// Same key order as kMinimalLine, with every value filled. Choices is written with only the key
// that was set, so no questions key appears here.
const char* kFullLine =
    R"({"source":"claude","state":"needs_input","sessionId":"5e1f","cwd":"/home/ana/shop","message":"Done.",)"
    R"("question":"Run the tests?","questionKind":"permission","questionDetail":"npm test","promptId":"p-7",)"
    R"("choices":{"always":"Always allow npm test"},)"
    R"("transcriptPath":"/home/ana/.claude/projects/shop/5e1f.jsonl","ancestors":[4242,1],"at":1767323045678})";

// Checks both directions. to_line must match the literal byte for byte, and read must turn that
// line back into an equal event, so a key dropped, renamed or moved in either direction fails
// here.
TEST(HookEvent, CompactLineHasAll13Keys) {
    EXPECT_EQ(minimal_event().to_line(), kMinimalLine);
    EXPECT_EQ(full_event().to_line(), kFullLine);
    for (const auto& e : {minimal_event(), full_event()}) {
        auto back = HookEvent::read(e.to_line());
        // ASSERT returns from the whole test, so *back is never dereferenced after a failed read.
        ASSERT_TRUE(back.ok()) << back.error().message;
        EXPECT_EQ(*back, e);
    }
}

// A text that must read, and an edit that turns minimal_event into the expected result. An empty
// lambda means the text reads as the minimal event itself.
struct GoodRow {
    const char* name;
    std::string text;
    std::function<void(HookEvent&)> want;  // applied to the minimal event
};

// The rows show what the reader tolerates: null and missing keys read the same (hook-2), any key
// order and a trailing line feed (hook-3), unknown keys with nested values, even repeated
// (hook-7), an empty source (hook-8), and a 13-element array in key order (hook-10). hook-4 and
// hook-5 reach the top of the unsigned ranges.
TEST(HookEvent, Reads) {
    const GoodRow rows[] = {
        {"hook-1 minimal", R"({"source":"codex","state":"idle","ancestors":[],"at":0})", [](auto&) {}},
        {"hook-2 null is absent",
         R"({"source":"codex","state":"idle","sessionId":null,"choices":null,)"
         R"("questionKind":null,"ancestors":[],"at":0})",
         [](auto&) {}},
        {"hook-3 any order, followed by a line feed",
         "{\"at\":0,\"ancestors\":[],\"state\":\"idle\",\"source\":\"codex\"}\n", [](auto&) {}},
        {"hook-4 largest pid", R"({"source":"codex","state":"idle","ancestors":[4294967295,0],"at":0})",
         [](auto& e) {
             // 4294967295 is the largest 32-bit unsigned value; bad-9 shows that one more is
             // refused, so pids are read as u32.
             e.ancestors = {4294967295u, 0};
         }},
        {"hook-5 largest time",
         R"({"source":"codex","state":"idle","ancestors":[],"at":18446744073709551615})",
         [](auto& e) { e.at = 18446744073709551615u; }},
        {"hook-6 needs_input", R"({"source":"codex","state":"needs_input","ancestors":[],"at":0})",
         [](auto& e) { e.state = model::AgentState::NeedsInput; }},
        {"hook-7 unknown key of objects and arrays",
         R"({"source":"codex","x":{"a":[[1],{"b":[]}]},"state":"idle","ancestors":[],"at":0,"x":1})",
         [](auto&) {}},
        {"hook-8 source not checked", R"({"source":"","state":"idle","ancestors":[],"at":0})",
         [](auto& e) { e.source = ""; }},
        {"hook-9 empty texts are present",
         R"({"source":"codex","state":"idle","cwd":"","choices":{},"ancestors":[],"at":0})",
         [](auto& e) {
             // An empty string and an empty choices object count as present. If the reader mapped
             // them to absent, this row would equal minimal_event unchanged and the comparison
             // would fail.
             e.cwd = "";
             e.choices = model::Choices{};
         }},
        {"hook-10 array form", R"(["codex","idle",null,null,null,null,null,null,null,null,null,[],0])",
         [](auto&) {}},
    };
    // Each row starts from a fresh minimal_event, so one row's edits never leak into the next.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        HookEvent want = minimal_event();
        row.want(want);
        auto got = HookEvent::read(row.text);
        // A failed read ends the whole test here, so the rows after it are not checked.
        ASSERT_TRUE(got.ok()) << got.error().message;
        EXPECT_EQ(*got, want);
    }
}

// Only the text is kept, because these rows check the refusal and not its message.
struct BadRow {
    const char* name;
    std::string text;
};

// Each of these counts as no event; the reasons are free, so only the refusal is checked.
TEST(HookEvent, BadFilesAreNoEvent) {
    // 200 opening brackets then 200 closing ones make a well-formed array nested 200 levels deep.
    // bad-31 puts it under an unknown key, so depth is refused even where the reader would
    // otherwise skip the value.
    const std::string deep = std::string(200, '[') + std::string(200, ']');
    // Beyond missing or null required keys, these rows fix several rules. A repeated known key is
    // refused (bad-18), while the repeated unknown key in hook-7 was accepted. State words and key
    // names are case-sensitive. at must be a plain non-negative integer that fits u64, with no
    // fraction or exponent. The array form needs all 13 elements. Only white space may follow the
    // single value (bad-23 and bad-24, against hook-3's line feed).
    const BadRow rows[] = {
        {"bad-1 unknown state word", R"({"source":"codex","state":"busy","ancestors":[],"at":0})"},
        {"bad-2 capital state word", R"({"source":"codex","state":"Idle","ancestors":[],"at":0})"},
        {"bad-3 state null", R"({"source":"codex","state":null,"ancestors":[],"at":0})"},
        {"bad-4 no state", R"({"source":"codex","ancestors":[],"at":0})"},
        {"bad-5 no source", R"({"state":"idle","ancestors":[],"at":0})"},
        {"bad-6 source null", R"({"source":null,"state":"idle","ancestors":[],"at":0})"},
        {"bad-7 no ancestors", R"({"source":"codex","state":"idle","at":0})"},
        {"bad-8 ancestors null", R"({"source":"codex","state":"idle","ancestors":null,"at":0})"},
        {"bad-9 pid too large", R"({"source":"codex","state":"idle","ancestors":[4294967296],"at":0})"},
        {"bad-10 pid negative", R"({"source":"codex","state":"idle","ancestors":[-1],"at":0})"},
        {"bad-11 pid as text", R"({"source":"codex","state":"idle","ancestors":["1"],"at":0})"},
        {"bad-12 at with fraction", R"({"source":"codex","state":"idle","ancestors":[],"at":1.5})"},
        {"bad-13 at negative", R"({"source":"codex","state":"idle","ancestors":[],"at":-1})"},
        {"bad-14 at exponent", R"({"source":"codex","state":"idle","ancestors":[],"at":1e3})"},
        {"bad-15 at too large",
         R"({"source":"codex","state":"idle","ancestors":[],"at":18446744073709551616})"},
        {"bad-16 at null", R"({"source":"codex","state":"idle","ancestors":[],"at":null})"},
        {"bad-17 no at", R"({"source":"codex","state":"idle","ancestors":[]})"},
        {"bad-18 cwd twice",
         R"({"source":"codex","state":"idle","cwd":"/a","cwd":"/a","ancestors":[],"at":0})"},
        {"bad-19 questions null",
         R"({"source":"codex","state":"idle","choices":{"questions":null},"ancestors":[],"at":0})"},
        {"bad-20 choices as array",
         R"({"source":"codex","state":"idle","choices":[],"ancestors":[],"at":0})"},
        {"bad-21 question kind word",
         R"({"source":"codex","state":"idle","questionKind":"Plan","ancestors":[],"at":0})"},
        {"bad-22 cwd number", R"({"source":"codex","state":"idle","cwd":5,"ancestors":[],"at":0})"},
        {"bad-23 second object", R"({"source":"codex","state":"idle","ancestors":[],"at":0}{})"},
        {"bad-24 trailing character", R"({"source":"codex","state":"idle","ancestors":[],"at":0} x)"},
        {"bad-25 empty file", ""},
        {"bad-26 white space only", " \n"},
        {"bad-27 text value", R"("codex")"},
        {"bad-28 short array", R"(["codex","idle"])"},
        {"bad-29 cut off", R"({"source":"codex","state":"idle","ancestors":[],)"},
        {"bad-30 bytes that are not UTF-8",
         "{\"source\":\"co\xff\",\"state\":\"idle\",\"ancestors\":[],\"at\":0}"},
        {"bad-31 nested too deep",
         R"({"source":"codex","x":)" + deep + R"(,"state":"idle","ancestors":[],"at":0})"},
        {"bad-32 key differs in case", R"({"Source":"codex","state":"idle","ancestors":[],"at":0})"},
    };
    // EXPECT_FALSE rather than ASSERT, so every row is tried even after one wrongly reads.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_FALSE(HookEvent::read(row.text).ok());
    }
}

TEST(HookEvent, RefusalNamesTheFault) {
    // The duplicate is refused even though both values are null, while a single null cwd reads as
    // absent; the key is checked before its value.
    auto dup =
        HookEvent::read(R"({"source":"codex","state":"idle","cwd":null,"cwd":null,"ancestors":[],"at":0})");
    ASSERT_FALSE(dup.ok());
    EXPECT_EQ(dup.error().message, "duplicate field `cwd`");
    auto at = HookEvent::read(R"({"source":"codex","state":"idle","ancestors":[],"at":1.5})");
    ASSERT_FALSE(at.ok());
    // The message names the number as written and the integer type that was wanted.
    EXPECT_EQ(at.error().message, "invalid type: floating point `1.5`, expected u64");
}

// from_hook_event copies state, at as since, message as last_message, the question fields,
// prompt_id, choices and session_id. title has no source in the event, so it stays absent. cwd,
// source, transcript path and ancestors do not appear in the status.
TEST(SessionStatus, FromHookEvent) {
    const HookEvent e = full_event();
    model::SessionStatus s = model::SessionStatus::from_hook_event(e);
    EXPECT_EQ(s.state, model::AgentState::NeedsInput);
    EXPECT_EQ(s.since, 1767323045678u);
    EXPECT_EQ(s.last_message, "Done.");
    EXPECT_EQ(s.question, "Run the tests?");
    EXPECT_EQ(s.question_kind, model::QuestionKind::Permission);
    EXPECT_EQ(s.question_detail, "npm test");
    EXPECT_EQ(s.prompt_id, "p-7");
    EXPECT_EQ(s.choices, e.choices);
    EXPECT_EQ(s.title, std::nullopt);
    EXPECT_EQ(s.session_id, "5e1f");
    // describe writes every field in a fixed order. Texts are quoted, enums are written by name,
    // absent options are written as the word absent, and Choices nests in the same style.
    EXPECT_EQ(
        s.describe(),
        "SessionStatus { state: NeedsInput, since: 1767323045678, last_message: \"Done.\", question: \"Run "
        "the tests?\", question_kind: Permission, question_detail: \"npm test\", prompt_id: \"p-7\", "
        "choices: Choices { questions: [], always: \"Always allow npm test\" }, title: absent, "
        "session_id: \"5e1f\" }");

    // An event with nothing optional gives a status with only its state and time.
    model::SessionStatus bare = model::SessionStatus::from_hook_event(minimal_event());
    // Only state and since are set; every other field keeps its default, which must equal what an
    // event with no optional values gives.
    model::SessionStatus want;
    want.state = model::AgentState::Idle;
    want.since = 0;
    EXPECT_EQ(bare, want);
    // A default status shows even state and since as absent, so neither has a default value in
    // SessionStatus.
    EXPECT_EQ(
        model::SessionStatus{}.describe(),
        "SessionStatus { state: absent, since: absent, last_message: absent, question: absent, "
        "question_kind: absent, question_detail: absent, prompt_id: absent, choices: absent, title: absent, "
        "session_id: absent }");
}

}  // namespace
