// Cards and launches: reading each record (live and text), the answer
// writer, the agents with a waiting card, and the launch list of a cards
// event with its debug line when the list does not read.
#include "model/cards.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "common/json/reader.h"
#include "common/json/writer.h"
#include "model/support.h"

namespace {

using model::Card;
using model::CardAnswer;
using model::CardFile;
using model::CardLaunch;
using model::Step;
using model_test::check_fill;
using model_test::check_read;
using model_test::dump;
using model_test::FillRow;
using model_test::ReadRow;

// A generic lambda that changes nothing, for rows whose read must give the default record.
constexpr auto kSame = [](auto&) {};

// Rows follow FillRow: an input, a lambda that sets the expected fields on a default Card or
// nullptr, and the error text. revision is a signed 64-bit number, so -1 and the largest i64 read,
// while 3.0, null and one past the maximum are refused. createdAt and resolvedAt take any number,
// fractions included, but not null or text.
TEST(Cards, CardReadsFromValue) {
    static const FillRow<Card> rows[] = {
        {"card-1.1", "{}", kSame, nullptr},
        {"card-1.2", R"({"question": null, "details": null, "reason": null, "url": null})", kSame, nullptr},
        {"card-1.3", R"({"revision": 3})", [](Card& c) { c.revision = 3; }, nullptr},
        {"card-1.4", R"({"revision": -1})", [](Card& c) { c.revision = -1; }, nullptr},
        {"card-1.5", R"({"revision": 9223372036854775807})",
         [](Card& c) { c.revision = 9223372036854775807; }, nullptr},
        {"card-1.6",
         R"({"id": "c1", "kind": "ask", "state": "waiting", "revision": 2, "createdAt": 1700000000000,
             "resolvedAt": 1700000001000.5, "answer": {"choice": "Yes"}, "question": "Deploy?",
             "details": "to staging", "options": ["Yes", "No"], "launch": "l1", "extra": {"a": [1]}})",
         [](Card& c) {
             // The camelCase keys createdAt and resolvedAt fill created_at and resolved_at. launch
             // and extra appear nowhere in the expected card, so the read keeps nothing of them.
             c.id = "c1";
             c.kind = "ask";
             c.state = "waiting";
             c.revision = 2;
             c.created_at = 1700000000000;
             c.resolved_at = 1700000001000.5;
             c.answer = CardAnswer{{}, "Yes", std::nullopt, std::nullopt};
             c.question = "Deploy?";
             c.details = "to staging";
             c.options = std::vector<std::string>{"Yes", "No"};
         },
         nullptr},
        {"card-1.7",
         R"({"kind": "handOff", "reason": "signIn", "step": "Sign in", "why": "needs you",
             "instructions": ["Open the page", "Sign in"], "url": "https://example.org", "guide": true})",
         [](Card& c) {
             // A hand-off card's text fields and instructions list read the same way as an ask
             // card's. guide is a plain boolean, so null is refused in card-2.11.
             c.kind = "handOff";
             c.reason = "signIn";
             c.step = "Sign in";
             c.why = "needs you";
             c.instructions = std::vector<std::string>{"Open the page", "Sign in"};
             c.url = "https://example.org";
             c.guide = true;
         },
         nullptr},
        {"card-1.8",
         R"({"kind": "result", "summary": "Built it", "outcome": "partial",
             "files": [{"path": "/home/me/out", "name": "out", "folder": true}, {"path": "/a/b.txt"}]})",
         [](Card& c) {
             // A file missing its name gets "", and one missing folder gets false. Only a wrong
             // type fails, like the string "true" in card-2.12.
             c.kind = "result";
             c.summary = "Built it";
             c.outcome = "partial";
             c.files = std::vector<CardFile>{{{}, "/home/me/out", "out", true}, {{}, "/a/b.txt", "", false}};
         },
         nullptr},
        // Words the desktop does not know are kept as they came.
        {"card-1.9", R"({"kind": "poll", "state": "Waiting", "outcome": "great"})",
         [](Card& c) {
             // state keeps its case as well, so "Waiting" here is not the "waiting" that
             // waiting_card_agents matches.
             c.kind = "poll";
             c.state = "Waiting";
             c.outcome = "great";
         },
         nullptr},
        // An empty list is a list; null is none.
        {"card-1.10", R"({"options": [], "instructions": null, "files": []})",
         [](Card& c) {
             // instructions stays unset for its null, while the two empty lists are set to empty
             // vectors. In the rows below, routine keeps whatever value came, whether object,
             // string or number, and null leaves it unset.
             c.options = std::vector<std::string>{};
             c.files = std::vector<CardFile>{};
         },
         nullptr},
        {"card-1.11", R"({"routine": {"name": "x", "hour": 7, "enabled": true}})",
         [](Card& c) { c.routine = *pv::json::parse(R"({"name": "x", "hour": 7, "enabled": true})"); },
         nullptr},
        {"card-1.12", R"({"routine": "x"})", [](Card& c) { c.routine = model::Value::string("x"); }, nullptr},
        {"card-1.13", R"({"routine": 5})", [](Card& c) { c.routine = model::Value::u64(5); }, nullptr},
        {"card-1.14", R"({"routine": null})", kSame, nullptr},
        {"card-1.15", R"({"answer": {"done": false}})",
         [](Card& c) {
             // The object form of an answer sets only the keys it has, so done is false while
             // choice and text stay unset.
             c.answer = CardAnswer{{}, std::nullopt, std::nullopt, false};
         },
         nullptr},
        {"card-1.16", R"({"answer": {}})", [](Card& c) { c.answer = CardAnswer{}; }, nullptr},
        {"card-1.17", R"({"answer": null})", kSame, nullptr},
        {"card-1.18", R"({"answer": ["yes", null, true]})",
         [](Card& c) {
             // The array form of an answer is positional (choice, text, done), and the null in the
             // middle leaves text unset.
             c.answer = CardAnswer{{}, "yes", std::nullopt, true};
         },
         nullptr},
        {"card-1.19", R"(["c2", "ask", "shown", 4])",
         [](Card& c) {
             // A card's array form starts with id, kind, state and revision; the places not given
             // keep their defaults.
             c.id = "c2";
             c.kind = "ask";
             c.state = "shown";
             c.revision = 4;
         },
         nullptr},
        // An event line that repeats a key gives its last value.
        {"card-1.20", R"({"id": "first", "id": "second"})", [](Card& c) { c.id = "second"; }, nullptr},

        {"card-2.1", R"({"id": null})", nullptr, "invalid type: null, expected a string"},
        {"card-2.2", R"({"revision": 3.0})", nullptr, "invalid type: floating point `3.0`, expected i64"},
        {"card-2.3", R"({"revision": 9223372036854775808})", nullptr,
         "invalid value: integer `9223372036854775808`, expected i64"},
        {"card-2.4", R"({"revision": null})", nullptr, "invalid type: null, expected i64"},
        {"card-2.5", R"({"options": ["a", 1]})", nullptr, "invalid type: integer `1`, expected a string"},
        {"card-2.6", R"({"instructions": "do it"})", nullptr,
         R"(invalid type: string "do it", expected a sequence)"},
        {"card-2.7", R"({"answer": 5})", nullptr, "invalid type: integer `5`, expected struct CardAnswer"},
        {"card-2.8", R"({"answer": ["yes"]})", nullptr,
         "invalid length 1, expected struct CardAnswer with 3 elements"},
        {"card-2.9", R"({"createdAt": null})", nullptr, "invalid type: null, expected f64"},
        {"card-2.10", R"({"resolvedAt": "soon"})", nullptr, R"(invalid type: string "soon", expected f64)"},
        {"card-2.11", R"({"guide": null})", nullptr, "invalid type: null, expected a boolean"},
        {"card-2.12", R"({"files": [{"folder": "true"}]})", nullptr,
         R"(invalid type: string "true", expected a boolean)"},
        {"card-2.13", R"({"files": {}})", nullptr, "invalid type: map, expected a sequence"},
        {"card-2.14", R"({"question": 7})", nullptr, "invalid type: integer `7`, expected a string"},
        {"card-2.15", R"("c1")", nullptr, R"(invalid type: string "c1", expected struct Card)"},
        {"card-2.16",
         "["
         R"("", "", "", 0, 0, null, null, null, null, null, null, null, null, null, null, false,)"
         R"( null, null, null, null, 1])",
         nullptr, "invalid length 21, expected fewer elements in array"},
    };
    // files sits at index 19 according to KeyMatchers, and the 21-element array in card-2.16 is
    // refused as too long.
    for (const auto& row : rows) check_fill(row);
}

