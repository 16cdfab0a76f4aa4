// Strings in the JSON reader: escapes and UTF-8 decode to the same text
// whether the string is short or long, and a string is sized once from its
// raw length, which must stop at the right closing quote.
#include <gtest/gtest.h>

#include <string>

#include "common/json/reader.h"

namespace {

TEST(JsonStrings, DecodeAcrossEscapes) {
    const struct {
        const char* name;
        std::string text;
        std::string want;
    } rows[] = {
        {"str-1.1", R"("plain")", "plain"},
        {"str-1.2", R"("a\"b")", "a\"b"},
        {"str-1.3", R"("a\\")", "a\\"},
        {"str-1.4", R"("a\\\"b\\\\")", "a\\\"b\\\\"},
        {"str-1.5", R"("tab\there\n\u00e9\ud83d\ude00 zoë")",
         "tab\there\n\xC3\xA9\xF0\x9F\x98\x80 zo\xC3\xAB"},
        {"str-1.6", R"("é at the start \"q\" \\")", "\xC3\xA9 at the start \"q\" \\"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto v = pv::json::parse(row.text);
        ASSERT_TRUE(v.ok()) << v.error().message;
        EXPECT_EQ(v->as_string(), row.want);
        // Inside an object, with a member after it, the string ends at the
        // same quote.
        auto obj = pv::json::parse("{\"k\":" + row.text + ",\"next\":\"x\\\"\"}");
        ASSERT_TRUE(obj.ok()) << obj.error().message;
        EXPECT_EQ(obj->find("k")->as_string(), row.want);
        EXPECT_EQ(obj->find("next")->as_string(), "x\"");
    }
}

TEST(JsonStrings, LongTextWithEscapes) {
    std::string raw;
    std::string want;
    for (int i = 0; i < 20'000; ++i) {
        raw += R"(say \"hi\"\n\\ é )";
        want += "say \"hi\"\n\\ \xC3\xA9 ";
    }
    auto v = pv::json::parse("[\"" + raw + "\",\"after\"]");
    ASSERT_TRUE(v.ok()) << v.error().message;
    EXPECT_EQ(v->items()[0].as_string(), want);
    EXPECT_EQ(v->items()[1].as_string(), "after");
}

TEST(JsonStrings, CutAfterAnEscape) {
    const struct {
        const char* name;
        const char* text;
        const char* error;
    } rows[] = {
        {"str-2.1", R"("a\"b)", "EOF while parsing a string at line 1 column 5"},
        {"str-2.2", R"("a\\\")", "EOF while parsing a string at line 1 column 6"},
        {"str-2.3", R"("é\)", "EOF while parsing a string at line 1 column 4"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto v = pv::json::parse(row.text);
        ASSERT_FALSE(v.ok());
        EXPECT_EQ(v.error().message, row.error);
    }
}

}  // namespace
