// Ask Pyrvane's records: reading turns and conversations (one bad value
// drops its whole conversation), the written form, titles, the turns an
// archive keeps, fixes and ask errors.
#include "model/ask/ask.h"

#include <gtest/gtest.h>

#include <string>

#include "common/json/reader.h"
#include "model/support.h"
#include "vesmark_ai/messages.h"

namespace {

using model::AssistantTurn;
using model::Conversation;
using model_test::check_fill;
using model_test::check_read;
using model_test::FillRow;
using model_test::ReadRow;

// Each row names a case, gives the input value, and then either a lambda that sets the expected
// fields on a default AssistantTurn or nullptr with the exact error text the read must give.
// Absent keys keep their defaults, and a null for an optional field such as task or fix leaves it
// unset.
TEST(Ask, TurnReadsFromValue) {
    static const FillRow<AssistantTurn> rows[] = {
        {"turn-1.1", "{}", [](AssistantTurn&) {}, nullptr},
        {"turn-1.2", R"({"id": 18446744073709551615, "question": "q", "task": null, "fix": null})",
         [](AssistantTurn& t) {
             // The id is an unsigned 64-bit number, so 2^64−1 reads exactly, while -1 and 3.0 are
             // refused in turn-2.1 and turn-2.2.
             t.id = 18446744073709551615u;
             t.question = "q";
         },
         nullptr},
        {"turn-1.3", R"({"fix": "editKey", "note": "n", "via": "OpenRouter", "images": ["/a.png"]})",
         [](AssistantTurn& t) {
             // The fix reads from its bare camelCase string. Turn-1.4 shows that a map with one
             // key and a null value gives the same variant, and that unknown keys are skipped
             // however deep they go. A map with two keys is refused in turn-2.6.
             t.fix = model::Fix::EditKey;
             t.note = "n";
             t.via = "OpenRouter";
             t.images = {"/a.png"};
         },
         nullptr},
        {"turn-1.4", R"({"fix": {"editKey": null}, "unknown": {"deep": [1]}})",
         [](AssistantTurn& t) { t.fix = model::Fix::EditKey; }, nullptr},
        {"turn-1.5",
         R"({"task": {"kind": "claude", "started_at": "2025-03-01T10:00:00.5Z"}, "failed": true})",
         [](AssistantTurn& t) {
             // The task starts from a default TaskLink and only kind and started_at change;
             // started_at keeps the text it came as, fraction of a second included.
             t.task = model::TaskLink{};
             t.task->kind = "claude";
             t.task->started_at = "2025-03-01T10:00:00.5Z";
             t.failed = true;
         },
         nullptr},
        {"turn-1.6", R"([7, "q", "a", true, null, "Sent to @bo"])",
         [](AssistantTurn& t) {
             // The array form fills fields by position in the written key order: id, question,
             // answer, failed, note, started. The null in fifth place leaves note unset. The
             // written form has eleven turn keys, and turn-2.11's twelve elements are refused as
             // too many.
             t.id = 7;
             t.question = "q";
             t.answer = "a";
             t.failed = true;
             t.started = "Sent to @bo";
         },
         nullptr},
        {"turn-2.1", R"({"id": -1})", nullptr, "invalid value: integer `-1`, expected u64"},
        {"turn-2.2", R"({"id": 3.0})", nullptr, "invalid type: floating point `3.0`, expected u64"},
        {"turn-2.3", R"({"failed": 0})", nullptr, "invalid type: integer `0`, expected a boolean"},
        {"turn-2.4", R"({"question": null})", nullptr, "invalid type: null, expected a string"},
        {"turn-2.5", R"({"fix": "fixIt"})", nullptr,
         "unknown variant `fixIt`, expected one of `editKey`, `openSettings`, `useVesmark`"},
        {"turn-2.6", R"({"fix": {"editKey": null, "useVesmark": null}})", nullptr,
         "invalid value: map, expected map with a single key"},
        {"turn-2.7", R"({"fix": 1})", nullptr, "invalid type: integer `1`, expected string or map"},
        {"turn-2.8", R"({"images": ["a", 2]})", nullptr, "invalid type: integer `2`, expected a string"},
        {"turn-2.9", R"({"task": {"transcript": [{"role": "bot"}]}})", nullptr,
         "unknown variant `bot`, expected one of `user`, `agent`, `tool`"},
        {"turn-2.10", R"({"task": "claude"})", nullptr,
         R"(invalid type: string "claude", expected struct TaskLink)"},
        {"turn-2.11", R"([0, "", "", false, null, null, null, null, null, null, [], 0])", nullptr,
         "invalid length 12, expected fewer elements in array"},
    };
    for (const auto& row : rows) check_fill(row);
}

// A ReadRow pairs an input with the compact dump of what was read, where every field appears and
// absent optionals show as null, or with the error text when reading must fail.
TEST(Ask, OtherRecordsReadFromValue) {
    static const ReadRow ask_turns[] = {
        {"ask-turn-1.1", "{}",
         R"({"question":"","answer":"","failed":false,"note":null,"fix":null,"via":null})", nullptr},
        {"ask-turn-1.2", R"(["q", "a", true, "n", "useVesmark", "v"])",
         R"({"question":"q","answer":"a","failed":true,"note":"n","fix":"useVesmark","via":"v"})", nullptr},
        {"ask-turn-2.1", R"({"answer": 5})", nullptr, "invalid type: integer `5`, expected a string"},
    };
    // AskTurn's array form has six places: question, answer, failed, note, fix, via. So
    // ask-turn-1.2 fills every field, and its fix takes the same camelCase names a turn's does.
    for (const auto& row : ask_turns) check_read<model::AskTurn>(row);

    static const ReadRow contexts[] = {
        {"context-1.1", "{}",
         R"({"name":"","id":"","is_terminal":false,"window":null,"document":null,"url":null,)"
         R"("selected_text":null,"pid":null,"icon":null})",
         nullptr},
        {"context-1.2", R"({"name": "Code", "pid": -4, "window": "w", "extra": 1})",
         R"({"name":"Code","id":"","is_terminal":false,"window":"w","document":null,"url":null,)"
         R"("selected_text":null,"pid":-4,"icon":null})",
         nullptr},
        {"context-2.1", R"({"pid": 1.5})", nullptr, "invalid type: floating point `1.5`, expected i64"},
        {"context-2.2", R"({"pid": 9223372036854775808})", nullptr,
         "invalid value: integer `9223372036854775808`, expected i64"},
        {"context-2.3", R"({"name": null})", nullptr, "invalid type: null, expected a string"},
    };
    // Here pid is a signed 64-bit number. -4 reads, while 9223372036854775808 (one past the
    // largest i64) and a fraction are refused; an unknown key like extra is skipped.
    for (const auto& row : contexts) check_read<model::AppContext>(row);

    static const ReadRow tasks[] = {
        {"pending-1.1", "{}",
         R"({"id":0,"turn":0,"prompt":"","kind":"","folder":"","screenshot":null,"context":null,"images":[]})",
         nullptr},
        {"pending-1.2",
         R"({"id": 2, "turn": 9, "kind": "codex", "context": {"name": "Mail"}, "screenshot": "/s.png"})",
         R"({"id":2,"turn":9,"prompt":"","kind":"codex","folder":"","screenshot":"/s.png","context":{"name":"Mail",)"
         R"("id":"","is_terminal":false,"window":null,"document":null,"url":null,"selected_text":null,"pid":null,)"
         R"("icon":null},"images":[]})",
         nullptr},
        {"pending-2.1", R"({"context": {"is_terminal": "yes"}})", nullptr,
         R"(invalid type: string "yes", expected a boolean)"},
    };
    // A nested context is read with its own defaults, so pending-1.2's dump shows all nine
    // AppContext keys. A bad value inside the context fails the whole PendingTask with the inner
    // error.
    for (const auto& row : tasks) check_read<model::PendingTask>(row);

    // The text readers of saved view models refuse a repeated key.
    auto twice = model::AppContext::deserialize_option(R"({"name": "a", "name": "b"})");
    // The value readers keep a repeated key's last value (card-1.20 in the cards tests), but this
    // text reader stops at the second name. Column 20 is the closing quote of that second key.
    ASSERT_FALSE(twice.ok());
    EXPECT_EQ(twice.error().message, "duplicate field `name` at line 1 column 20");
    // Whitespace before the value is allowed, and a bare null is a successful read of no task
    // rather than an error.
    auto none = model::PendingTask::deserialize_option(" null");
    ASSERT_TRUE(none.ok());
    EXPECT_FALSE(none->has_value());
}

// collect_valid keeps each element that reads as a Conversation and drops the others one by one.
// So a bad turn, a title that is not a string, a turns map or a bare number loses only its own
// element. In collect-1.4, a, c (from its array form) and d are kept in order. An updated value
// that is not a time still reads, as collect-1.7 shows. A top-level object, as in collect-1.8,
// gives nothing.
TEST(Ask, CollectValidDropsBadConversations) {
    struct Row {
        const char* name;
        const char* json;
        const char* ids;  // ids of the conversations kept, joined by ","
    };
    static const Row rows[] = {
        {"collect-1.1", "[]", ""},
        {"collect-1.2", "[{}]", ""},
        {"collect-1.3", R"([{"id": "a", "turns": [{"id": -1}]}, {"id": "b"}])", "b"},
        {"collect-1.4", R"([{"id": "a"}, 5, {"id": "b", "turns": [{"failed": 0}]}, ["c"], {"id": "d"}])",
         "a,c,d"},
        {"collect-1.5", R"([{"id": "a", "turns": [{"fix": "editKey"}, {"fix": {"editKey": null}}]}])", "a"},
        {"collect-1.6",
         R"([{"id": "a", "turns": [{"fix": "nope"}]}, {"id": "b", "title": 1}, {"turns": {}}])", ""},
        {"collect-1.7", R"([{"id": "a", "updated": "not a time", "kind": "x", "turns": [{"other": null}]}])",
         "a"},
        {"collect-1.8", R"({"id": "a"})", ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto v = pv::json::parse(row.json);
        ASSERT_TRUE(v.ok());
        auto kept = Conversation::collect_valid(*v);
        std::string ids;
        for (const auto& c : kept) ids += (ids.empty() ? "" : ",") + c.id;
        EXPECT_EQ(ids, row.ids);
    }
    // An empty id joins to "" just as an empty result does. So this checks that "[{}]" really
    // keeps one conversation, and that it is written with empty strings and no turns.
    auto v = pv::json::parse("[{}]");
    auto one = Conversation::collect_valid(*v);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(model_test::dump(one[0]), R"({"id":"","title":"","updated":"","turns":[]})");
}

// The saved file: every key in table order, null for what is absent, and
// what is written reads back the same.
TEST(Ask, WrittenForm) {
    // bare leaves every field at its default to show how absent values are written. full sets
    // every turn field and a task, so each key's place and form is pinned.
    Conversation c;
    c.id = "7f0c2a61-3b7e-4b5e-9a39-0c1d2e3f4a5b";
    c.title = "Fix the build";
    c.updated = "2025-03-01T10:00:00Z";
    AssistantTurn bare;
    AssistantTurn full;
    full.id = 2;
    full.question = "Fix the build";
    full.answer = "On it.\u0001";
    full.failed = true;
    full.note = "n";
    full.started = "Started Claude Code in app";
    full.task = model::TaskLink{};
    full.task->kind = "claude";
    // The role is written in lower case, and the unset time is written as "at":null.
    full.task->transcript.push_back(model::ChatMessage{{}, model::Role::User, "go", std::nullopt});
    full.task->images = {"/i.png"};
    full.task->started_at = "2025-03-01T10:00:00.5Z";
    full.task_problem = "p";
    full.fix = model::Fix::OpenSettings;
    full.via = "v";
    full.images = {"/i.png"};
    c.turns = {bare, full};

    // The default Conversation shows that an empty record still writes every key, with empty
    // strings and an empty turns list.
    std::vector<Conversation> list = {c, Conversation{}};
    const std::string text = model::conversations_text(list);
    EXPECT_EQ(
        text,
        R"([{"id":"7f0c2a61-3b7e-4b5e-9a39-0c1d2e3f4a5b","title":"Fix the build","updated":"2025-03-01T10:00:00Z",)"
        R"("turns":[{"id":0,"question":"","answer":"","failed":false,"note":null,"started":null,"task":null,)"
        R"("task_problem":null,"fix":null,"via":null,"images":[]},)"
        R"({"id":2,"question":"Fix the build","answer":"On it.\u0001","failed":true,"note":"n",)"
        R"("started":"Started Claude Code in app","task":{"kind":"claude","folder":"","prompt":"",)"
        R"("session":null,"agent_id":null,"error":null,"in_terminal":false,"sign_in":false,)"
        R"("images":["/i.png"],"transcript":[{"role":"user","text":"go","at":null}],"sent":false,)"
        R"("delivery":null,"send_key":null,"sent_at":null,"started_at":"2025-03-01T10:00:00.5Z",)"
        R"("seen_at":null},"task_problem":"p","fix":"openSettings","via":"v","images":["/i.png"]}]},)"
        R"({"id":"","title":"","updated":"","turns":[]}])");

    // Reading the text back through collect_valid must keep both conversations and give a first
    // one whose dump matches the original. So the writer and the reader agree key for key.
    auto v = pv::json::parse(text);
    ASSERT_TRUE(v.ok()) << v.error().message;
    auto back = Conversation::collect_valid(*v);
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(model_test::dump(back[0]), model_test::dump(c));
    // The task is also compared with its own equality, beside the dump comparison above.
    EXPECT_EQ(back[0].turns[1].task, full.task);
}

// title_from_text takes the first line that holds any character. Empty lines are skipped, a line
// of spaces counts as it is (title-1.4), and a lone \r ends a line just as \n does. Text with no
// such line, like "" or "\r\n", comes back unchanged. Titles are measured in characters, not
// bytes: up to sixty are kept, and longer ones are cut to fifty-nine plus an ellipsis, sixty in
// all.
TEST(Ask, TitleFromText) {
    // Exactly sixty characters is the longest title kept whole (title-1.6); one more character
    // gives title-1.7.
    const std::string sixty(60, 'x');
    const std::string two_byte_61 = [] {
        std::string s;
        // Each é is two bytes in UTF-8, so 61 of them make 122 bytes. A byte count would cut far
        // earlier than the character count the title uses.
        for (int i = 0; i < 61; ++i) s += "\xC3\xA9";  // é
        return s;
    }();
    // substr(0, 118) keeps 59 whole two-byte characters, the length a cut title has before its
    // ellipsis. In title-1.9 the same 59 characters form the first line and need no cut.
    const std::string two_byte_59 = two_byte_61.substr(0, 59 * 2);
    struct Row {
        const char* name;
        std::string text;
        std::string title;
    };
    const Row rows[] = {
        {"title-1.1", "\n\nHello\nworld", "Hello"},
        {"title-1.2", "", ""},
        {"title-1.3", "\r\n", "\r\n"},
        {"title-1.4", "\r\n  \nx", "  "},
        {"title-1.5", "one\rtwo", "one"},
        {"title-1.6", sixty, sixty},
        {"title-1.7", sixty + "y", std::string(59, 'x') + "\u2026"},
        {"title-1.8", two_byte_61, two_byte_59 + "\u2026"},
        {"title-1.9", two_byte_59 + "\n" + sixty + "zz", two_byte_59},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(model::title_from_text(row.text), row.title);
    }
}

// clone_asked keeps only turns whose question is non-empty, so turn 0 (left blank) and turn 2
// (only an answer) are dropped. The kept copy carries its task, including unseen_logged, which has
// no key in the written form.
TEST(Ask, CloneAsked) {
    std::vector<AssistantTurn> turns(3);
    turns[0].id = 1;
    turns[1].id = 2;
    turns[1].question = "a";
    turns[1].task = model::TaskLink{};
    turns[1].task->unseen_logged = true;
    turns[2].id = 3;
    turns[2].answer = "only an answer";
    auto kept = AssistantTurn::clone_asked(turns);
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].id, 2u);
    EXPECT_EQ(kept[0].task, turns[1].task);
    // An empty list of turns gives an empty result.
    EXPECT_TRUE(AssistantTurn::clone_asked({}).empty());
}