// revision is not a launch key, so launch-1.2 skips it like any unknown key. steps and cards
// accept only lists, not null, and an integer createdAt of 12 becomes 12.0.
TEST(Cards, LaunchReadsFromValue) {
    static const FillRow<CardLaunch> rows[] = {
        {"launch-1.1", "{}", kSame, nullptr},
        // The engine's per-launch revision is skipped like any unknown key.
        {"launch-1.2", R"({"id": "l1", "revision": 12})", [](CardLaunch& l) { l.id = "l1"; }, nullptr},
        {"launch-1.3", R"({"createdAt": 12})", [](CardLaunch& l) { l.created_at = 12.0; }, nullptr},
        {"launch-1.4",
         R"({"id": "l1", "kind": "claude", "cwd": "/home/me/web", "title": "Fix the build", "agentId": "a1",
             "tools": true, "createdAt": 1700000000000, "endedAt": 1700000009000, "status": "Testing",
             "steps": [{"id": "s1", "title": "Build", "done": true}, ["s2", "Test"]],
             "cards": [{"id": "c1", "state": "delivered"}, {"id": "c2", "state": "waiting"}]})",
         [](CardLaunch& l) {
             // Steps may mix the object and array forms; the array ["s2", "Test"] leaves done
             // false. Each entry in cards is a full Card, read with its own defaults.
             l.id = "l1";
             l.kind = "claude";
             l.cwd = "/home/me/web";
             l.title = "Fix the build";
             l.agent_id = "a1";
             l.tools = true;
             l.created_at = 1700000000000;
             l.ended_at = 1700000009000;
             l.status = "Testing";
             l.steps = {{{}, "s1", "Build", true}, {{}, "s2", "Test", false}};
             l.cards.resize(2);
             l.cards[0].id = "c1";
             l.cards[0].state = "delivered";
             l.cards[1].id = "c2";
             l.cards[1].state = "waiting";
         },
         nullptr},
        {"launch-1.5", R"({"agentId": null, "endedAt": null, "status": null})", kSame, nullptr},
        {"launch-1.6", R"(["l2", "codex", "/tmp"])",
         [](CardLaunch& l) {
             // The launch's array form starts with id, kind and cwd; the other fields keep their
             // defaults.
             l.id = "l2";
             l.kind = "codex";
             l.cwd = "/tmp";
         },
         nullptr},

        {"launch-2.1", R"({"steps": null})", nullptr, "invalid type: null, expected a sequence"},
        {"launch-2.2", R"({"cards": null})", nullptr, "invalid type: null, expected a sequence"},
        {"launch-2.3", R"({"createdAt": "12"})", nullptr, R"(invalid type: string "12", expected f64)"},
        {"launch-2.4", R"({"steps": [{"id": "s1", "done": null}]})", nullptr,
         "invalid type: null, expected a boolean"},
        {"launch-2.5", R"({"cards": [{"id": "c1"}, {"id": null}]})", nullptr,
         "invalid type: null, expected a string"},
        {"launch-2.6", R"({"tools": 1})", nullptr, "invalid type: integer `1`, expected a boolean"},
        {"launch-2.7", R"(["", "", "", "", null, false, 0, null, null, [], [], 1])", nullptr,
         "invalid length 12, expected fewer elements in array"},
        {"launch-2.8", "true", nullptr, "invalid type: boolean `true`, expected struct CardLaunch"},
    };
    // cards sits at index 10 according to KeyMatchers, so launch-2.7's twelve elements are refused
    // as too long. A bare true is refused as not a CardLaunch.
    for (const auto& row : rows) check_fill(row);
}

