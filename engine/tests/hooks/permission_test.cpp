// The pieces of a permission question: the detail cap, a command's summary,
// the "always" labels and the prompt id.
#include "hooks/permission.h"

#include <gtest/gtest.h>

#include "common/json/reader.h"
#include "hooks/prompt_id.h"

namespace {

using pv::json::Value;

// A bad JSON text fails the test but still returns a null Value, so the calling test keeps
// running.
Value parse(const char* text) {
    auto v = pv::json::parse(text);
    EXPECT_TRUE(v.ok()) << v.error().message;
    return v.ok() ? std::move(v).value() : Value();
}

// The tail of the cap notice; the count of characters left out goes before it.
const std::string kNotice = " more characters not shown. Check the terminal before allowing.";

TEST(CapDetail, Limits) {
    // 20000 characters is the limit and passes unchanged; for 25000, 20000 are kept, then a line
    // feed, an ellipsis, the 5000 dropped and the notice.
    EXPECT_EQ(hooks::cap_detail(std::string(20000, 'x')), std::string(20000, 'x'));
    EXPECT_EQ(hooks::cap_detail(std::string(25000, 'x')),
              std::string(20000, 'x') + "\n\u2026 5000" + kNotice);
    // Characters, not bytes; nothing trimmed.
    std::string wide;
    for (int i = 0; i < 20001; ++i) wide += "\u00e9";
    // The limit counts UTF-8 characters: 20001 two-byte characters keep 40000 bytes and report 1
    // dropped, so no character is split.
    EXPECT_EQ(hooks::cap_detail(wide), wide.substr(0, 40000) + "\n\u2026 1" + kNotice);
    EXPECT_EQ(hooks::cap_detail("  a\n "), "  a\n ");
}

TEST(CommandSummary, Table) {
    struct Row {
        const char* name;
        std::string command;
        std::string want;
    };
    // The whole command is trimmed first, then split on LF or CRLF; the first line is shown and
    // the rest counted, a final line feed starting no line: "a\n\n\nb" counts 3 more lines, and
    // "npm test\nnpm run lint\n" 1. A first line over 200 characters is cut to 200 plus an
    // ellipsis; exactly 200 is kept whole.
    const Row rows[] = {
        {"cmd-1.1 one line", "npm test", "npm test"},
        {"cmd-1.2 a final line feed starts no line", "npm test\nnpm run lint\n", "npm test (+1 more line)"},
        {"cmd-1.3 three lines, CRLF", "a\r\nb\r\nc", "a (+2 more lines)"},
        {"cmd-1.4 trimmed first", "\n\n  ls -la  \n\n", "ls -la"},
        {"cmd-1.5 blank", " \n ", ""},
        {"cmd-1.6 empty inner lines count", "a\n\n\nb", "a (+3 more lines)"},
        {"cmd-1.7 first line clipped", std::string(201, 'c') + "\nx",
         std::string(200, 'c') + "\u2026 (+1 more line)"},
        {"cmd-1.8 first line of 200", std::string(200, 'c'), std::string(200, 'c')},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(hooks::command_summary(row.command), row.want);
    }
}

TEST(AlwaysLabel, Table) {
    struct Row {
        const char* name;
        const char* suggestions;  // nullptr: missing
        std::optional<std::string> want;
    };
    const std::string rule70 = std::string(70, 'r');
    const std::string with_rule70 = R"([{"type":"addRules","rules":[{"ruleContent":")" + rule70 + R"("}]}])";
    // A label comes only from a non-empty array. With addDirectories ahead of setMode the folder
    // label is given; addRules shows the first rule trimmed, a 70-character rule cut to 60 plus an
    // ellipsis, and "Always allow this" when no usable rule text is there. An unknown type, a
    // non-string type or a non-object element gives "Don't ask again"; an empty array, a non-array
    // or no value gives none.
    const Row rows[] = {
        {"always-1.1 setMode", R"([{"type":"setMode","mode":"acceptEdits"}])",
         "Allow all edits this session"},
        {"always-1.2 addDirectories", R"([{"type":"addDirectories"},{"type":"setMode"}])",
         "Always allow this folder"},
        {"always-1.3 addRules",
         R"([{"type":"addRules","rules":[{"ruleContent":" npm test:* "},{"ruleContent":"x"}]}])",
         "Always allow npm test:*"},
        {"always-1.4 addRules, a rule of 70", with_rule70.c_str(),
         "Always allow " + std::string(60, 'r') + "\u2026"},
        {"always-1.5 addRules without rules", R"([{"type":"addRules"}])", "Always allow this"},
        {"always-1.6 addRules, rule text not a text", R"([{"type":"addRules","rules":[{"ruleContent":5}]}])",
         "Always allow this"},
        {"always-1.7 addRules, empty rules", R"([{"type":"addRules","rules":[]}])", "Always allow this"},
        {"always-1.8 another type", R"([{"type":"removeRules"}])", "Don't ask again"},
        {"always-1.9 type not a text", R"([{"type":1}])", "Don't ask again"},
        {"always-1.10 element not an object", R"(["setMode"])", "Don't ask again"},
        {"always-2.1 empty", "[]", std::nullopt},
        {"always-2.2 not an array", R"({"type":"setMode"})", std::nullopt},
        {"always-2.3 missing", nullptr, std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // A missing value is passed as a null pointer, not as a JSON null.
        const Value v = row.suggestions ? parse(row.suggestions) : Value();
        EXPECT_EQ(hooks::always_label(row.suggestions ? &v : nullptr), row.want);
    }
}

TEST(PermissionAsk, ToolInputAsDetail) {
    const Value name = parse(R"("Write")");
    const Value input = parse(R"({"file_path":"/p/a.txt","content":"hi","b":[1]})");
    hooks::PermissionAsk ask = hooks::permission_ask(&name, &input, nullptr);
    // The question names the tool and, after a middle dot, the input's file_path.
    EXPECT_EQ(ask.question, "Permission to run Write \u00b7 /p/a.txt");
    // The detail is the whole tool input pretty-printed with two-space indents and keys sorted.
    EXPECT_EQ(ask.detail,
              "{\n  \"b\": [\n    1\n  ],\n  \"content\": \"hi\",\n  \"file_path\": \"/p/a.txt\"\n}");
    // With no suggestions passed there are no choices.
    EXPECT_EQ(ask.choices, std::nullopt);

    // No name, no input: "a tool", no detail.
    const Value null_input;
    // A JSON null input and a missing input both give no detail; a missing name reads as "a tool".
    ask = hooks::permission_ask(nullptr, &null_input, nullptr);
    EXPECT_EQ(ask.question, "Permission to run a tool");
    EXPECT_EQ(ask.detail, std::nullopt);
    ask = hooks::permission_ask(nullptr, nullptr, nullptr);
    EXPECT_EQ(ask.detail, std::nullopt);
}

TEST(PromptId, DigestOfTheFourValues) {
    struct Row {
        const char* name;
        std::optional<std::string> session_id;
        const char* tool_name;   // JSON text; nullptr: missing
        const char* tool_input;  // JSON text; nullptr: missing
        std::uint64_t at;
        const char* want;
    };
    // Each expected id is 16 hex characters computed from session id, tool name, tool input and
    // time; the values are fixed so a change to the digest input shows up here.
    static const Row kRows[] = {
        {"prompt-id-1 a command", "s1", R"("Bash")", R"({"command":"npm test"})", 1700000000000,
         "ea331b48a7a8b598"},
        {"prompt-id-2 nothing", std::nullopt, nullptr, nullptr, 0, "c8ff91ed148394bb"},
        // Keys sorted, no white space, non-ASCII as it is, escapes for control characters.
        {"prompt-id-3 sorted compact input", "s1", R"("Write")",
         "{ \"z\" : null, \"a\" : [1, {\"b\": \"\\u00e9\\n\"}] }", 5, "0960dd16c81639af"},
    };
    for (const auto& row : kRows) {
        SCOPED_TRACE(row.name);
        const Value name = row.tool_name ? parse(row.tool_name) : Value();
        const Value input = row.tool_input ? parse(row.tool_input) : Value();
        // Missing name or input is passed as a null pointer, the way the hooks pass absent fields.
        EXPECT_EQ(hooks::prompt_id(row.session_id, row.tool_name ? &name : nullptr,
                                   row.tool_input ? &input : nullptr, row.at),
                  row.want);
    }
    const Value name = parse(R"("Bash")");
    // Only the time differs here, and the ids still differ, so the time is part of the digest
    // input.
    EXPECT_NE(hooks::prompt_id("s1", &name, nullptr, 1), hooks::prompt_id("s1", &name, nullptr, 2));
}

}  // namespace
