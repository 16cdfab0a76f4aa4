// The task tool catalogue as tools/list gives it.
#include <gtest/gtest.h>

#include "cards/mcp/tool_catalogue.h"

namespace {

using pv::json::Sorted;

// Index order matters: the loop below pairs each position with the name at the same index. Any
// tool added, dropped or moved shifts every later index, including the fixed indexes used in the
// word-for-word checks.
TEST(McpCatalogue, NineToolsInOrderWithTheirSchemas) {
    const Sorted tools = cards::mcp::tool_list();
    // ASSERT rather than EXPECT, so a wrong count stops the test before the loop indexes past the
    // end.
    ASSERT_EQ(tools.size(), 9u);
    static const char* const names[] = {"show_me",   "suggest_routine", "ask_person",
                                        "hand_off",  "need_sign_in",    "set_status",
                                        "set_steps", "step_done",       "show_result"};
    for (std::size_t i = 0; i < 9; ++i) {
        SCOPED_TRACE(names[i]);
        EXPECT_EQ(tools[i]["name"], names[i]);
        EXPECT_EQ(tools[i].size(), 3u);  // name, description and input schema only
        EXPECT_EQ(tools[i]["inputSchema"]["type"], "object");
    }
    // Builds the list a second time and compares the compacted text, so tool_list must give the
    // same output on every call.
    EXPECT_EQ(pv::json::compact(tools), pv::json::compact(cards::mcp::tool_list()));

    // Two whole entries word for word.
    EXPECT_EQ(
        pv::json::compact(tools[3]),
        R"({"description":"Hand a step to the person when only they can do it, and wait until they've done it or say they can't (up to 25 minutes). For example a verification code, a captcha, approving a payment, proving who they are, or anything physical. Never ask for passwords or codes to be sent to you.","inputSchema":{"properties":{"instructions":{"description":"Up to three short steps.","items":{"type":"string"},"maxItems":3,"type":"array"},"reason":{"enum":["verification","payment","identity","physical","other"],"type":"string"},"step":{"description":"What they need to do, in a few words.","type":"string"},"url":{"description":"A web page where they do it, if there is one.","type":"string"},"why":{"description":"Why it's needed, in one sentence.","type":"string"}},"required":["step","reason"],"type":"object"},"name":"hand_off"})");
    // Index 6 is set_steps in the order above. Its schema caps the list at 12 items, and each item
    // needs both id and title.
    EXPECT_EQ(
        pv::json::compact(tools[6]["inputSchema"]),
        R"({"properties":{"steps":{"items":{"properties":{"id":{"description":"A short id that stays the same.","type":"string"},"title":{"description":"The step, in a few words.","type":"string"}},"required":["id","title"],"type":"object"},"maxItems":12,"type":"array"}},"required":["steps"],"type":"object"})");
    // Index 2 is ask_person. Each option is a string of at most 80 characters, with at most 6
    // options.
    EXPECT_EQ(
        pv::json::compact(tools[2]["inputSchema"]["properties"]["options"]),
        R"({"description":"Short choices, if there are any.","items":{"maxLength":80,"type":"string"},"maxItems":6,"type":"array"})");
    // Index 8 is show_result. Object keys in compacted text come out alphabetical, but array order
    // is kept, so required must read summary then outcome.
    EXPECT_EQ(pv::json::compact(tools[8]["inputSchema"]["required"]), R"(["summary","outcome"])");
    EXPECT_EQ(pv::json::compact(tools[8]["inputSchema"]["properties"]["outcome"]),
              R"({"enum":["done","partial","failed"],"type":"string"})");
}

// input_schema passes an object that has members through unchanged. It gives an empty object both
// for an empty object and for a non-object such as an array.
TEST(McpCatalogue, InputSchemaKeepsOnlyObjectsWithMembers) {
    EXPECT_EQ(pv::json::compact(cards::mcp::input_schema(Sorted::parse(R"({"a":1})"))), R"({"a":1})");
    EXPECT_EQ(pv::json::compact(cards::mcp::input_schema(Sorted::object())), "{}");
    EXPECT_EQ(pv::json::compact(cards::mcp::input_schema(Sorted::parse("[1]"))), "{}");
    // schema_property builds a string-typed property that carries only the given description.
    EXPECT_EQ(pv::json::compact(cards::mcp::schema_property("d")), R"({"description":"d","type":"string"})");
}

}  // namespace
