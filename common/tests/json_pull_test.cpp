// The pull reader on its own: how numbers are classed and written, values
// skipped in constant stack, trees counted against the nesting limit, and the
// place of every failure.
#include <gtest/gtest.h>

#include <string>

#include "common/json/pull.h"

namespace {

using pv::json::fixed_float;
using pv::json::NumKind;
using pv::json::Pull;

TEST(JsonPull, FixedFloat) {
    struct Row {
        double value;
        const char* text;
    };
    // 18446744073709551616.0 is exactly 2^64, yet the expected text keeps seventeen significant
    // digits and fills the remaining places with zeros rather than the exact integer digits.
    static const Row rows[] = {
        {0.0, "0.0"},
        {-0.0, "-0.0"},
        {1.5, "1.5"},
        {1000.0, "1000.0"},
        {1e-7, "0.0000001"},
        {0.1, "0.1"},
        {123.456, "123.456"},
        {-2.5e-3, "-0.0025"},
        {1e21, "1000000000000000000000.0"},
        {18446744073709551616.0, "18446744073709552000.0"},
    };
    // Streaming the row's text into the failure message names the row whose output differed.
    for (const auto& row : rows) EXPECT_EQ(fixed_float(row.value), row.text) << row.text;
    // The smallest float: fixed notation all the way down.
    EXPECT_EQ(fixed_float(5e-324), "0." + std::string(323, '0') + "5");
}

// Each row checks three things: the class read_number gives, the wording describe_number produces
// for that class, and where the reader stops. Integers that fit u64 are U64, and negatives that
// fit i64 are I64. One past either range becomes F64, and so does "-0". Underflow such as "1e-400"
// reads as 0.0 without a fault.
TEST(JsonPull, Numbers) {
    struct Row {
        const char* text;
        NumKind kind;
        const char* described;  // as an invalid-type failure names it
    };
    static const Row rows[] = {
        {"0", NumKind::U64, "integer `0`"},
        {"18446744073709551615", NumKind::U64, "integer `18446744073709551615`"},
        {"18446744073709551616", NumKind::F64, "floating point `18446744073709552000.0`"},
        {"-1", NumKind::I64, "integer `-1`"},
        {"-9223372036854775808", NumKind::I64, "integer `-9223372036854775808`"},
        {"-9223372036854775809", NumKind::F64, "floating point `-9223372036854776000.0`"},
        {"-0", NumKind::F64, "floating point `-0.0`"},
        {"2.0", NumKind::F64, "floating point `2.0`"},
        {"1E2", NumKind::F64, "floating point `100.0`"},
        {"1e-400", NumKind::F64, "floating point `0.0`"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        Pull p(row.text);
        auto n = p.read_number();
        // ASSERT ends the test on an unreadable row, since n then holds no number for the checks
        // below.
        ASSERT_TRUE(n.ok()) << n.error().message;
        EXPECT_EQ(n->kind, row.kind);
        EXPECT_EQ(pv::json::describe_number(*n), row.described);
        // An offset equal to the text length shows that the whole number was consumed and nothing
        // after it.
        EXPECT_EQ(p.offset(), std::string(row.text).size());
    }
    // "1e400" overflows a double and fails; the message names column 5, the last byte of the
    // number.
    Pull big("1e400");
    auto out = big.read_number();
    ASSERT_FALSE(out.ok());
    EXPECT_EQ(out.error().message, "number out of range at line 1 column 5");
}

// skip_value and read_tree each run on their own reader over the same text, so both start at
// offset zero.
TEST(JsonPull, SkipAndTree) {
    struct Row {
        const char* name;
        std::string text;
        const char* skip_error;  // nullptr: skipped to the end
        const char* tree_error;  // nullptr: read as a tree
    };
    // This text holds a million unclosed openers. Skipping walks all of them and fails only at end
    // of input, column 1000000. The tree stops at the 128th opener.
    const std::string deep(1'000'000, '[');
    // Rows 1.2 and 1.3 bracket the tree's limit: 127 nested arrays are read, and the 128th opener
    // fails at its own column 128. Row 1.4 shows that skipping has no depth limit at all.
    const Row rows[] = {
        {"1.1", R"({"a": [1, "x", {"b": null}], "c": {}})", nullptr, nullptr},
        {"1.2", std::string(127, '[') + std::string(127, ']'), nullptr, nullptr},
        {"1.3", std::string(128, '[') + std::string(128, ']'), nullptr,
         "recursion limit exceeded at line 1 column 128"},
        {"1.4", std::string(200'000, '[') + std::string(200'000, ']'), nullptr,
         "recursion limit exceeded at line 1 column 128"},
        {"2.1", deep, "EOF while parsing a value at line 1 column 1000000",
         "recursion limit exceeded at line 1 column 128"},
        {"2.2", R"([1, 2,])", "trailing comma at line 1 column 7", "trailing comma at line 1 column 7"},
        {"2.3", R"({"a" 1})", "expected `:` at line 1 column 6", "expected `:` at line 1 column 6"},
        {"2.4", R"({"a": 1 "b": 2})", "expected `,` or `}` at line 1 column 9",
         "expected `,` or `}` at line 1 column 9"},
        {"2.5", "\"abc", "EOF while parsing a string at line 1 column 4",
         "EOF while parsing a string at line 1 column 4"},
        {"2.6", "[\n  nul]", "expected ident at line 2 column 6", "expected ident at line 2 column 6"},
        // Skipping checks form only; a tree also checks what a string holds.
        {"2.7", R"(["\udc00"])", nullptr, "lone leading surrogate in hex escape at line 1 column 8"},
        {"2.8", "[1e400]", nullptr, "number out of range at line 1 column 6"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Pull s(row.text);
        auto skipped = s.skip_value();
        if (row.skip_error) {
            ASSERT_FALSE(skipped.ok());
            EXPECT_EQ(skipped.error().message, row.skip_error);
        } else {
            ASSERT_TRUE(skipped.ok()) << skipped.error().message;
            // After a successful skip, only end of input should remain, so finish() must succeed.
            EXPECT_TRUE(s.finish().ok());
        }
        Pull t(row.text);
        pv::json::Value v;
        // read_tree fills v in place and returns only a status.
        auto tree = t.read_tree(v);
        if (row.tree_error) {
            ASSERT_FALSE(tree.ok());
            EXPECT_EQ(tree.error().message, row.tree_error);
        } else {
            ASSERT_TRUE(tree.ok()) << tree.error().message;
        }
    }
}

}  // namespace