TEST(Cards, SmallRecordsReadFromValue) {
    static const ReadRow steps[] = {
        {"step-1.1", "{}", R"({"id":"","title":"","done":false})", nullptr},
        {"step-1.2", R"(["a", "t"])", R"({"id":"a","title":"t","done":false})", nullptr},
        {"step-2.1", R"(["a", "t", true, 1])", nullptr, "invalid length 4, expected fewer elements in array"},
        {"step-2.2", R"({"title": null})", nullptr, "invalid type: null, expected a string"},
    };
    // A Step has three places (id, title, done); a fourth element is refused.
    for (const auto& row : steps) check_read<Step>(row);

    static const ReadRow files[] = {
        {"file-1.1", R"({"path": "/a/b", "name": "b"})", R"({"path":"/a/b","name":"b","folder":false})",
         nullptr},
        {"file-1.2", R"(["/a", "a", true])", R"({"path":"/a","name":"a","folder":true})", nullptr},
        {"file-2.1", R"({"folder": "true"})", nullptr, R"(invalid type: string "true", expected a boolean)"},
        {"file-2.2", "null", nullptr, "invalid type: null, expected struct CardFile"},
    };
    // A CardFile itself must be present: null is refused here, even though a card's files list may
    // be null.
    for (const auto& row : files) check_read<CardFile>(row);

    // The array form of an answer needs all three elements; the object form none.
    static const ReadRow answers[] = {
        {"answer-1.1", "{}", R"({"choice":"<none>","text":"<none>","done":"<none>"})", nullptr},
        {"answer-1.2", "[null, null, null]", R"({"choice":"<none>","text":"<none>","done":"<none>"})",
         nullptr},
        {"answer-1.3", R"(["yes", null, null])", R"({"choice":"yes","text":"<none>","done":"<none>"})",
         nullptr},
        {"answer-1.4", R"({"text": "later", "done": false})",
         R"({"choice":"<none>","text":"later","done":false})", nullptr},
        {"answer-2.1", R"(["yes"])", nullptr, "invalid length 1, expected struct CardAnswer with 3 elements"},
        {"answer-2.2", "[]", nullptr, "invalid length 0, expected struct CardAnswer with 3 elements"},
        {"answer-2.3", "[null, null]", nullptr,
         "invalid length 2, expected struct CardAnswer with 3 elements"},
        {"answer-2.4", "[null, null, true, 1]", nullptr,
         "invalid length 4, expected fewer elements in array"},
        {"answer-2.5", R"({"done": "yes"})", nullptr, R"(invalid type: string "yes", expected a boolean)"},
        {"answer-2.6", R"({"choice": 1})", nullptr, "invalid type: integer `1`, expected a string"},
        {"answer-2.7", "true", nullptr, "invalid type: boolean `true`, expected struct CardAnswer"},
    };
    for (const auto& row : answers) check_read<CardAnswer>(row);
}

