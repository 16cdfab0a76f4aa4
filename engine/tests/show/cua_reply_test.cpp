// What a tools/call result of the driver means: its value or the error that
// stands in for it.
#include "show/cua_reply.h"

#include <gtest/gtest.h>

namespace {

using pv::json::Sorted;

// One case of the table: the result as the server sent it, plus either the value it should yield
// or the exact error text; each row below sets exactly one of value and error.
struct Row {
    const char* name;
    const char* result;  // the result object as the server sent it
    const char* value;   // the value as compact JSON; null for an error
    const char* error;
};

// The rows pin down a precedence. isError true wins even over structured content (2.1). Otherwise
// non-null structured content of any JSON type is the value (1.1, 1.2). Otherwise only the first
// item whose type is text and whose text is a string counts, and that text must parse as JSON, so
// a later JSON item cannot rescue it (2.5).
const Row kRows[] = {
    {"reply-1.1 structured content first",
     R"({"content":[{"type":"text","text":"{\"b\":2}"}],"structuredContent":{"a":1}})", R"({"a":1})",
     nullptr},
    {"reply-1.2 structured content that is no object", R"({"content":[],"structuredContent":[1,2]})", "[1,2]",
     nullptr},
    {"reply-1.3 null structured content: the first text item",
     R"({"content":[{"type":"text","text":"[3]"}],"structuredContent":null})", "[3]", nullptr},
    // The first item that is text, past an image.
    {"reply-1.4 past other items",
     R"({"content":[{"type":"image","data":"AA=="},{"type":"text","text":"{\"c\":true}"}]})", R"({"c":true})",
     nullptr},
    {"reply-1.5 a text item's text that is no text is no text item",
     R"({"content":[{"type":"text","text":5},{"type":"text","text":"7"}]})", "7", nullptr},
    {"reply-1.6 isError false", R"({"content":[{"type":"text","text":"{}"}],"isError":false})", "{}",
     nullptr},
    {"reply-1.7 isError that is no boolean is not an error",
     R"({"content":[{"type":"text","text":"1"}],"isError":"yes"})", "1", nullptr},
    {"reply-2.1 isError with text",
     R"({"content":[{"type":"text","text":"no such window"}],"isError":true,"structuredContent":{"a":1}})",
     nullptr, "no such window"},
    {"reply-2.2 isError without text", R"({"content":[{"type":"image","data":"AA=="}],"isError":true})",
     nullptr, "Cua Driver refused"},
    {"reply-2.3 no content", R"({})", nullptr, "Cua Driver's answer had no data"},
    {"reply-2.4 content that is no list", R"({"content":{"type":"text","text":"{}"}})", nullptr,
     "Cua Driver's answer had no data"},
    {"reply-2.5 a first text item that is not JSON",
     R"({"content":[{"type":"text","text":"{oops"},{"type":"text","text":"{}"}]})", nullptr,
     "Cua Driver's answer had no data"},
    {"reply-2.6 an empty text", R"({"content":[{"type":"text","text":""}]})", nullptr,
     "Cua Driver's answer had no data"},
    {"reply-2.7 a result that is no object", R"([1])", nullptr, "Cua Driver's answer had no data"},
};

// Each row runs under SCOPED_TRACE so a failure names its row; an ASSERT that fails inside the
// loop ends the whole test, not only that row.
TEST(CuaReply, ToolResultValue) {
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.name);
        pv::Result<Sorted> value = show::cua::tool_result_value(Sorted::parse(row.result));
        if (row.value) {
            ASSERT_TRUE(value.ok()) << value.error().full_text();
            // Both sides are parsed, so the expected JSON is compared as a value rather than as
            // text.
            EXPECT_EQ(*value, Sorted::parse(row.value));
        } else {
            ASSERT_FALSE(value.ok());
            EXPECT_EQ(value.error().full_text(), row.error);
        }
    }
}

// The code and the message are joined as shown; the third field is std::nullopt here, and nothing
// for it appears in the expected text.
TEST(CuaReply, RpcErrorText) {
    EXPECT_EQ(show::cua::rpc_error_text(mcp::RpcError{-32602, "Invalid params", std::nullopt}),
              "MCP error -32602: Invalid params");
}

}  // namespace
