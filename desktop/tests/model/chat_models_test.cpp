// Chat messages and chats, model options and lists: reading, the strict
// role, the all-or-nothing lists and the model picker's search.
#include <gtest/gtest.h>

#include <string>

#include "common/json/reader.h"
#include "model/agents/chat.h"
#include "model/models.h"
#include "model/support.h"

namespace {

using model::ChatMessage;
using model::ModelOption;
using model_test::check_read;
using model_test::ReadRow;

TEST(Chat, MessageReadsFromValue) {
    // Role takes a bare word or a one-key map whose value is null, as in message-1.3. The 2.x rows
    // pin each way that breaks, from a capitalised word to a map with two keys, and show that
    // null, a number or a too-long array fails rather than falling back.
    static const ReadRow rows[] = {
        {"message-1.1", "{}", R"({"role":"agent","text":"","at":"<none>"})", nullptr},
        {"message-1.2", R"({"role": "user", "text": "Fix it", "at": "2025-05-01T10:00:00Z"})",
         R"({"role":"user","text":"Fix it","at":"2025-05-01T10:00:00Z"})", nullptr},
        {"message-1.3", R"({"role": {"tool": null}, "text": "Bash: ls"})",
         R"({"role":"tool","text":"Bash: ls","at":"<none>"})", nullptr},
        {"message-1.4", R"({"text": "Done.", "at": null, "id": 4})",
         R"({"role":"agent","text":"Done.","at":"<none>"})", nullptr},
        {"message-1.5", R"(["user", "hi", "yesterday"])", R"({"role":"user","text":"hi","at":"yesterday"})",
         nullptr},
        // `at` is free text, never parsed.
        {"message-1.6", R"({"at": "not a time"})", R"({"role":"agent","text":"","at":"not a time"})",
         nullptr},
        // A role has no fallback word, and letter case counts.
        {"message-2.1", R"({"role": "assistant"})", nullptr,
         "unknown variant `assistant`, expected one of `user`, `agent`, `tool`"},
        {"message-2.2", R"({"role": "User"})", nullptr,
         "unknown variant `User`, expected one of `user`, `agent`, `tool`"},
        {"message-2.3", R"({"role": null})", nullptr, "invalid type: null, expected string or map"},
        {"message-2.4", R"({"role": {"tool": 1}})", nullptr, "invalid type: integer `1`, expected unit"},
        {"message-2.5", R"({"role": {"tool": null, "user": null}})", nullptr,
         "invalid value: map, expected map with a single key"},
        {"message-2.6", R"({"role": {"system": null}})", nullptr,
         "unknown variant `system`, expected one of `user`, `agent`, `tool`"},
        {"message-2.7", R"({"role": 0})", nullptr, "invalid type: integer `0`, expected string or map"},
        {"message-2.8", R"({"at": 1700000000})", nullptr,
         "invalid type: integer `1700000000`, expected a string"},
        {"message-2.9", R"({"text": null})", nullptr, "invalid type: null, expected a string"},
        {"message-2.10", R"(["user", "hi", null, 1])", nullptr,
         "invalid length 4, expected fewer elements in array"},
        {"message-2.11", R"("hi")", nullptr, R"(invalid type: string "hi", expected struct ChatMessage)"},
    };
    for (const auto& row : rows) check_read<ChatMessage>(row);
}

// A history's messages read all or nothing: the chat shows none rather than part.
TEST(Chat, MessageListFromValue) {
    struct Row {
        const char* name;
        const char* json;
        std::size_t count;  // messages read
        const char* error;  // nullptr when the list reads
    };
    // A list that mixes object and array forms reads whole, so messages-1.2 gives 3. One bad role
    // anywhere, as in messages-2.1, fails the list with that message's error, and count is then
    // not checked.
    static const Row rows[] = {
        {"messages-1.1", "[]", 0, nullptr},
        {"messages-1.2", R"([{"role": "user", "text": "a"}, ["agent", "b"], {"role": {"tool": null}}])", 3,
         nullptr},
        {"messages-2.1", R"([{"role": "user", "text": "a"}, {"role": "bot", "text": "b"}])", 0,
         "unknown variant `bot`, expected one of `user`, `agent`, `tool`"},
        {"messages-2.2", "null", 0, "invalid type: null, expected a sequence"},
        {"messages-2.3", R"({"role": "user"})", 0, "invalid type: map, expected a sequence"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto v = pv::json::parse(row.json);
        // Parsing must succeed because only the list read is under test, so a parse failure stops
        // the row here.
        ASSERT_TRUE(v.ok());
        auto list = ChatMessage::deserialize_vec_value(*v);
        if (row.error) {
            ASSERT_FALSE(list.ok());
            EXPECT_EQ(list.error().message, row.error);
        } else {
            // The error text is streamed so that an unexpected failure shows why the list was
            // refused.
            ASSERT_TRUE(list.ok()) << list.error().message;
            EXPECT_EQ(list->size(), row.count);
        }
    }
}

// A Chat defaults to an empty agent_id and message list, with supported and loading false, and an
// array reads as agent_id, messages, supported, loading. In chat-2.1 the camelCase agentId does
// not save the row, because the null agent_id still fails it. Chat-2.3 shows one bad nested
// message failing the whole chat.
TEST(Chat, ChatReadsFromValue) {
    static const ReadRow rows[] = {
        {"chat-1.1", "{}", R"({"agent_id":"","messages":[],"supported":false,"loading":false})", nullptr},
        {"chat-1.2", R"(["a1", []])", R"({"agent_id":"a1","messages":[],"supported":false,"loading":false})",
         nullptr},
        {"chat-1.3",
         R"({"agent_id": "a1", "messages": [{"text": "hi"}], "supported": true, "loading": true})",
         R"({"agent_id":"a1","messages":[{"role":"agent","text":"hi","at":"<none>"}],"supported":true,)"
         R"("loading":true})",
         nullptr},
        {"chat-2.1", R"({"agentId": "a1", "agent_id": null})", nullptr,
         "invalid type: null, expected a string"},
        {"chat-2.2", R"(["a1", [], true, false, 5])", nullptr,
         "invalid length 5, expected fewer elements in array"},
        {"chat-2.3", R"({"messages": [{"role": "x"}]})", nullptr,
         "unknown variant `x`, expected one of `user`, `agent`, `tool`"},
    };
    for (const auto& row : rows) check_read<model::Chat>(row);

    // Reading from text, leading whitespace before null gives an empty optional, not an error.
    auto none = model::Chat::deserialize_option("\t null");
    ASSERT_TRUE(none.ok());
    EXPECT_FALSE(none->has_value());
    // Text reading refuses a repeated key, unlike the parsed values above. The position points at
    // the second key, whose closing quote is column 27.
    auto twice = model::Chat::deserialize_option(R"({"loading": true, "loading": false})");
    ASSERT_FALSE(twice.ok());
    EXPECT_EQ(twice.error().message, "duplicate field `loading` at line 1 column 27");
    // visit_seq reads messages from text and fails at the bad one; column 32 is the closing quote
    // of "robot", the value that failed.
    auto seq = ChatMessage::visit_seq(R"([{"text": "a"}, {"role": "robot"}])");
    ASSERT_FALSE(seq.ok());
    EXPECT_EQ(seq.error().message,
              "unknown variant `robot`, expected one of `user`, `agent`, `tool` at line 1 column 32");
}

// A ModelOption defaults to an empty id and label and no group, and it reads an array as id,
// label, group. A null or non-string id or label fails rather than defaulting.
TEST(Models, ReadFromValue) {
    static const ReadRow options[] = {
        {"option-1.1", "{}", R"({"id":"","label":"","group":"<none>"})", nullptr},
        {"option-1.2", R"({"id": "o3", "label": "o3", "group": null})",
         R"({"id":"o3","label":"o3","group":"<none>"})", nullptr},
        {"option-1.3", R"(["sonnet", "Sonnet", "Anthropic"])",
         R"({"id":"sonnet","label":"Sonnet","group":"Anthropic"})", nullptr},
        {"option-2.1", R"({"id": null})", nullptr, "invalid type: null, expected a string"},
        {"option-2.2", R"({"label": 4})", nullptr, "invalid type: integer `4`, expected a string"},
        {"option-2.3", R"(["a", "b", "c", "d"])", nullptr,
         "invalid length 4, expected fewer elements in array"},
    };
    for (const auto& row : options) check_read<ModelOption>(row);

    // A ModelList keeps only choosable, models and error, which default to false, empty and none,
    // and the array form reads choosable first. A single bad model, as in list-2.2, fails the
    // whole list.
    static const ReadRow lists[] = {
        {"list-1.1", "{}", R"({"choosable":false,"models":[],"error":"<none>"})", nullptr},
        // A whole models event reads as its three keys alone.
        {"list-1.2",
         R"({"type": "models", "requestId": "r1", "kind": "codex", "choosable": true,
             "models": [{"id": "o3", "label": "o3"}, ["gpt-5", "GPT-5", "OpenAI"]], "error": null})",
         R"({"choosable":true,"models":[{"id":"o3","label":"o3","group":"<none>"},)"
         R"({"id":"gpt-5","label":"GPT-5","group":"OpenAI"}],"error":"<none>"})",
         nullptr},
        {"list-1.3", R"({"choosable": true, "models": [], "error": "couldn't list the models"})",
         R"({"choosable":true,"models":[],"error":"couldn't list the models"})", nullptr},
        {"list-1.4", R"([true])", R"({"choosable":true,"models":[],"error":"<none>"})", nullptr},
        {"list-2.1", R"({"models": null})", nullptr, "invalid type: null, expected a sequence"},
        {"list-2.2", R"({"models": [{"id": "a", "label": "A"}, {"id": "b", "label": 2}]})", nullptr,
         "invalid type: integer `2`, expected a string"},
        {"list-2.3", R"({"models": [{"id": null}]})", nullptr, "invalid type: null, expected a string"},
        {"list-2.4", R"({"choosable": null})", nullptr, "invalid type: null, expected a boolean"},
        {"list-2.5", R"({"choosable": "yes"})", nullptr, R"(invalid type: string "yes", expected a boolean)"},
        {"list-2.6", R"([false, [], null, 1])", nullptr,
         "invalid length 4, expected fewer elements in array"},
    };
    for (const auto& row : lists) check_read<model::ModelList>(row);

    // The event and the bare record read alike.
    auto event =
        pv::json::parse(R"({"type": "models", "requestId": "r1", "kind": "claude", "choosable": true})");
    // The event's type, requestId and kind are skipped, so both dumps must match.
    auto bare = pv::json::parse(R"({"choosable": true})");
    ASSERT_TRUE(event.ok() && bare.ok());
    EXPECT_EQ(model_test::dump(*model::ModelList::deserialize_value(*event)),
              model_test::dump(*model::ModelList::deserialize_value(*bare)));
}

// A query matches when it is a substring of the lower-cased id or label: query-1.5 finds "5 co" in
// the label "gpt-5 codex", not in the id "gpt-5-codex". The group is not searched (query-1.6), the
// query itself is not lower-cased (query-1.3), and an empty query matches (query-1.4).
TEST(Models, MatchesQuery) {
    struct Row {
        const char* name;
        const char* id;
        const char* label;
        const char* group;
        const char* query;  // as the picker passes it, already lower-cased
        bool want;
    };
    // The 2.x rows need full Unicode case rules. ΟΔΟΣ lowers with a final ς, so οδοσ misses, while
    // ß and Cyrillic letters match as written.
    static const Row rows[] = {
        {"query-1.1", "Model-4", "Four", "", "mod", true},
        {"query-1.2", "x-1", "Model", "", "mod", true},
        {"query-1.3", "Model-4", "Model", "", "Mod", false},
        {"query-1.4", "", "", "", "", true},
        {"query-1.5", "gpt-5-codex", "GPT-5 Codex", "OpenAI", "5 co", true},
        {"query-1.6", "o3", "o3", "OpenAI", "openai", false},
        {"query-1.7", "sonnet", "Sonnet", "", "sonnets", false},
        // Unicode lower-casing, not only ASCII.
        {"query-2.1", "modèle", "ÉCLAIR Ärger", "", "éclair är", true},
        {"query-2.2", "ΟΔΟΣ", "", "", "οδος", true},  // the final sigma lower-cases to ς
        {"query-2.3", "ΟΔΟΣ", "", "", "οδοσ", false},
        {"query-2.4", "Straße-1", "", "", "straße", true},
        {"query-2.5", "ЯНДЕКС", "", "", "янд", true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // A fresh option for each row keeps fields from carrying over between rows.
        ModelOption o;
        o.id = row.id;
        o.label = row.label;
        // An empty group string in the table means no group, so the field is set only for a
        // non-empty one.
        if (*row.group) o.group = row.group;
        EXPECT_EQ(o.matches_query(row.query), row.want);
    }
    EXPECT_EQ(model::unicode_lower("ÀÉÎ-Ω"), "àéî-ω");
    EXPECT_EQ(model::unicode_lower(""), "");
    // A thousand-byte input checks lower-casing beyond short strings.
    std::string long_text(1000, 'A');
    EXPECT_EQ(model::unicode_lower(long_text), std::string(1000, 'a'));
    // Lower-casing may lengthen the text: İ (2 bytes) becomes i and a combining dot (3 bytes).
    EXPECT_EQ(model::unicode_lower("İİİİİİİİİİİİİİİİİİİİ"), [] {
        // Twenty İ make 40 bytes of input. Each becomes i plus the two-byte combining dot, so the
        // expected text is 60 bytes.
        std::string s;
        for (int i = 0; i < 20; ++i) s += "i\xCC\x87";
        return s;
    }());
}

}  // namespace