TEST(Cards, KeyMatchers) {
    // field_from_str gives a key's zero-based place in the field table. It matches exactly and is
    // case-sensitive, so "ResolvedAt" gives none.
    EXPECT_EQ(Card::field_from_str("resolvedAt"), 5u);
    EXPECT_EQ(Card::field_from_str("files"), 19u);
    EXPECT_EQ(Card::field_from_str("ResolvedAt"), std::nullopt);
    EXPECT_EQ(CardLaunch::field_from_str("cards"), 10u);
    // A launch has no revision field, which is why launch-1.2's revision is skipped as unknown.
    EXPECT_EQ(CardLaunch::field_from_str("revision"), std::nullopt);
    // expecting() is the name that read errors quote, as in "expected struct CardAnswer".
    EXPECT_EQ(CardAnswer::expecting(), "struct CardAnswer");
}

TEST(Cards, ListsFromValue) {
    auto v = pv::json::parse(R"([{"id": "l1"}, ["l2"], {"id": "l3", "cards": [{"state": "waiting"}]}])");
    ASSERT_TRUE(v.ok());
    // The three launches mix forms: l2 comes from a one-element array, and l3's card reads with
    // only its state set.
    auto launches = CardLaunch::deserialize_vec_value(*v);
    ASSERT_TRUE(launches.ok()) << launches.error().message;
    ASSERT_EQ(launches->size(), 3u);
    EXPECT_EQ((*launches)[1].id, "l2");
    EXPECT_EQ((*launches)[2].cards.at(0).state, "waiting");

    // One bad step anywhere fails the whole list; nothing of it is kept.
    auto bad = pv::json::parse(R"([{"id": "l1"}, {"id": "l2", "steps": [{"done": 0}]}])");
    ASSERT_TRUE(bad.ok());
    auto failed = CardLaunch::deserialize_vec_value(*bad);
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().message, "invalid type: integer `0`, expected a boolean");

    // An object where a list is expected fails as a map, with no launch read.
    auto object = pv::json::parse(R"({"id": "l1"})");
    ASSERT_TRUE(object.ok());
    auto not_list = CardLaunch::deserialize_vec_value(*object);
    ASSERT_FALSE(not_list.ok());
    EXPECT_EQ(not_list.error().message, "invalid type: map, expected a sequence");
}

