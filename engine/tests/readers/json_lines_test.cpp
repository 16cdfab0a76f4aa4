// JSON-lines iteration (skipped lines: not JSON, empty, torn, two values, too
// deep), the content text of a message, and the first line and clip of titles.
#include "readers/json_lines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/json/reader.h"
#include "common/json/writer.h"
#include "model/time.h"
#include "readers/content_text.h"
#include "readers/read_text_tail.h"
#include "support/temp_dir.h"

namespace {

using pv::json::Value;

// Every value the iterator yields, written compact.
std::vector<std::string> yielded(std::string_view text) {
    // The loop ends on the first empty result from next_json_line, so the output holds every
    // yielded value in file order. Each value goes through to_ordered and then compact, so the
    // tables can give their expectations as plain text.
    std::vector<std::string> out;
    readers::JsonLines lines{text};
    while (auto v = readers::next_json_line(lines))
        out.push_back(pv::json::compact(pv::json::to_ordered(*v)));
    return out;
}

// Builds `levels` nested arrays as text. For example, nested(3) is "[[[]]]". Rows 3.1 and 3.2 show
// that 127 levels are accepted and 128 are not.
std::string nested(int levels) { return std::string(levels, '[') + std::string(levels, ']'); }

// One table case: the input text and, in order, the compact form of each value the iterator should
// yield.
struct LinesRow {
    const char* name;
    std::string text;
    std::vector<std::string> values;
};

TEST(JsonLines, WhichLinesAreYielded) {
    // Trace of lines-1.1: "hello" is not JSON and is skipped. `{"a":1}` is yielded with its
    // carriage return dropped. The empty line is skipped. `{"b":` is torn, because each line is
    // parsed alone and its rest on the next line is not joined to it. `{"c":2}` is yielded. Rows
    // 2.x show that a line holding two values is dropped whole, while trailing blanks and tabs are
    // allowed. In row 2.3, only the one carriage return before the line feed is removed.
    const LinesRow rows[] = {
        {"lines-1.1 five lines, two objects",
         "hello\n{\"a\":1}\r\n\n{\"b\":\n{\"c\":2}\n",
         {R"({"a":1})", R"({"c":2})"}},
        {"lines-1.2 last line without a line feed", "{\"a\":1}\n{\"b\":2}", {R"({"a":1})", R"({"b":2})"}},
        {"lines-1.3 torn last line", "{\"a\":1}\n{\"b\":2", {R"({"a":1})"}},
        {"lines-1.4 no extra empty line", "1\n", {"1"}},
        {"lines-2.1 two values on a line", "{\"a\":1}{\"b\":2}\n{\"a\":1} {\"b\":2}\n3 4\n", {}},
        {"lines-2.2 blanks and tabs after a value", "{\"a\":1} \t \n[2]\t\r\n", {R"({"a":1})", "[2]"}},
        {"lines-2.3 a carriage return alone is dropped once", "5\r\r\n", {"5"}},
        {"lines-3.1 nesting at the limit", nested(127) + "\n", {nested(127)}},
        {"lines-3.2 one level over the limit", nested(128) + "\n" + nested(129) + "\n7\n", {"7"}},
        {"lines-3.3 deep opening only", std::string(100000, '[') + "\n8", {"8"}},
        {"lines-4.1 empty text", "", {}},
        {"lines-4.2 only line feeds", "\n\n\r\n", {}},
    };
    for (const auto& row : rows) {
        // SCOPED_TRACE adds the row's name to every failure message raised inside this iteration.
        SCOPED_TRACE(row.name);
        EXPECT_EQ(yielded(row.text), row.values);
    }
}

// Damage inside a JSON string does not lose the line: the bad byte is read
// as U+FFFD before the line is parsed.
TEST(JsonLines, InvalidUtf8InsideAString) {
    testing_support::TempDir dir;
    const auto file = dir.write("t.jsonl", "{\"text\":\"caf\xE9 ok\"}\n{\"n\":1}\n");
    // Reads at most 1 << 20 = 1,048,576 bytes from the end of the file. With the flag set, the
    // expectation shows the bad byte replaced, so the first line still parses.
    const auto text = readers::read_text_tail(file, true, 1 << 20);
    ASSERT_TRUE(text);
    // Only the damaged byte changes. The rest of the string and the second line come through
    // unchanged.
    EXPECT_EQ(yielded(*text), (std::vector<std::string>{"{\"text\":\"caf\xEF\xBF\xBD ok\"}", R"({"n":1})"}));
}

TEST(JsonLines, MemberLookups) {
    auto v = pv::json::parse(R"({"a":"x","a":"y","t":true,"f":1,"n":null})");
    ASSERT_TRUE(v.ok());
    EXPECT_EQ(readers::text_member(*v, "a"), "y");  // a repeated key: the last one
    // text_member gives nullopt when the member exists but is not a string. Here the value is the
    // number 1.
    EXPECT_EQ(readers::text_member(*v, "f"), std::nullopt);
    EXPECT_EQ(readers::member(*v, "missing"), nullptr);
    EXPECT_TRUE(readers::is_true(*v, "t"));
    EXPECT_FALSE(readers::is_true(*v, "f"));  // only the value true counts
    EXPECT_FALSE(readers::is_true(*v, "n"));
    // member on a value that is not an object gives nullptr rather than failing.
    EXPECT_EQ(readers::member(Value::string("a"), "a"), nullptr);  // not an object
}

struct ContentRow {
    const char* name;
    const char* json;
    // nullopt means no text was found at all, which is kept distinct from an empty string (rows
    // 2.1 and 2.5).
    std::optional<std::string> text;
};

TEST(ContentText, Table) {
    // A plain string is returned as it is. For an array, each part whose type is "text", or whose
    // type is missing or not a string, gives its text, and the texts are joined with a line feed.
    // Parts typed "image" or "tool_use" are passed over. A lone part whose text is a number gives
    // nullopt. Numbers, objects and null give nullopt.
    static const ContentRow rows[] = {
        {"content-1.1 a string", R"("hello")", "hello"},
        {"content-1.2 mixed parts",
         R"([{"type":"text","text":"one"},{"type":"image","text":"no"},{"text":"two"},{"type":"tool_use"}])",
         "one\ntwo"},
        {"content-1.3 type not a string counts", R"([{"type":7,"text":"a"},{"type":"text","text":"b"}])",
         "a\nb"},
        {"content-1.4 text not a string", R"([{"type":"text","text":5}])", std::nullopt},
        {"content-2.1 empty array", "[]", std::nullopt},
        {"content-2.2 a number", "42", std::nullopt},
        {"content-2.3 an object", R"({"text":"x"})", std::nullopt},
        {"content-2.4 null", "null", std::nullopt},
        {"content-2.5 empty text kept", R"([{"type":"text","text":""}])", ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto v = pv::json::parse(row.json);
        ASSERT_TRUE(v.ok());
        EXPECT_EQ(readers::content_text(*v), row.text);
    }
}

struct TitleRow {
    const char* name;
    std::string source;
    std::string title;
};

// Titles: the first line of the source clipped to 80 characters.
TEST(FirstLine, Titles) {
    const TitleRow rows[] = {
        {"title-1.1 carriage return and line feed", "Fix the cart\r\nand more", "Fix the cart"},
        {"title-1.2 no line feed", "Just one line", "Just one line"},
        {"title-1.3 empty", "", ""},
        {"title-1.4 starts with a line feed", "\nsecond", ""},
        {"title-2.1 81 characters", std::string(81, 'x'), std::string(80, 'x') + "\u2026"},
        {"title-2.2 exactly 80", std::string(80, 'y'), std::string(80, 'y')},
        {"title-2.3 trimmed before measured", "  " + std::string(80, 'z') + "  \nrest", std::string(80, 'z')},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // first_line trims before clip_chars measures. In row 2.3, the 84 characters "  " + 80 z +
        // "  " become exactly 80, so no clip mark is added. In row 2.1, 81 characters become 80
        // plus the mark.
        EXPECT_EQ(model::clip_chars(readers::first_line(row.source), 80), row.title);
    }
}

}  // namespace
