// JSON writers: compact and pretty layout, key order (sorted or as inserted),
// escapes that keep one event on one line, and bytes that are not UTF-8.
//
// [SECTION] Layout and key order
// [SECTION] Texts
#include <gtest/gtest.h>

#include <string>

#include "common/json/reader.h"
#include "common/json/writer.h"

namespace pv::json {
namespace {

// ---------------------------------------------------------------------------
// [SECTION] Layout and key order

struct LayoutRow {
    const char* name;
    const char* input;  // JSON text, read with the strict reader
    const char* sorted;
    const char* ordered;
};

TEST(JsonWriter, CompactHasNoBlanks) {
    static const LayoutRow rows[] = {
        {"compact-1.1", R"( { "b" : 1 , "a" : [ 1 , 2 ] } )", R"({"a":[1,2],"b":1})", R"({"b":1,"a":[1,2]})"},
        {"compact-1.2", "[ ]", "[]", "[]"},
        {"compact-1.3", "{ }", "{}", "{}"},
        {"compact-1.4", "[ [ ] , { } , null , true , false ]", "[[],{},null,true,false]",
         "[[],{},null,true,false]"},
        // Blanks inside texts and keys stay.
        {"compact-1.5", R"({ "a b" : " x " })", R"({"a b":" x "})", R"({"a b":" x "})"},
        // Keys sort byte by byte: upper case before `_` before lower case before UTF-8.
        {"compact-1.6", R"({"b":1,"\u00e9":2,"a":3,"_":4,"B":5,"aa":6,"":7})",
         "{\"\":7,\"B\":5,\"_\":4,\"a\":3,\"aa\":6,\"b\":1,\"\xc3\xa9\":2}",
         "{\"b\":1,\"\xc3\xa9\":2,\"a\":3,\"_\":4,\"B\":5,\"aa\":6,\"\":7}"},
        // Nested objects sort too; arrays keep their order.
        {"compact-1.7", R"({"z":{"y":1,"x":[3,1,2]},"a":null})", R"({"a":null,"z":{"x":[3,1,2],"y":1}})",
         R"({"z":{"y":1,"x":[3,1,2]},"a":null})"},
        // A repeated key keeps its last value (in the place of its first, when ordered).
        {"compact-1.8", R"({"b":1,"a":2,"b":3})", R"({"a":2,"b":3})", R"({"b":3,"a":2})"},
        // Numbers keep their form.
        {"compact-1.9",
         "[0,1,-1,1.0,1e3,0.5,-0.0,18446744073709551615,-9223372036854775808,18446744073709551616]",
         "[0,1,-1,1.0,1000.0,0.5,-0.0,18446744073709551615,-9223372036854775808,1.8446744073709552e+19]",
         "[0,1,-1,1.0,1000.0,0.5,-0.0,18446744073709551615,-9223372036854775808,1.8446744073709552e+19]"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto v = parse(row.input);
        ASSERT_TRUE(v.ok()) << v.error().message;
        EXPECT_EQ(compact(to_sorted(*v)), row.sorted);
        EXPECT_EQ(compact(to_ordered(*v)), row.ordered);
    }
}

TEST(JsonWriter, PrettyUsesTwoSpaces) {
    static const LayoutRow rows[] = {
        {"pretty-1.1", "[]", "[]", "[]"},
        {"pretty-1.2", "{}", "{}", "{}"},
        {"pretty-1.3", "[1,2]", "[\n  1,\n  2\n]", "[\n  1,\n  2\n]"},
        {"pretty-1.4", R"({"b":[],"a":{}})", "{\n  \"a\": {},\n  \"b\": []\n}",
         "{\n  \"b\": [],\n  \"a\": {}\n}"},
        {"pretty-1.5", R"({"b":[1,{"d":true,"c":null}],"a":"x"})",
         "{\n  \"a\": \"x\",\n  \"b\": [\n    1,\n    {\n      \"c\": null,\n      \"d\": true\n    }\n  "
         "]\n}",
         "{\n  \"b\": [\n    1,\n    {\n      \"d\": true,\n      \"c\": null\n    }\n  ],\n  \"a\": "
         "\"x\"\n}"},
        // A line feed in a text stays escaped in pretty output too.
        {"pretty-1.6", R"({"t":"a\nb"})", "{\n  \"t\": \"a\\nb\"\n}", "{\n  \"t\": \"a\\nb\"\n}"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto v = parse(row.input);
        ASSERT_TRUE(v.ok()) << v.error().message;
        EXPECT_EQ(pretty(to_sorted(*v)), row.sorted);
        EXPECT_EQ(pretty(to_ordered(*v)), row.ordered);
    }
}

// Values built in code keep insertion order only when Ordered.
TEST(JsonWriter, BuiltValuesSortedOrInsertionOrder) {
    Ordered o;
    o["type"] = "reply";
    o["requestId"] = "shell-1";
    o["agentId"] = "a1";
    Sorted s;
    s["type"] = "reply";
    s["requestId"] = "shell-1";
    s["agentId"] = "a1";
    EXPECT_EQ(compact(o), R"({"type":"reply","requestId":"shell-1","agentId":"a1"})");
    EXPECT_EQ(compact(s), R"({"agentId":"a1","requestId":"shell-1","type":"reply"})");
}

// ---------------------------------------------------------------------------
// [SECTION] Texts

struct TextRow {
    const char* name;
    std::string text;  // the bytes written as a JSON string
    std::string json;  // what the compact writer gives
};

TEST(JsonWriter, TextsStayOnOneLineAndValid) {
    const std::string fffd = "\xef\xbf\xbd";  // U+FFFD
    const TextRow rows[] = {
        {"text-1.1", "plain", R"("plain")"},
        {"text-1.2", "a\nb", R"("a\nb")"},
        {"text-1.3", "a\r\nb", R"("a\r\nb")"},
        {"text-1.4", "\"\\/", R"("\"\\/")"},
        {"text-1.5", "\b\f\t", R"("\b\f\t")"},
        // Other control characters as \u00XX in lower case.
        {"text-1.6", std::string("\0\x01\x0b\x1b\x1f", 5), R"("\u0000\u0001\u000b\u001b\u001f")"},
        {"text-1.7", "\x7f", "\"\x7f\""},
        // UTF-8 is written as it is.
        {"text-2.1", "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80", "\"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\""},
        {"text-2.2", "\xe2\x80\xa8", "\"\xe2\x80\xa8\""},
        // Bytes that are not UTF-8 become U+FFFD, one per bad byte, and the rest survives.
        {"text-3.1",
         "a\xff"
         "b",
         "\"a" + fffd + "b\""},
        {"text-3.2", "\xc3(", "\"" + fffd + "(\""},
        {"text-3.3", "x\xe2\x82", "\"x" + fffd + "\""},
        {"text-3.4", "\xc0\xaf", "\"" + fffd + fffd + "\""},
        {"text-3.5", "\xed\xa0\x80z", "\"" + fffd + fffd + fffd + "z\""},
        {"text-3.6", "\x80\x80", "\"" + fffd + fffd + "\""},
        {"text-3.7", "/tmp/\xff\xfe\n", "\"/tmp/" + fffd + fffd + "\\n\""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::string out;
        EXPECT_NO_THROW(out = compact(Sorted(row.text)));
        EXPECT_EQ(out, row.json);
        EXPECT_EQ(out.find_first_of("\n\r"), std::string::npos);
        EXPECT_TRUE(valid_utf8(out));
        // The strict reader takes back what the writer gave.
        auto back = parse(out);
        ASSERT_TRUE(back.ok()) << back.error().message;
        if (valid_utf8(row.text)) {
            EXPECT_EQ(back->as_string(), row.text);
        }
    }
}

// A whole event with a multi-line text and a path that is not UTF-8, in a key and
// in a value: one line, no throw, and it reads back.
TEST(JsonWriter, EventWithBadBytesIsOneLine) {
    Ordered event;
    event["type"] = "output";
    event["text"] = "first line\nsecond line\r\n\ttabbed\x01";
    event["cwd"] = "/home/u/\xff\xfe";
    event["by\xc3"] = true;
    std::string out;
    EXPECT_NO_THROW(out = compact(event));
    EXPECT_EQ(out.find('\n'), std::string::npos);
    EXPECT_EQ(out,
              "{\"type\":\"output\",\"text\":\"first line\\nsecond line\\r\\n\\ttabbed\\u0001\","
              "\"cwd\":\"/home/u/\xef\xbf\xbd\xef\xbf\xbd\",\"by\xef\xbf\xbd\":true}");
    auto back = parse(out);
    ASSERT_TRUE(back.ok()) << back.error().message;
    EXPECT_EQ(back->find("text")->as_string(), "first line\nsecond line\r\n\ttabbed\x01");
    std::string pretty_out;
    EXPECT_NO_THROW(pretty_out = pretty(event));
    EXPECT_TRUE(parse(pretty_out).ok());
}

}  // namespace
}  // namespace pv::json
