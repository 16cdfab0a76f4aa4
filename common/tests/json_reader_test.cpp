// The strict JSON text reader: every syntax fault with its sentence and position,
// UTF-8 and escapes in strings, the nesting limit, number forms, member order and
// repeated keys, and positions in multi-line input.
//
// [SECTION] Syntax faults
// [SECTION] Strings: UTF-8 and escapes
// [SECTION] Nesting limit
// [SECTION] Numbers
// [SECTION] Objects, whitespace and positions
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "common/json/reader.h"

namespace pv::json {
namespace {

// The error sentence of a text that must fail, or "(accepted)".
std::string error_of(std::string_view text, const ParseOptions& opts = {}) {
    // parse reports the first fault only, as a sentence ending in "at line L column C". Turning
    // success into "(accepted)" lets each test compare one string whether the text should pass or
    // fail.
    auto r = parse(text, opts);
    return r.ok() ? "(accepted)" : r.error().message;
}

// ---------------------------------------------------------------------------
// [SECTION] Syntax faults

struct FaultRow {
    const char* name;
    std::string text;
    const char* error;  // exact sentence with its position
};

TEST(JsonReader, SyntaxFaultsGiveSentenceAndPosition) {
    // "fals" runs out before the word is complete and reports EOF at column 4, while "trux" has a
    // wrong fourth byte and reports "expected ident" there. "0x10" reads the number 0 and then
    // fails on "x" at column 2 as trailing text. "01" instead fails inside the number, since a
    // leading zero may not be followed by a digit. In reader-7.3, column 10 is the "1" of "01",
    // because each é takes two bytes.
    static const FaultRow rows[] = {
        // End of input.
        {"reader-1.1", "", "EOF while parsing a value at line 1 column 0"},
        {"reader-1.2", "   ", "EOF while parsing a value at line 1 column 3"},
        {"reader-1.3", "\r\n\t\n", "EOF while parsing a value at line 3 column 0"},
        {"reader-1.4", "[", "EOF while parsing a list at line 1 column 1"},
        {"reader-1.5", "[1", "EOF while parsing a list at line 1 column 2"},
        {"reader-1.6", "[1,", "EOF while parsing a value at line 1 column 3"},
        {"reader-1.7", "{", "EOF while parsing an object at line 1 column 1"},
        {"reader-1.8", "{\"a\"", "EOF while parsing an object at line 1 column 4"},
        {"reader-1.9", "{\"a\":", "EOF while parsing a value at line 1 column 5"},
        {"reader-1.10", "{\"a\":1", "EOF while parsing an object at line 1 column 6"},
        {"reader-1.11", "{\"a\":1,", "EOF while parsing a value at line 1 column 7"},
        {"reader-1.12", "\"abc", "EOF while parsing a string at line 1 column 4"},
        {"reader-1.13", "\"ab\\", "EOF while parsing a string at line 1 column 4"},
        {"reader-1.14", "\"\\u12", "EOF while parsing a string at line 1 column 5"},
        {"reader-1.15", "tru", "EOF while parsing a value at line 1 column 3"},
        {"reader-1.16", "-", "EOF while parsing a value at line 1 column 1"},
        {"reader-1.17", "1.", "EOF while parsing a value at line 1 column 2"},
        {"reader-1.18", "1e", "EOF while parsing a value at line 1 column 2"},
        {"reader-1.19", "1e+", "EOF while parsing a value at line 1 column 3"},
        // A `shutdown` request cut short in the middle of the line.
        {"reader-1.20", "{\"type\":\"shut", "EOF while parsing a string at line 1 column 13"},

        // Values that are not JSON.
        {"reader-2.1", "x", "expected value at line 1 column 1"},
        {"reader-2.2", "True", "expected value at line 1 column 1"},
        {"reader-2.3", "'a'", "expected value at line 1 column 1"},
        {"reader-2.4", "+1", "expected value at line 1 column 1"},
        {"reader-2.5", ".5", "expected value at line 1 column 1"},
        {"reader-2.6", "NaN", "expected value at line 1 column 1"},
        {"reader-2.7", "Infinity", "expected value at line 1 column 1"},
        {"reader-2.8", "[1,,2]", "expected value at line 1 column 4"},
        {"reader-2.9", "[,1]", "expected value at line 1 column 2"},
        {"reader-2.10", "{\"a\":}", "expected value at line 1 column 6"},
        {"reader-2.11", std::string("\0", 1), "expected value at line 1 column 1"},
        {"reader-2.12", "trux", "expected ident at line 1 column 4"},
        {"reader-2.13", "nulL", "expected ident at line 1 column 4"},
        {"reader-2.14", "fals", "EOF while parsing a value at line 1 column 4"},
        // A byte order mark is not whitespace.
        {"reader-2.15", "\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
        {"reader-2.16", " \xEF\xBB\xBF{}", "expected value at line 1 column 2"},

        // Punctuation.
        {"reader-3.1", "[1 2]", "expected `,` or `]` at line 1 column 4"},
        {"reader-3.2", "[1:2]", "expected `,` or `]` at line 1 column 3"},
        {"reader-3.3", "{\"a\":1 \"b\":2}", "expected `,` or `}` at line 1 column 8"},
        {"reader-3.4", "{\"a\":1]", "expected `,` or `}` at line 1 column 7"},
        {"reader-3.5", "{\"a\" 1}", "expected `:` at line 1 column 6"},
        {"reader-3.6", "{\"a\",1}", "expected `:` at line 1 column 5"},
        {"reader-3.7", "{1:2}", "key must be a string at line 1 column 2"},
        {"reader-3.8", "{\"a\":1,b:2}", "key must be a string at line 1 column 8"},
        {"reader-3.9", "{'a':1}", "key must be a string at line 1 column 2"},
        {"reader-3.10", "[1,]", "trailing comma at line 1 column 4"},
        {"reader-3.11", "[1, \n ]", "trailing comma at line 2 column 2"},
        {"reader-3.12", "{\"a\":1,}", "trailing comma at line 1 column 8"},
        {"reader-3.13", "[1}", "expected `,` or `]` at line 1 column 3"},

        // Strings.
        {"reader-4.1", "\"a\\x\"", "invalid escape at line 1 column 4"},
        {"reader-4.2", "\"\\u12G4\"", "invalid escape at line 1 column 6"},
        {"reader-4.3", "\"\\U0041\"", "invalid escape at line 1 column 3"},
        {"reader-4.4", "\"\\'\"", "invalid escape at line 1 column 3"},
        {"reader-4.5", "\"a\tb\"",
         "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
        {"reader-4.6", "\"a\nb\"",
         "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
        {"reader-4.7", std::string("\"a\0\"", 4),
         "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
        {"reader-4.8", "\"\x1f\"",
         "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 2"},

        // Numbers.
        {"reader-5.1", "01", "invalid number at line 1 column 2"},
        {"reader-5.2", "-01", "invalid number at line 1 column 3"},
        {"reader-5.3", "00.5", "invalid number at line 1 column 2"},
        {"reader-5.4", "-a", "invalid number at line 1 column 2"},
        {"reader-5.5", "- 1", "invalid number at line 1 column 2"},
        {"reader-5.6", "1.e5", "invalid number at line 1 column 3"},
        {"reader-5.7", "1ex", "invalid number at line 1 column 3"},
        {"reader-5.8", "1e+x", "invalid number at line 1 column 4"},
        {"reader-5.9", "1e400", "number out of range at line 1 column 6"},
        {"reader-5.10", "-1e400", "number out of range at line 1 column 7"},
        {"reader-5.11", "[1.8e308]", "number out of range at line 1 column 9"},
        // An integer too large for any 64-bit form and for a double.
        {"reader-5.12", std::string(400, '9'), "number out of range at line 1 column 401"},
        // A huge mantissa is not rescued by a small negative exponent.
        {"reader-5.13", "1" + std::string(400, '0') + "e-1", "number out of range at line 1 column 405"},
        {"reader-5.14", "-1" + std::string(400, '0') + ".5e-2", "number out of range at line 1 column 408"},
        {"reader-5.15", "1e99999999999999999999999", "number out of range at line 1 column 26"},
        {"reader-5.16", "0x10", "trailing characters at line 1 column 2"},

        // After the value.
        {"reader-6.1", "{} x", "trailing characters at line 1 column 4"},
        {"reader-6.2", "{}{}", "trailing characters at line 1 column 3"},
        {"reader-6.3", "1 2", "trailing characters at line 1 column 3"},
        {"reader-6.4", "{\"type\":\"refresh\"}\r\n{\"type\":\"shutdown\"}",
         "trailing characters at line 2 column 1"},
        {"reader-6.5", "[1]\n\n x", "trailing characters at line 3 column 2"},
        {"reader-6.6", std::string("[1]\0", 4), "trailing characters at line 1 column 4"},
        {"reader-6.7", "truefalse", "trailing characters at line 1 column 5"},
        {"reader-6.8", "1.5.2", "trailing characters at line 1 column 4"},
        {"reader-6.9", "\"a\"\"b\"", "trailing characters at line 1 column 4"},

        // Multi-line input: the position counts lines from 1 and bytes within the line from 1.
        {"reader-7.1", "{\n  \"a\": [1,\n    2,\n    x]\n}", "expected value at line 4 column 5"},
        {"reader-7.2", "{\n  \"a\": 1\n  \"b\": 2\n}", "expected `,` or `}` at line 3 column 3"},
        {"reader-7.3", "[\n\"\xc3\xa9\xc3\xa9\", 01]", "invalid number at line 2 column 10"},
        {"reader-7.4", "\r\n\r\n  [1,\r\n", "EOF while parsing a value at line 4 column 0"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Out-of-range faults name the byte just after the number. "1e400" fills columns 1 to 5
        // and reports 6, and "[1.8e308]" reports its "]" at column 9. The digits are read in full
        // first, so a 400-digit mantissa is refused even when a negative exponent follows.
        EXPECT_EQ(error_of(row.text), row.error);
    }
}

// parse_prefix stops after the value; check_trailing then judges the rest.
TEST(JsonReader, PrefixThenTrailingCheck) {
    // parse_prefix stops after the first value and reports end, the offset just past its last
    // byte: two spaces plus the seven bytes of {"a":1} give 9.
    auto pre = parse_prefix("  {\"a\":1}  {}");
    ASSERT_TRUE(pre.ok()) << pre.error().message;
    EXPECT_EQ(pre->end, 9u);
    EXPECT_TRUE(pre->value.is_object());
    // check_trailing skips whitespace from the given offset and names the first other byte,
    // counting from 1. Offsets 9 and 10 are spaces, so the "{" at offset 11 is column 12.
    auto st = check_trailing("  {\"a\":1}  {}", pre->end);
    ASSERT_FALSE(st.ok());
    EXPECT_EQ(st.error().message, "trailing characters at line 1 column 12");
    // A rest made only of space, tab, "\r" and "\n" passes.
    EXPECT_TRUE(check_trailing("[1] \t\r\n ", 3).ok());
}

// ---------------------------------------------------------------------------
// [SECTION] Strings: UTF-8 and escapes

struct Utf8Row {
    const char* name;
    std::string bytes;  // put between quotes
    const char* error;  // nullptr: accepted with the same bytes
};

// An accepted row must read back as the very same bytes and pass valid_utf8. A refused row must
// fail both parse and valid_utf8, so the two checks agree row by row. The column named is the
// first byte of the bad sequence, counted after the opening quote: "ab" before it puts it at
// column 4.
TEST(JsonReader, Utf8InStrings) {
    // Overlong forms, directly written surrogates, values past the last code point, stray
    // continuation bytes and cut-off sequences all give the same sentence; only the column differs
    // between them.
    static const Utf8Row rows[] = {
        {"utf8-1.1", "\xc3\xa9", nullptr},          // U+00E9
        {"utf8-1.2", "\xe2\x82\xac", nullptr},      // U+20AC
        {"utf8-1.3", "\xf0\x9f\x98\x80", nullptr},  // U+1F600
        {"utf8-1.4", "\xef\xbf\xbf", nullptr},      // U+FFFF
        {"utf8-1.5", "\xf4\x8f\xbf\xbf", nullptr},  // U+10FFFF, the last code point
        {"utf8-1.6", "\xed\x9f\xbf", nullptr},      // U+D7FF, just below the surrogates
        {"utf8-1.7", "\xee\x80\x80", nullptr},      // U+E000, just above them
        {"utf8-1.8", "\x7f", nullptr},              // DEL is not a control character here
        {"utf8-1.9", "a\xc2\x80z", nullptr},        // U+0080, the first two-byte form
        // Overlong forms.
        {"utf8-2.1", "\xc0\xaf", "invalid unicode code point at line 1 column 2"},
        {"utf8-2.2", "\xc1\xbf", "invalid unicode code point at line 1 column 2"},
        {"utf8-2.3", "ab\xe0\x80\xaf", "invalid unicode code point at line 1 column 4"},
        {"utf8-2.4", "\xe0\x9f\xbf", "invalid unicode code point at line 1 column 2"},
        {"utf8-2.5", "\xf0\x80\x80\xaf", "invalid unicode code point at line 1 column 2"},
        {"utf8-2.6", "\xf0\x8f\xbf\xbf", "invalid unicode code point at line 1 column 2"},
        // Surrogates written as UTF-8.
        {"utf8-3.1", "\xed\xa0\x80", "invalid unicode code point at line 1 column 2"},
        {"utf8-3.2", "\xed\xbf\xbf", "invalid unicode code point at line 1 column 2"},
        {"utf8-3.3", "\xed\xa0\xbd\xed\xb8\x80", "invalid unicode code point at line 1 column 2"},
        // Past U+10FFFF, and bytes that never start a sequence.
        {"utf8-4.1", "\xf4\x90\x80\x80", "invalid unicode code point at line 1 column 2"},
        {"utf8-4.2", "\xf5\x80\x80\x80", "invalid unicode code point at line 1 column 2"},
        {"utf8-4.3", "\xff", "invalid unicode code point at line 1 column 2"},
        {"utf8-4.4", "\xfe", "invalid unicode code point at line 1 column 2"},
        {"utf8-4.5", "a\x80", "invalid unicode code point at line 1 column 3"},
        {"utf8-4.6", "\xc3\xa9\xbf", "invalid unicode code point at line 1 column 4"},
        // Truncated sequences: a continuation byte is missing.
        {"utf8-5.1", "\xc3", "invalid unicode code point at line 1 column 2"},
        {"utf8-5.2", "\xe2\x82", "invalid unicode code point at line 1 column 2"},
        {"utf8-5.3", "\xf0\x9f\x98", "invalid unicode code point at line 1 column 2"},
        {"utf8-5.4", "\xe2\x82z", "invalid unicode code point at line 1 column 2"},
        {"utf8-5.5", "\xc3\xc3\xa9", "invalid unicode code point at line 1 column 2"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Wrapping the bytes in quotes puts the opening quote at column 1, so a fault in the first
        // byte is reported at column 2.
        const std::string text = "\"" + row.bytes + "\"";
        auto r = parse(text);
        if (row.error == nullptr) {
            ASSERT_TRUE(r.ok()) << r.error().message;
            // With no escapes in the literal, the decoded string equals the raw input bytes.
            EXPECT_EQ(r->as_string(), row.bytes);
            EXPECT_TRUE(valid_utf8(row.bytes));
        } else {
            ASSERT_FALSE(r.ok());
            EXPECT_EQ(r.error().message, row.error);
            EXPECT_FALSE(valid_utf8(row.bytes));
            // The same bytes in a key are refused as well.
            EXPECT_FALSE(parse("{" + text + ":1}").ok());
        }
    }
    // A sequence cut off by the end of the text.
    EXPECT_EQ(error_of("\"\xe2\x82"), "invalid unicode code point at line 1 column 2");
}

struct EscapeRow {
    const char* name;
    const char* text;   // a JSON string literal
    std::string value;  // what it reads as
    const char* error;  // nullptr: accepted
};

TEST(JsonReader, EscapesAndSurrogatePairs) {
    static const EscapeRow rows[] = {
        {"escape-1.1", R"("\"\\\/")", "\"\\/", nullptr},
        {"escape-1.2", R"("\b\f\n\r\t")", "\b\f\n\r\t", nullptr},
        {"escape-1.3", R"("\u0041\u00e9\u00E9")", "A\xc3\xa9\xc3\xa9", nullptr},
        {"escape-1.4", R"("\u20ac")", "\xe2\x82\xac", nullptr},
        {"escape-1.5", R"("\u0000")", std::string("\0", 1), nullptr},
        {"escape-1.6", R"("\u001f\u007f")", "\x1f\x7f", nullptr},
        {"escape-1.7", R"("\uffff")", "\xef\xbf\xbf", nullptr},
        // Surrogate pairs, either case.
        {"escape-2.1", R"("\ud83d\ude00")", "\xf0\x9f\x98\x80", nullptr},
        {"escape-2.2", R"("\uD83D\uDE00")", "\xf0\x9f\x98\x80", nullptr},
        {"escape-2.3", R"("\ud800\udc00")", "\xf0\x90\x80\x80", nullptr},  // U+10000
        {"escape-2.4", R"("\udbff\udfff")", "\xf4\x8f\xbf\xbf", nullptr},  // U+10FFFF
        {"escape-2.5", R"("x\ud83d\ude00y")", "x\xf0\x9f\x98\x80y", nullptr},
        // Lone surrogates.
        {"escape-3.1", R"("\ude00")", "", "lone trailing surrogate in hex escape at line 1 column 8"},
        {"escape-3.2", R"("\udfff x")", "", "lone trailing surrogate in hex escape at line 1 column 8"},
        {"escape-3.3", R"("\ud83d")", "", "lone leading surrogate in hex escape at line 1 column 8"},
        {"escape-3.4", R"("\ud83dx")", "", "lone leading surrogate in hex escape at line 1 column 8"},
        {"escape-3.5", R"("\ud83d\n")", "", "lone leading surrogate in hex escape at line 1 column 8"},
        {"escape-3.6", R"("\ud83d\u0041")", "", "lone leading surrogate in hex escape at line 1 column 14"},
        {"escape-3.7", R"("\ud83d\ud83d")", "", "lone leading surrogate in hex escape at line 1 column 14"},
        {"escape-3.8", R"("\ud83d\ude0")", "", "invalid escape at line 1 column 13"},
        {"escape-3.9", R"("\ud83d)", "", "EOF while parsing a string at line 1 column 7"},
        {"escape-3.10", R"("\ud83d\)", "", "lone leading surrogate in hex escape at line 1 column 8"},
    };
    // The value is compared only for accepted rows; refused rows carry an empty one.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto r = parse(row.text);
        if (row.error == nullptr) {
            ASSERT_TRUE(r.ok()) << r.error().message;
            EXPECT_EQ(r->as_string(), row.value);
        } else {
            ASSERT_FALSE(r.ok());
            EXPECT_EQ(r.error().message, row.error);
        }
    }
}

// ---------------------------------------------------------------------------
// [SECTION] Nesting limit

std::string nested_arrays(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// Each level adds the five bytes {"a": around the number 1, so the n-th opening brace sits at
// column 5n-4.
std::string nested_objects(int depth) {
    std::string s;
    for (int i = 0; i < depth; ++i) s += "{\"a\":";
    s += "1";
    s += std::string(depth, '}');
    return s;
}

struct DepthRow {
    const char* name;
    std::string text;
    const char* error;  // nullptr: accepted
};

// The default limit lets 127 containers nest and refuses the 128th opener, naming its column. In
// nested_objects(128) that brace is at 5*128-4 = 636. In depth-1.6 the outer object is level 1, so
// the 127th "[" is level 128 and sits after the five-byte prefix, at column 5+127 = 132.
TEST(JsonReader, NestingLimit) {
    // Depth counts containers open at once, not how many there are. depth-1.7 holds two siblings
    // of depth 127 under one array and is accepted, and depth-1.8 holds a thousand siblings of
    // depth 101. Millions of openers fail at the same column 128 as a short run does. depth-2.3
    // uses four-byte {"": prefixes, so its 128th brace is at 4*127+1 = 509.
    static const DepthRow rows[] = {
        {"depth-1.1", nested_arrays(127), nullptr},
        {"depth-1.2", nested_arrays(128), "recursion limit exceeded at line 1 column 128"},
        {"depth-1.3", nested_objects(127), nullptr},
        {"depth-1.4", nested_objects(128), "recursion limit exceeded at line 1 column 636"},
        // Arrays and objects count alike.
        {"depth-1.5", "{\"a\":" + nested_arrays(126) + "}", nullptr},
        {"depth-1.6", "{\"a\":" + nested_arrays(127) + "}", "recursion limit exceeded at line 1 column 132"},
        // Depth is nesting, not the number of containers.
        {"depth-1.7", "[" + nested_arrays(126) + "," + nested_objects(126) + "]", nullptr},
        {"depth-1.8",
         [] {
             std::string s = "[";
             // Under the outer "[" each nested_arrays(100) reaches depth 101, while the whole text
             // holds 1000*100+1 = 100,001 containers.
             for (int i = 0; i < 1000; ++i) s += nested_arrays(100) + ",";
             return s + "1]";
         }(),
         nullptr},
        // Far past the limit: refused cleanly, whether or not it is closed.
        {"depth-2.1", std::string(2'000'000, '['), "recursion limit exceeded at line 1 column 128"},
        {"depth-2.2", nested_arrays(2'000'000), "recursion limit exceeded at line 1 column 128"},
        {"depth-2.3",
         [] {
             std::string s;
             // Each step appends a four-byte opener with an empty key, and no object is ever
             // closed.
             for (int i = 0; i < 1'000'000; ++i) s += "{\"\":";
             return s;
         }(),
         "recursion limit exceeded at line 1 column 509"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto r = parse(row.text);
        if (row.error == nullptr) {
            // EXPECT rather than ASSERT, so a wrongly refused row still lets the loop check the
            // rows after it.
            EXPECT_TRUE(r.ok()) << r.error().message;
        } else {
            ASSERT_FALSE(r.ok());
            EXPECT_EQ(r.error().message, row.error);
        }
    }
}

// max_depth sets how many containers may be open at once. With 2, "[[1]]" passes, but the third
// opener in [{"a":[]}], the "[" at column 7, fails. With 0, a bare scalar is still accepted and
// any container fails at its first byte.
TEST(JsonReader, NestingLimitIsAnOption) {
    const ParseOptions two{.max_depth = 2};
    EXPECT_EQ(error_of("[[1]]", two), "(accepted)");
    EXPECT_EQ(error_of("[{\"a\":[]}]", two), "recursion limit exceeded at line 1 column 7");
    EXPECT_EQ(error_of("7", ParseOptions{.max_depth = 0}), "(accepted)");
    EXPECT_EQ(error_of("[]", ParseOptions{.max_depth = 0}), "recursion limit exceeded at line 1 column 1");
}

// ---------------------------------------------------------------------------
// [SECTION] Numbers

struct NumberRow {
    const char* name;
    std::string text;
    NumKind kind;
    std::uint64_t u = 0;  // NumKind::U64
    std::int64_t i = 0;   // NumKind::I64
    double d = 0;         // NumKind::F64
};

// A number with no fraction or exponent reads as U64 when it fits, and a negative one reads as I64
// down to the minimum. One past either range falls back to F64, and "-0" reads as U64 zero. Any
// "." or exponent gives F64, even for whole values such as 1e3. Underflow of any size gives zero
// rather than a fault, unlike overflow.
TEST(JsonReader, NumberForms) {
    constexpr auto kU64Max = std::numeric_limits<std::uint64_t>::max();
    constexpr auto kI64Min = std::numeric_limits<std::int64_t>::min();
    // Each row fills u, i and d in that order and leaves the rest at zero, so a U64 row gives only
    // u, and an F64 row pads u and i with 0.
    static const NumberRow rows[] = {
        {"number-1.1", "0", NumKind::U64, 0},
        {"number-1.2", "1", NumKind::U64, 1},
        {"number-1.3", "9223372036854775807", NumKind::U64, 9223372036854775807u},
        {"number-1.4", "9223372036854775808", NumKind::U64, 9223372036854775808u},
        {"number-1.5", "18446744073709551615", NumKind::U64, kU64Max},
        // Negative integers.
        {"number-2.1", "-1", NumKind::I64, 0, -1},
        {"number-2.2", "-9223372036854775808", NumKind::I64, 0, kI64Min},
        // A minus sign on zero gives plain zero.
        {"number-2.3", "-0", NumKind::U64, 0},
        // A fraction or an exponent makes a float, whatever its value.
        {"number-3.1", "1.0", NumKind::F64, 0, 0, 1.0},
        {"number-3.2", "1e3", NumKind::F64, 0, 0, 1000.0},
        {"number-3.3", "1E3", NumKind::F64, 0, 0, 1000.0},
        {"number-3.4", "1e+3", NumKind::F64, 0, 0, 1000.0},
        {"number-3.5", "25e-1", NumKind::F64, 0, 0, 2.5},
        {"number-3.6", "-1.5", NumKind::F64, 0, 0, -1.5},
        {"number-3.7", "0.0", NumKind::F64, 0, 0, 0.0},
        {"number-3.8", "0e99999", NumKind::F64, 0, 0, 0.0},
        {"number-3.9", "1.7976931348623157e308", NumKind::F64, 0, 0, 1.7976931348623157e308},
        {"number-3.10", "5e-324", NumKind::F64, 0, 0, 5e-324},
        // Integers too large for either integer form.
        {"number-4.1", "18446744073709551616", NumKind::F64, 0, 0, 18446744073709551616.0},
        {"number-4.2", "-9223372036854775809", NumKind::F64, 0, 0, -9223372036854775809.0},
        {"number-4.3", "1" + std::string(300, '0'), NumKind::F64, 0, 0, 1e300},
        // Underflow reads as zero, with or without an exponent.
        {"number-5.1", "1e-400", NumKind::F64, 0, 0, 0.0},
        {"number-5.2", "0." + std::string(400, '0') + "1", NumKind::F64, 0, 0, 0.0},
        {"number-5.3", "0." + std::string(300, '0') + "1e-100", NumKind::F64, 0, 0, 0.0},
        {"number-5.4", "1" + std::string(400, '0') + "e-800", NumKind::F64, 0, 0, 0.0},
        {"number-5.5", "1e-99999999999999999999999", NumKind::F64, 0, 0, 0.0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto r = parse(row.text);
        ASSERT_TRUE(r.ok()) << r.error().message;
        ASSERT_TRUE(r->is_number());
        ASSERT_EQ(r->num_kind(), row.kind);
        // Only the field matching the row's kind is compared.
        switch (row.kind) {
            case NumKind::U64: EXPECT_EQ(r->as_u64(), row.u); break;
            case NumKind::I64: EXPECT_EQ(r->as_i64(), row.i); break;
            case NumKind::F64: EXPECT_EQ(r->as_f64(), row.d); break;
        }
    }
    // The sign of a negative zero or an underflow survives.
    auto neg = parse("-1e-400");
    ASSERT_TRUE(neg.ok());
    // signbit is needed here because -0.0 == 0.0, so the equality check in the loop cannot tell
    // the two apart.
    EXPECT_TRUE(std::signbit(neg->as_f64()));
    auto zero = parse("-0.0");
    ASSERT_TRUE(zero.ok());
    EXPECT_TRUE(std::signbit(zero->as_f64()));
}

// ---------------------------------------------------------------------------
// [SECTION] Objects, whitespace and positions

TEST(JsonReader, MembersKeepOrderAndRepeatedKeys) {
    // members() keeps source order and every repeated key, so the two "b" members stay separate
    // entries. Nested objects keep their own order as well.
    auto r = parse(R"({"b":1,"a":{"z":true,"y":null},"b":"two","":[]})");
    ASSERT_TRUE(r.ok()) << r.error().message;
    const auto& m = r->members();
    ASSERT_EQ(m.size(), 4u);
    EXPECT_EQ(m[0].key, "b");
    EXPECT_EQ(m[1].key, "a");
    EXPECT_EQ(m[2].key, "b");
    EXPECT_EQ(m[3].key, "");
    EXPECT_EQ(m[1].value.members()[0].key, "z");
    EXPECT_EQ(m[1].value.members()[1].key, "y");
    EXPECT_TRUE(m[1].value.members()[1].value.is_null());
    // find takes the first occurrence, find_last the one a last-wins reader uses.
    ASSERT_NE(r->find("b"), nullptr);
    EXPECT_EQ(r->find("b")->as_u64(), 1u);
    ASSERT_NE(r->find_last("b"), nullptr);
    EXPECT_EQ(r->find_last("b")->as_string(), "two");
    // Lookup is case-sensitive: "B" does not match "b", so the result is nullptr.
    EXPECT_EQ(r->find("B"), nullptr);
    // The empty key is an ordinary key that find returns like any other.
    EXPECT_TRUE(r->find("")->is_array());
}

struct AcceptRow {
    const char* name;
    std::string text;
    Kind kind;
};

// Space, tab, "\r" and "\n" are accepted before, after and between tokens, and a lone trailing
// "\r" is allowed as well.
TEST(JsonReader, WhitespaceAroundAndBetween) {
    static const AcceptRow rows[] = {
        {"space-1.1", " \t\r\n{ \"a\" :\t1 ,\r\n\"b\" : [ ] }\r\n ", Kind::Object},
        {"space-1.2", "{\"type\":\"refresh\"}\r", Kind::Object},
        {"space-1.3", "[ ]", Kind::Array},
        {"space-1.4", "{ }", Kind::Object},
        {"space-1.5", "\"\"", Kind::String},
        {"space-1.6", " null ", Kind::Null},
        {"space-1.7", "false", Kind::Bool},
        {"space-1.8", "-0.5e-3", Kind::Number},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto r = parse(row.text);
        ASSERT_TRUE(r.ok()) << r.error().message;
        // kind() is checked only for the top-level value of each row.
        EXPECT_EQ(r->kind(), row.kind);
    }
}

TEST(JsonReader, PositionsOfValuesAndKeys) {
    auto r = parse("{\n  \"a\": [1,\n    true],\n\t\"b\":\"x\"\n}");
    ASSERT_TRUE(r.ok()) << r.error().message;
    auto at_pos = [](Pos p) { return std::to_string(p.line) + ":" + std::to_string(p.column); };
    EXPECT_EQ(at_pos(r->pos()), "1:1");
    const auto& a = r->members()[0];
    EXPECT_EQ(at_pos(a.key_pos), "2:3");
    EXPECT_EQ(at_pos(a.value.pos()), "2:8");
    EXPECT_EQ(at_pos(a.value.items()[0].pos()), "2:9");
    EXPECT_EQ(at_pos(a.value.items()[1].pos()), "3:5");
    const auto& b = r->members()[1];
    EXPECT_EQ(at_pos(b.key_pos), "4:2");
    EXPECT_EQ(at_pos(b.value.pos()), "4:6");
    EXPECT_EQ(at_pos(position_of("ab\ncd", 4)), "2:2");
    // at appends a position in the same " at line L column C" form that every error sentence above
    // ends with.
    EXPECT_EQ(at("expected value", Pos{3, 7}), "expected value at line 3 column 7");
}

}  // namespace
}  // namespace pv::json