// display shows the error's own message for most kinds. NotSignedIn, Unavailable and Cancelled
// instead show a fixed text and ignore the message, as "ignored" in ask-error-1.1 shows.
// fix_for_ask_failure offers a fix only for KeyRejected (edit the key), ModelUnavailable (open
// settings) and ProviderFailed (the third variant); every other kind gives none.
TEST(Ask, ErrorsAndFixes) {
    using K = model::AskError::Kind;
    struct Row {
        const char* name;
        model::AskError error;
        const char* text;
        std::optional<model::Fix> fix;
    };
    const Row rows[] = {
        {"ask-error-1.1", {K::NotSignedIn, "ignored"}, "Sign in to Vesmark to ask.", std::nullopt},
        {"ask-error-1.2",
         {K::RateLimited, vesmark_ai::rate_limited_message()},
         "Too many questions for now. Try again in a minute.",
         std::nullopt},
        {"ask-error-1.3",
         {K::Failed, "Couldn't reach Vesmark: timed out"},
         "Couldn't reach Vesmark: timed out",
         std::nullopt},
        {"ask-error-1.4", {K::Unavailable, ""}, "Vesmark's AI isn't available right now.", std::nullopt},
        {"ask-error-1.5",
         {K::BadRequest, vesmark_ai::bad_request_message()},
         "Vesmark's AI couldn't read the request.",
         std::nullopt},
        {"ask-error-1.6", {K::Cancelled, ""}, "Cancelled.", std::nullopt},
        {"ask-error-1.7", {K::KeyRejected, "bad key"}, "bad key", model::Fix::EditKey},
        {"ask-error-1.8", {K::ModelUnavailable, "no model"}, "no model", model::Fix::OpenSettings},
        {"ask-error-1.9", {K::ProviderFailed, "down"}, "down", model::Fix::UseVesmark},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.error.display(), row.text);
        EXPECT_EQ(model::fix_for_ask_failure(row.error), row.fix);
    }
    // These pin the byte lengths of the two shared messages, 50 and 39. They are the same texts
    // that ask-error-1.2 and ask-error-1.5 expect from display.
    EXPECT_EQ(vesmark_ai::rate_limited_message().size(), 50u);
    EXPECT_EQ(vesmark_ai::bad_request_message().size(), 39u);
    // A fix is written as its bare camelCase string, the same form the turn reader accepts, and
    // variant_from_string reads that name back.
    EXPECT_EQ(pv::json::compact(model::fix_to_value(model::Fix::UseVesmark)), R"("useVesmark")");
    EXPECT_EQ(model::variant_from_string<model::Fix>("openSettings"), model::Fix::OpenSettings);
}

