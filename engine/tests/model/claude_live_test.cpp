// Claude Code's live-status files: the five keys the engine takes, every other
// key skipped, and the files that are skipped as unreadable.
#include "model/claude_live.h"

#include <gtest/gtest.h>

namespace {

using model::ClaudeLive;

// reads says whether ClaudeLive::read must succeed; want is compared only when it does.
struct Row {
    const char* name;
    const char* text;
    bool reads;
    ClaudeLive want;
};

// The array form in row 5 shows the field order: pid, sessionId, entrypoint, status,
// statusUpdatedAt. pid is required and must be a whole number from 0 to 4294967295. The other four
// may be null or missing, and unknown keys are skipped whatever their value. A wrong type on a
// known key, a repeated pid, or text after the value refuses the file. A trailing CRLF is
// accepted.
TEST(ClaudeLive, Reading) {
    const Row rows[] = {
        {"live-1 pid and status, other keys skipped",
         R"({"pid":42,"cwd":"/home/ana","status":"busy","startedAt":[1,{"a":null}]})",
         true,
         {42, std::nullopt, std::nullopt, "busy", std::nullopt}},
        {"live-2 every key",
         R"({"statusUpdatedAt":7,"entrypoint":"cli","status":"idle","sessionId":"s","pid":0})",
         true,
         {0, "s", "cli", "idle", 7}},
        {"live-3 nulls are absent",
         R"({"pid":4294967295,"sessionId":null,"entrypoint":null,"status":null,"statusUpdatedAt":null})",
         true,
         {4294967295u, std::nullopt, std::nullopt, std::nullopt, std::nullopt}},
        {"live-4 any status word",
         R"({"pid":1,"status":"compacting"})",
         true,
         {1, std::nullopt, std::nullopt, "compacting", std::nullopt}},
        {"live-5 array form", R"([42,"s","cli","busy",7])", true, {42, "s", "cli", "busy", 7}},
        {"live-6 line feed after",
         "{\"pid\":1}\r\n",
         true,
         {1, std::nullopt, std::nullopt, std::nullopt, std::nullopt}},
        {"skip-1 no pid", R"({"status":"busy"})", false, {}},
        {"skip-2 pid as text", R"({"pid":"42","status":"busy"})", false, {}},
        {"skip-3 pid null", R"({"pid":null})", false, {}},
        {"skip-4 pid negative", R"({"pid":-1})", false, {}},
        {"skip-5 pid too large", R"({"pid":4294967296})", false, {}},
        {"skip-6 pid with fraction", R"({"pid":42.0})", false, {}},
        {"skip-7 pid twice", R"({"pid":1,"pid":1})", false, {}},
        {"skip-8 status number", R"({"pid":1,"status":1})", false, {}},
        {"skip-9 stamp with fraction", R"({"pid":1,"statusUpdatedAt":1.5})", false, {}},
        {"skip-10 trailing", R"({"pid":1},)", false, {}},
        {"skip-11 empty", "", false, {}},
        {"skip-12 not an object", "42", false, {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto got = ClaudeLive::read(row.text);
        // When a row's outcome differs, the reader's own error message is printed to show why it
        // refused.
        ASSERT_EQ(got.ok(), row.reads) << (got.ok() ? "" : got.error().message);
        if (row.reads) {
            EXPECT_EQ(*got, row.want);
        }
    }
}

}  // namespace
