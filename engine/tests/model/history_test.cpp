// History turns: the `history` print (null without a reader, [] when empty,
// `at` only when present) and the value form of the history result.
#include "model/history.h"

#include <gtest/gtest.h>

namespace {

using model::ChatMessage;
using model::Role;

// history_text takes an optional list. nullopt prints null, and an empty list prints []. Each
// message prints role and text, then at only when a time is present, in pretty form with two-space
// indentation. The at text is copied as given, whatever its zone suffix.
TEST(History, PrintRules) {
    EXPECT_EQ(model::history_text(std::nullopt), "null");
    EXPECT_EQ(model::history_text(std::vector<ChatMessage>{}), "[]");
    std::vector<ChatMessage> steps = {
        {Role::User, "Fix the cart", "2026-01-02T03:04:05.678+02:00"},
        {Role::Agent, "Done.", std::nullopt},
        {Role::Tool, "Bash: npm test", "2026-01-02T01:04:06.000Z"},
    };
    EXPECT_EQ(model::history_text(steps),
              "[\n"
              "  {\n"
              "    \"role\": \"user\",\n"
              "    \"text\": \"Fix the cart\",\n"
              "    \"at\": \"2026-01-02T03:04:05.678+02:00\"\n"
              "  },\n"
              "  {\n"
              "    \"role\": \"agent\",\n"
              "    \"text\": \"Done.\"\n"
              "  },\n"
              "  {\n"
              "    \"role\": \"tool\",\n"
              "    \"text\": \"Bash: npm test\",\n"
              "    \"at\": \"2026-01-02T01:04:06.000Z\"\n"
              "  }\n"
              "]");
    // The list printer on ChatMessage must give the same text as history_text, so both print paths
    // stay in step.
    EXPECT_EQ(ChatMessage::serialize_list_pretty(steps), model::history_text(steps));
}

struct ValueRow {
    const char* name;
    ChatMessage message;
    const char* compact;
};

// The single-message value form sorts keys alphabetically (at, role, text). Like the pretty list,
// it leaves out an absent time but keeps an empty one as "".
TEST(History, ValueFormIsSorted) {
    const ValueRow rows[] = {
        {"value-1 with time",
         {Role::Tool, "Read: a.txt", "2026-01-02T03:04:05Z"},
         R"({"at":"2026-01-02T03:04:05Z","role":"tool","text":"Read: a.txt"})"},
        {"value-2 without time", {Role::Agent, "", std::nullopt}, R"({"role":"agent","text":""})"},
        {"value-3 empty time is kept", {Role::User, "hi", ""}, R"({"at":"","role":"user","text":"hi"})"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(pv::json::compact(row.message.serialize()), row.compact);
    }
}

// Each role is written as its lowercase word, the same word that appears in the role field of the
// printed history.
TEST(History, RoleWords) {
    EXPECT_EQ(model::word(Role::User), "user");
    EXPECT_EQ(model::word(Role::Agent), "agent");
    EXPECT_EQ(model::word(Role::Tool), "tool");
}

}  // namespace