// Saved view models hold the same records as text.
TEST(Cards, ReadsFromText) {
    // The text reader refuses a repeated key, whereas the value reader keeps the last value
    // (card-1.20). Column 17 is the closing quote of the second "id".
    auto card = Card::deserialize(R"({"id": "c1", "id": "c2"})");
    ASSERT_FALSE(card.ok());
    EXPECT_EQ(card.error().message, "duplicate field `id` at line 1 column 17");

    // Leading spaces are allowed and null gives no list, while "nil" is not JSON and fails.
    auto none = CardFile::deserialize_option_vec("  null");
    ASSERT_TRUE(none.ok());
    EXPECT_FALSE(none->has_value());
    auto files = CardFile::deserialize_option_vec(R"([{"path": "/a"}, ["/b", "b", true]])");
    ASSERT_TRUE(files.ok()) << files.error().message;
    ASSERT_TRUE(files->has_value());
    EXPECT_EQ(dump((**files)[1]), R"({"path":"/b","name":"b","folder":true})");
    auto nil = CardFile::deserialize_option_vec("nil");
    EXPECT_FALSE(nil.ok());

    // Errors from reading text end with the line and column reached, here column 9 of the input.
    auto answer = CardAnswer::deserialize_option(R"(["a", "b"])");
    ASSERT_FALSE(answer.ok());
    EXPECT_EQ(answer.error().message,
              "invalid length 2, expected struct CardAnswer with 3 elements at line 1 column 9");
    // visit_seq reads a list of launches from text. The float revision in the second launch's card
    // fails the whole read at column 42, the last character of 1.5.
    auto launches = CardLaunch::visit_seq(R"([{"id": "l1"}, {"cards": [{"revision": 1.5}]}])");
    ASSERT_FALSE(launches.ok());
    EXPECT_EQ(launches.error().message,
              "invalid type: floating point `1.5`, expected i64 at line 1 column 42");
}