// A failed ask written into its turn: a blank line after earlier answer
// text, no "use Vesmark's AI" offer once an answer had started.
TEST(Ask, FailureIntoTurn) {
    using K = model::AskError::Kind;
    // apply_ask_failure writes the error's display text into the answer, after a blank line when
    // earlier answer text exists; for example, "Part" becomes "Part\n\ndown". The fix follows
    // fix_for_ask_failure, except in apply-1.2, where the earlier text removes it. failed is set
    // in every row.
    struct Row {
        const char* name;
        const char* answer_before;
        model::AskError error;
        const char* answer_after;
        std::optional<model::Fix> fix;
    };
    const Row rows[] = {
        {"apply-1.1", "", {K::ProviderFailed, "down"}, "down", model::Fix::UseVesmark},
        {"apply-1.2", "Part", {K::ProviderFailed, "down"}, "Part\n\ndown", std::nullopt},
        {"apply-1.3", "Part", {K::KeyRejected, "bad key"}, "Part\n\nbad key", model::Fix::EditKey},
        {"apply-1.4", "", {K::Cancelled, ""}, "Cancelled.", std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        AssistantTurn t;
        t.answer = row.answer_before;
        model::apply_ask_failure(t, row.error);
        EXPECT_EQ(t.answer, row.answer_after);
        EXPECT_EQ(t.fix, row.fix);
        EXPECT_TRUE(t.failed);
        // An AskTurn goes through the same steps and must end with the same answer and fix; its
        // failed flag is not checked here.
        model::AskTurn p;
        p.answer = row.answer_before;
        model::apply_ask_failure(p, row.error);
        EXPECT_EQ(p.answer, row.answer_after);
        EXPECT_EQ(p.fix, row.fix);
    }
}

}  // namespace