// to_value writes only the fields that are set, so an empty answer gives {}, and an empty string
// still counts as set. In write-1.5 a set done comes before text.
TEST(Cards, AnswerToValue) {
    struct Row {
        const char* name;
        CardAnswer answer;
        const char* want;
    };
    static const Row rows[] = {
        {"write-1.1", {{}, std::nullopt, std::nullopt, false}, R"({"done":false})"},
        {"write-1.2", {{}, "Yes", std::nullopt, std::nullopt}, R"({"choice":"Yes"})"},
        {"write-1.3", {}, "{}"},
        {"write-1.4", {{}, std::nullopt, "Use staging", std::nullopt}, R"({"text":"Use staging"})"},
        {"write-1.5",
         {{}, std::nullopt, "Done, see notes", true},
         R"({"done":true,"text":"Done, see notes"})"},
        // The empty text is a text, not a missing one.
        {"write-1.6", {{}, "", "", std::nullopt}, R"({"choice":"","text":""})"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(pv::json::compact(row.answer.to_value()), row.want);
    }
}

// waiting_card_agents collects the agentId of each launch that holds at least one card whose state
// is exactly "waiting"; "Waiting" does not count. Launches with no id or a null one are skipped
// and repeats collapse to one. The result comes in sorted order, so b then a gives "a|b".
TEST(Cards, WaitingCardAgents) {
    struct Row {
        const char* name;
        const char* launches;
        const char* want;  // the agent ids, joined by "|" in set order
    };
    static const Row rows[] = {
        {"waiting-1.1", "[]", ""},
        {"waiting-1.2",
         R"([{"agentId": "a1", "cards": [{"state": "waiting"}]},
             {"agentId": "a1", "cards": [{"state": "waiting"}, {"state": "waiting"}]}])",
         "a1"},
        {"waiting-1.3", R"([{"agentId": "a2", "cards": [{"state": "delivered"}, {"state": "waiting"}]}])",
         "a2"},
        {"waiting-1.4", R"([{"agentId": "a3", "cards": [{"state": "Waiting"}, {"state": "answered"}]}])", ""},
        {"waiting-1.5",
         R"([{"cards": [{"state": "waiting"}]}, {"agentId": null, "cards": [{"state": "waiting"}]}])", ""},
        {"waiting-1.6",
         R"([{"agentId": "b", "cards": [{"state": "waiting"}]}, {"agentId": "c", "cards": []},
             {"agentId": "a", "cards": [{"state": "shown"}, {"state": "waiting"}]}])",
         "a|b"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto v = pv::json::parse(row.launches);
        ASSERT_TRUE(v.ok());
        auto launches = CardLaunch::deserialize_vec_value(*v);
        ASSERT_TRUE(launches.ok()) << launches.error().message;
        std::string got;
        for (const auto& id : model::waiting_card_agents(*launches)) got += (got.empty() ? "" : "|") + id;
        EXPECT_EQ(got, row.want);
    }
}

// The launches of a cards event. Whatever fails to read empties the list, as
// the engine's next event will refill it; under PYRVANE_DEBUG one line says
// which launch and card was at fault, without repeating the input's strings.
class LaunchesFromEvent : public ::testing::Test {
protected:
    // Keeps the debug variable's value, and whether it was set at all, so TearDown can restore the
    // environment after a test changes it.
    void SetUp() override {
        const char* old = std::getenv("PYRVANE_DEBUG");
        if (old) saved_ = old;
        had_ = old != nullptr;
    }
    // Restores the variable, or removes it if it was not set before, so later tests see the
    // environment as it was.
    void TearDown() override {
        if (had_)
            setenv("PYRVANE_DEBUG", saved_.c_str(), 1);
        else
            unsetenv("PYRVANE_DEBUG");
    }

    // The launches read, and what went to standard error meanwhile.
    static std::pair<std::vector<CardLaunch>, std::string> read(const char* event) {
        auto v = pv::json::parse(event);
        EXPECT_TRUE(v.ok());
        ::testing::internal::CaptureStderr();
        // Standard error is captured only around launches_from_event, so the debug line it may
        // write is all that the test sees.
        auto launches = model::launches_from_event(*v);
        return {std::move(launches), ::testing::internal::GetCapturedStderr()};
    }

private:
    std::string saved_;
    // had_ tells an unset variable apart from one set to an empty string.
    bool had_ = false;
};

// With the debug variable set, each row gives an event, the launch ids expected in order, and the
// pattern the debug line must match. Any fault anywhere empties the whole list, even when earlier
// launches read, as event-2.3 shows, and a missing launches key fails as null. The line counts
// launches and cards from one with their totals. For the id in event-2.5 it gives only the byte
// length, 13, and it leaves out the text of a bad string value.
TEST_F(LaunchesFromEvent, ReadsOrLogsTheFault) {
    setenv("PYRVANE_DEBUG", "1", 1);
    struct Row {
        const char* name;
        const char* event;
        const char* want_ids;  // launch ids joined by "|"
        const char* log;       // the debug line, pattern; "" for none
    };
    static const Row rows[] = {
        {"event-1.1",
         R"({"type": "cards", "launches": [{"id": "l2", "revision": 3}, {"id": "l1", "cards": [{"id": "c1"}]}]})",
         "l2|l1", ""},
        {"event-1.2", R"({"type": "cards", "launches": []})", "", ""},
        {"event-2.1", R"({"type": "cards"})", "",
         "pyrvane *s: cards: no launches shown: the launch list does not read: invalid type: null, expected "
         "a "
         "sequence\n"},
        {"event-2.2", R"({"type": "cards", "launches": {"id": "l1"}})", "",
         "pyrvane *s: cards: no launches shown: the launch list does not read: invalid type: map, expected a "
         "sequence\n"},
        {"event-2.3",
         R"({"type": "cards", "launches": [{"id": "l-1"},
             {"id": "3f2a9c1e-0b7d-4e55-9a21-6c0d4b8e7f10", "cards": [{"id": "c-1"}, {"id": "c-2", "question": 4}]}]})",
         "",
         "pyrvane *s: cards: no launches shown: launch 2 of 2 (id 3f2a9c1e-0b7d-4e55-9a21-6c0d4b8e7f10), "
         "card 2 "
         "of 2 (id c-2): invalid type: integer `4`, expected a string\n"},
        {"event-2.4", R"({"type": "cards", "launches": [{"id": "l-1", "steps": null}]})", "",
         "pyrvane *s: cards: no launches shown: launch 1 of 1 (id l-1): invalid type: null, expected a "
         "sequence\n"},
        // A string of the input never reaches the log: neither a bad value nor an odd id.
        {"event-2.5",
         R"({"type": "cards", "launches": [{"id": "tok en/secret", "cards": [{"guide": "sk-secret-value"}]}]})",
         "",
         "pyrvane *s: cards: no launches shown: launch 1 of 1 (id of 13 bytes), card 1 of 1 (no id): invalid "
         "type: string, expected a boolean\n"},
        {"event-2.6", R"({"type": "cards", "launches": [7]})", "",
         "pyrvane *s: cards: no launches shown: launch 1 of 1 (no id): invalid type: integer `7`, expected "
         "struct CardLaunch\n"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto [launches, log] = read(row.event);
        std::string ids;
        for (const auto& l : launches) ids += (ids.empty() ? "" : "|") + l.id;
        EXPECT_EQ(ids, row.want_ids);
        // An empty pattern means standard error must stay fully empty.
        if (*row.log == '\0') {
            EXPECT_EQ(log, "");
        } else {
            EXPECT_PRED2(model_test::error_matches, log, row.log);
        }
    }
}

TEST_F(LaunchesFromEvent, QuietWithoutDebug) {
    // Without the variable, the same fault still empties the list but writes nothing.
    unsetenv("PYRVANE_DEBUG");
    auto [launches, log] = read(R"({"type": "cards", "launches": [{"id": "l1", "steps": null}]})");
    EXPECT_TRUE(launches.empty());
    EXPECT_EQ(log, "");
}

}  // namespace
