// The desktop's reading rules, one table per type rule, on a record that has
// a field of every type. Rows read {"<key>": <json>} by the live rules and
// compare the field, or the error with its free parts (type names, float
// digits) as `*`.
#include "model/read_rules.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/json/reader.h"
#include "common/json/writer.h"
#include "model/agents/agent.h"
#include "model/enums.h"
#include "model/support.h"

namespace {

using model::Value;
using pv::json::field;
using pv::json::Need;
using pv::json::Table;

// Both fields are defaulted, so an empty object reads as {,0}. The table name is the text that
// errors quote as "expected struct Nested".
struct Nested : model::Readable<Nested> {
    std::string a;
    std::int64_t b = 0;
    // The function-local static table is built once, on the first call.
    static const Table<Nested>& json_table() {
        static const Table<Nested> t{
            "struct Nested",
            {field<&Nested::a>("a", Need::defaulted), field<&Nested::b>("b", Need::defaulted)}};
        return t;
    }
};

// The fields' order in the table gives their positions 0 through 15. The array form fills fields
// by these positions, and field_from_str returns them.
struct Probe : model::Readable<Probe> {
    std::string text;
    std::optional<std::string> opt_text;
    bool flag = false;
    std::optional<bool> opt_flag;
    double f64 = 0;
    std::optional<double> opt_f64;
    float f32 = 0;
    std::int64_t i64 = 0;
    std::uint32_t u32 = 0;
    std::uint64_t u64 = 0;
    Nested nested;
    std::optional<Nested> opt_nested;
    std::vector<Nested> list;
    model::Edge edge = model::Edge::Right;  // a declared default other than the first word
    Value raw;
    std::optional<Value> opt_raw;

    // Inserting a field here shifts every position. That would change the array-form rows, the 15
    // expected for "opt_raw", and the length in record-2.5, where 17 elements are one more than
    // the 16 fields.
    static const Table<Probe>& json_table() {
        static const Table<Probe> t{"struct Probe",
                                    {
                                        field<&Probe::text>("text", Need::defaulted),
                                        field<&Probe::opt_text>("opt_text", Need::optional),
                                        field<&Probe::flag>("flag", Need::defaulted),
                                        field<&Probe::opt_flag>("opt_flag", Need::optional),
                                        field<&Probe::f64>("f64", Need::defaulted),
                                        field<&Probe::opt_f64>("opt_f64", Need::optional),
                                        field<&Probe::f32>("f32", Need::defaulted),
                                        field<&Probe::i64>("i64", Need::defaulted),
                                        field<&Probe::u32>("u32", Need::defaulted),
                                        field<&Probe::u64>("u64", Need::defaulted),
                                        field<&Probe::nested>("nested", Need::defaulted),
                                        field<&Probe::opt_nested>("opt_nested", Need::optional),
                                        field<&Probe::list>("list", Need::defaulted),
                                        field<&Probe::edge>("edge", Need::defaulted),
                                        field<&Probe::raw>("raw", Need::defaulted),
                                        field<&Probe::opt_raw>("opt_raw", Need::optional),
                                    }};
        return t;
    }
};

// ---------------------------------------------------------------------------
// Showing a field

std::string show(const std::string& s) { return s; }
std::string show(bool b) { return b ? "true" : "false"; }
// format_float keeps a ".0" on whole numbers and uses exponent form for large values: 1 shows as
// "1.0", 1700000000000 as "1.7e+12".
std::string show(double d) { return pv::json::format_float(d); }
std::string show(float f) { return pv::json::format_float(f); }
std::string show(std::int64_t n) { return std::to_string(n); }
std::string show(std::uint32_t n) { return std::to_string(n); }
std::string show(std::uint64_t n) { return std::to_string(n); }
// Shown as {a,b}, so {"a":"x"} shows as "{x,0}".
std::string show(const Nested& n) { return "{" + n.a + "," + std::to_string(n.b) + "}"; }
std::string show(model::Edge e) { return std::string(model::word(e)); }
// The raw value is shown compact with ordered keys, so the expected text does not depend on how
// the input was spaced.
std::string show(const Value& v) { return pv::json::compact(pv::json::to_ordered(v)); }
template <class X>
std::string show(const std::vector<X>& xs) {
    std::string out = "[";
    // A comma goes before every element but the first, since out.size() > 1 only once something
    // follows the "[".
    for (const auto& x : xs) out += (out.size() > 1 ? "," : "") + show(x);
    return out + "]";
}
template <class X>
std::string show(const std::optional<X>& x) {
    // An empty optional shows as "none", which keeps it apart from a held null, shown as "null".
    return x ? show(*x) : "none";
}

// In the names, rows x-1.n are expected to read and rows x-2.n to fail.
struct Row {
    const char* name;
    const char* json;   // the key's value; nullptr: the key is absent
    const char* want;   // the field as show() gives it; nullptr: the read fails
    const char* error;  // the error pattern when it fails
};

// Wraps the row's value as {"key": json}, or uses {} when the key is absent. It parses that, reads
// a Probe from the parsed value, and compares one field or the error. Errors on this value path
// carry no line or column.
template <class F>
void check(const char* key, F Probe::*member, std::span<const Row> rows) {
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // For key "i64" and json "-7", the text is {"i64": -7}.
        std::string text = row.json ? std::string("{\"") + key + "\": " + row.json + "}" : "{}";
        auto v = pv::json::parse(text);
        // A failed ASSERT returns from check, which skips the remaining rows of that table.
        ASSERT_TRUE(v.ok()) << v.error().message;
        auto p = Probe::deserialize_value(*v);
        if (row.want) {
            ASSERT_TRUE(p.ok()) << p.error().message;
            EXPECT_EQ(show((*p).*member), row.want);
        } else {
            // gtest evaluates the streamed message only when the assertion fails, that is, when
            // the read succeeded, so *p is valid there.
            ASSERT_FALSE(p.ok()) << "read " << show((*p).*member);
            EXPECT_PRED2(model_test::error_matches, p.error().message, row.error);
        }
    }
}

// An absent key takes the default, but null is rejected for a defaulted field. Errors read
// "invalid type: <what was found>, expected <what the rule wants>".
TEST(ReadRules, Text) {
    static const Row rows[] = {
        {"text-1.1", nullptr, "", nullptr},
        {"text-1.2", R"("abc")", "abc", nullptr},
        {"text-1.3", R"("")", "", nullptr},
        {"text-2.1", "null", nullptr, "invalid type: null, expected a string"},
        {"text-2.2", "5", nullptr, "invalid type: integer `5`, expected a string"},
        {"text-2.3", "true", nullptr, "invalid type: boolean `true`, expected a string"},
        {"text-2.4", "[]", nullptr, "invalid type: sequence, expected a string"},
        {"text-2.5", "{}", nullptr, "invalid type: map, expected a string"},
    };
    check("text", &Probe::text, rows);
}

// For an optional field, an absent key and null both give none.
TEST(ReadRules, OptionalText) {
    static const Row rows[] = {
        {"opt-text-1.1", nullptr, "none", nullptr},
        {"opt-text-1.2", "null", "none", nullptr},
        {"opt-text-1.3", R"("x")", "x", nullptr},
        {"opt-text-2.1", "5", nullptr, "invalid type: integer `5`, expected a string"},
        {"opt-text-2.2", "false", nullptr, "invalid type: boolean `false`, expected a string"},
    };
    check("opt_text", &Probe::opt_text, rows);
}

// Integers and strings are not converted to booleans.
TEST(ReadRules, Boolean) {
    static const Row rows[] = {
        {"bool-1.1", nullptr, "false", nullptr},
        {"bool-1.2", "true", "true", nullptr},
        {"bool-1.3", "false", "false", nullptr},
        {"bool-2.1", "null", nullptr, "invalid type: null, expected a boolean"},
        {"bool-2.2", "0", nullptr, "invalid type: integer `0`, expected a boolean"},
        {"bool-2.3", "1", nullptr, "invalid type: integer `1`, expected a boolean"},
        {"bool-2.4", R"("true")", nullptr, R"(invalid type: string "true", expected a boolean)"},
    };
    check("flag", &Probe::flag, rows);
}

TEST(ReadRules, OptionalBoolean) {
    static const Row rows[] = {
        {"opt-bool-1.1", nullptr, "none", nullptr},
        {"opt-bool-1.2", "null", "none", nullptr},
        {"opt-bool-1.3", "false", "false", nullptr},
        {"opt-bool-2.1", R"("false")", nullptr, R"(invalid type: string "false", expected a boolean)"},
    };
    check("opt_flag", &Probe::opt_flag, rows);
}

// Integers read into floats and show with ".0". 18446744073709551616 is 2^64, beyond the u64
// range, and still reads.
TEST(ReadRules, Float) {
    static const Row rows[] = {
        {"f64-1.1", nullptr, "0.0", nullptr},
        {"f64-1.2", "1", "1.0", nullptr},
        {"f64-1.3", "-2", "-2.0", nullptr},
        {"f64-1.4", "1.5", "1.5", nullptr},
        {"f64-1.5", "1e3", "1000.0", nullptr},
        {"f64-1.6", "18446744073709551616", "18446744073709551616.0", nullptr},
        {"f64-2.1", "null", nullptr, "invalid type: null, expected *"},
        {"f64-2.2", R"("1")", nullptr, R"(invalid type: string "1", expected *)"},
        {"f64-2.3", "[1]", nullptr, "invalid type: sequence, expected *"},
    };
    check("f64", &Probe::f64, rows);
    static const Row f32_rows[] = {
        {"f32-1.1", "2", "2.0", nullptr},
        {"f32-1.2", "0.5", "0.5", nullptr},
        {"f32-2.1", "false", nullptr, "invalid type: boolean `false`, expected *"},
    };
    check("f32", &Probe::f32, f32_rows);
}

// The epoch-millisecond value shows in exponent form, as "1.7e+12".
TEST(ReadRules, OptionalFloat) {
    static const Row rows[] = {
        {"opt-f64-1.1", nullptr, "none", nullptr},
        {"opt-f64-1.2", "null", "none", nullptr},
        {"opt-f64-1.3", "1700000000000", "1.7e+12", nullptr},
        {"opt-f64-1.4", "123.9", "123.9", nullptr},
        {"opt-f64-2.1", "true", nullptr, "invalid type: boolean `true`, expected *"},
    };
    check("opt_f64", &Probe::opt_f64, rows);
}

// The int64 bounds read exactly. One past the maximum fails as an out-of-range integer. Any number
// written with a fraction or an exponent, or too large for any integer type, is read as floating
// point and fails as the wrong type.
TEST(ReadRules, SignedInteger) {
    static const Row rows[] = {
        {"i64-1.1", nullptr, "0", nullptr},
        {"i64-1.2", "-7", "-7", nullptr},
        {"i64-1.3", "9223372036854775807", "9223372036854775807", nullptr},
        {"i64-1.4", "-9223372036854775808", "-9223372036854775808", nullptr},
        {"i64-2.1", "9223372036854775808", nullptr,
         "invalid value: integer `9223372036854775808`, expected *"},
        {"i64-2.2", "1.0", nullptr, "invalid type: floating point `*`, expected *"},
        {"i64-2.3", "1e3", nullptr, "invalid type: floating point `*`, expected *"},
        {"i64-2.4", "18446744073709551616", nullptr, "invalid type: floating point `*`, expected *"},
        {"i64-2.5", "-9223372036854775809", nullptr, "invalid type: floating point `*`, expected *"},
        {"i64-2.6", R"("5")", nullptr, R"(invalid type: string "5", expected *)"},
        {"i64-2.7", "null", nullptr, "invalid type: null, expected *"},
    };
    check("i64", &Probe::i64, rows);
}

// The u32 bounds are 0 to 4294967295. A negative number is an invalid value, and 2.5 is the wrong
// type.
TEST(ReadRules, UnsignedInteger) {
    static const Row rows32[] = {
        {"u32-1.1", nullptr, "0", nullptr},
        {"u32-1.2", "4294967295", "4294967295", nullptr},
        {"u32-2.1", "4294967296", nullptr, "invalid value: integer `4294967296`, expected *"},
        {"u32-2.2", "-1", nullptr, "invalid value: integer `-1`, expected *"},
        {"u32-2.3", "2.5", nullptr, "invalid type: floating point `*`, expected *"},
        {"u32-2.4", "null", nullptr, "invalid type: null, expected *"},
    };
    check("u32", &Probe::u32, rows32);
    static const Row rows64[] = {
        {"u64-1.1", "18446744073709551615", "18446744073709551615", nullptr},
        {"u64-2.1", "-1", nullptr, "invalid value: integer `-1`, expected *"},
        {"u64-2.2", "18446744073709551616", nullptr, "invalid type: floating point `*`, expected *"},
    };
    check("u64", &Probe::u64, rows64);
}

// The object form ignores key order and unknown keys. The array form fills a, then b, by position,
// and a shorter array leaves the rest at their defaults.
TEST(ReadRules, NestedRecord) {
    static const Row rows[] = {
        {"nested-1.1", nullptr, "{,0}", nullptr},
        {"nested-1.2", R"({"a": "x"})", "{x,0}", nullptr},
        {"nested-1.3", R"({"b": 2, "zz": [1, {}], "a": "x"})", "{x,2}", nullptr},
        {"nested-1.4", R"(["x", 2])", "{x,2}", nullptr},
        {"nested-1.5", R"(["x"])", "{x,0}", nullptr},
        {"nested-1.6", "[]", "{,0}", nullptr},
        {"nested-2.1", R"(["x", 2, 3])", nullptr, "invalid length 3, expected fewer elements in array"},
        // An element that breaks its rule fails before the length is checked.
        {"nested-2.2", R"([5, 2, 3])", nullptr, "invalid type: integer `5`, expected a string"},
        {"nested-2.3", "null", nullptr, "invalid type: null, expected struct Nested"},
        {"nested-2.4", R"("x")", nullptr, R"(invalid type: string "x", expected struct Nested)"},
        {"nested-2.5", R"({"a": null})", nullptr, "invalid type: null, expected a string"},
    };
    check("nested", &Probe::nested, rows);
}

// An empty object gives a Nested with defaults, not none, and the array form works here too.
TEST(ReadRules, OptionalNestedRecord) {
    static const Row rows[] = {
        {"opt-nested-1.1", nullptr, "none", nullptr},
        {"opt-nested-1.2", "null", "none", nullptr},
        {"opt-nested-1.3", "{}", "{,0}", nullptr},
        {"opt-nested-1.4", R"(["y", -3])", "{y,-3}", nullptr},
        {"opt-nested-2.1", "5", nullptr, "invalid type: integer `5`, expected struct Nested"},
        {"opt-nested-2.2", R"({"b": "1"})", nullptr, R"(invalid type: string "1", expected *)"},
    };
    check("opt_nested", &Probe::opt_nested, rows);
}

// Elements may mix the object and array forms.
TEST(ReadRules, List) {
    static const Row rows[] = {
        {"list-1.1", nullptr, "[]", nullptr},
        {"list-1.2", "[]", "[]", nullptr},
        {"list-1.3", R"([{"a": "x"}, ["y", 1]])", "[{x,0},{y,1}]", nullptr},
        {"list-2.1", "null", nullptr, "invalid type: null, expected a sequence"},
        {"list-2.2", "{}", nullptr, "invalid type: map, expected a sequence"},
        // The first element that fails fails the list; nothing is kept.
        {"list-2.3", R"([{"a": "x"}, 5, {"a": "z"}])", nullptr,
         "invalid type: integer `5`, expected struct Nested"},
    };
    check("list", &Probe::list, rows);
}

// An enum reads from its word as a string, or from a map with one key whose value is null. Words
// are case-sensitive. An absent key gives the declared default, right.
TEST(ReadRules, UnitEnum) {
    static const Row rows[] = {
        {"enum-1.1", nullptr, "right", nullptr},
        {"enum-1.2", R"("left")", "left", nullptr},
        {"enum-1.3", R"({"left": null})", "left", nullptr},
        {"enum-2.1", R"("Right")", nullptr, "unknown variant `Right`, expected `left` or `right`"},
        {"enum-2.2", R"("")", nullptr, "unknown variant ``, expected `left` or `right`"},
        {"enum-2.3", R"({"up": null})", nullptr, "unknown variant `up`, expected `left` or `right`"},
        {"enum-2.4", R"({"left": 1})", nullptr, "invalid type: integer `1`, expected unit"},
        {"enum-2.5", R"({"left": {}})", nullptr, "invalid type: map, expected unit"},
        {"enum-2.6", "{}", nullptr, "invalid value: map, expected map with a single key"},
        {"enum-2.7", R"({"left": null, "right": null})", nullptr,
         "invalid value: map, expected map with a single key"},
        {"enum-2.8", "null", nullptr, "invalid type: null, expected string or map"},
        {"enum-2.9", "1", nullptr, "invalid type: integer `1`, expected string or map"},
        {"enum-2.10", R"(["left"])", nullptr, "invalid type: sequence, expected string or map"},
    };
    check("edge", &Probe::edge, rows);
}

// An absent or null raw value shows as null. For opt_raw, null gives none, while false is kept.
TEST(ReadRules, RawValue) {
    static const Row rows[] = {
        {"raw-1.1", nullptr, "null", nullptr},
        {"raw-1.2", "null", "null", nullptr},
        {"raw-1.3", R"({"x": [1, -2, 1.5, "s"]})", R"({"x":[1,-2,1.5,"s"]})", nullptr},
    };
    check("raw", &Probe::raw, rows);
    static const Row opt_rows[] = {
        {"opt-raw-1.1", nullptr, "none", nullptr},
        {"opt-raw-1.2", "null", "none", nullptr},
        {"opt-raw-1.3", "false", "false", nullptr},
    };
    check("opt_raw", &Probe::opt_raw, opt_rows);
}

// ---------------------------------------------------------------------------
// Whole records

struct RecordRow {
    const char* name;
    const char* json;
    const char* want;   // `text` and `i64` as "text/i64"; nullptr: the read fails
    const char* error;  // pattern
};

// On the value path, a repeated key is accepted and only its last value counts. An array form with
// more elements than Probe's 16 fields fails. ["t", null, true] fills text, opt_text and flag, in
// that order.
TEST(ReadRules, RecordForms) {
    static const RecordRow rows[] = {
        {"record-1.1", "{}", "/0", nullptr},
        {"record-1.2", R"({"text": "a", "text": "b"})", "b/0", nullptr},
        {"record-1.3", R"({"unknown": {"deep": [1, {"x": null}]}, "i64": 3})", "/3", nullptr},
        {"record-1.4", R"(["t", null, true])", "t/0", nullptr},
        {"record-1.5", "[]", "/0", nullptr},
        {"record-2.1", "null", nullptr, "invalid type: null, expected struct Probe"},
        {"record-2.2", "true", nullptr, "invalid type: boolean `true`, expected struct Probe"},
        {"record-2.3", "-4", nullptr, "invalid type: integer `-4`, expected struct Probe"},
        {"record-2.4", R"("p")", nullptr, R"(invalid type: string "p", expected struct Probe)"},
        {"record-2.5", "[\"\",null,false,null,0,null,0,0,0,0,{},null,[],\"left\",null,null,0]", nullptr,
         "invalid length 17, expected fewer elements in array"},
        // Several bad values: the key that sorts first is reported, whatever
        // the order of the text.
        {"record-3.1", R"({"text": 1, "flag": 2})", nullptr, "invalid type: integer `2`, expected a boolean"},
        {"record-3.2", R"({"flag": 2, "text": 1})", nullptr, "invalid type: integer `2`, expected a boolean"},
        // Only the last of a repeated key counts.
        {"record-3.3", R"({"text": 1, "text": "ok"})", "ok/0", nullptr},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto v = pv::json::parse(row.json);
        ASSERT_TRUE(v.ok()) << v.error().message;
        auto p = Probe::deserialize_value(*v);
        if (row.want) {
            ASSERT_TRUE(p.ok()) << p.error().message;
            EXPECT_EQ(p->text + "/" + std::to_string(p->i64), row.want);
        } else {
            ASSERT_FALSE(p.ok());
            EXPECT_PRED2(model_test::error_matches, p.error().message, row.error);
        }
    }
}

// field_from_str is case-sensitive and returns the table position. Unlike deserialize_value,
// visit_map_value accepts only an object.
TEST(ReadRules, FieldPositionsAndObjectForm) {
    EXPECT_EQ(Probe::field_from_str("text"), 0u);
    EXPECT_EQ(Probe::field_from_str("opt_raw"), 15u);
    EXPECT_EQ(Probe::field_from_str("Text"), std::nullopt);
    EXPECT_EQ(Probe::expecting(), "struct Probe");

    auto arr = pv::json::parse(R"(["t"])");
    ASSERT_TRUE(arr.ok());
    auto p = Probe::visit_map_value(*arr);
    ASSERT_FALSE(p.ok());
    EXPECT_EQ(p.error().message, "invalid type: sequence, expected a map");
}

// ---------------------------------------------------------------------------
// The text rules: repeated keys fail, errors carry the place of the last
// byte read (an array longer than its record: the first extra element)

TEST(ReadRules, TextPath) {
    // Reading from text allows whitespace around the value and rejects a repeated key. In
    // text-path-2.1, column 20 is the closing quote of the second "text" key. text-path-1.2 shows
    // position 7 holding i64, so 12 reads into i64.
    static const RecordRow rows[] = {
        {"text-path-1.1", " {\"text\": \"a\", \"zz\": 1}\n", "a/0", nullptr},
        {"text-path-1.2", R"(["a", null, false, null, 0, null, 0, 12])", "a/12", nullptr},
        {"text-path-2.1", R"({"text": "a", "text": "b"})", nullptr,
         "duplicate field `text` at line 1 column 20"},
        // A key counts as given also when its value was null.
        {"text-path-2.2", R"({"opt_text": null, "opt_text": "b"})", nullptr,
         "duplicate field `opt_text` at line 1 column 29"},
        // A key in another letter case is another key, and is skipped.
        {"text-path-1.3", R"({"text": "a", "Text": "b"})", "a/0", nullptr},
        {"text-path-2.3", "{\n  \"i64\": 1.5\n}", nullptr,
         "invalid type: floating point `*`, expected * at line 2 column 12"},
        {"text-path-2.4", "{\"list\": [{}, {\"a\": 5}]}", nullptr,
         "invalid type: integer `5`, expected a string at line 1 column 21"},
        {"text-path-2.5", R"({"edge": "up"})", nullptr,
         "unknown variant `up`, expected `left` or `right` at line 1 column 13"},
        {"text-path-2.6", R"({"text": "a",})", nullptr, "trailing comma at line 1 column 14"},
        {"text-path-2.7", R"({"text": "a"} x)", nullptr, "trailing characters at line 1 column 15"},
        {"text-path-2.8", R"({"zz": [1, 2)", nullptr, "EOF while parsing a list at line 1 column 12"},
        {"text-path-2.9", "[\"\",null,false,null,0,null,0,0,0,0,{},null,[],\"left\",null,null,0]", nullptr,
         "trailing characters at line 1 column 64"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // This reads from text, whereas the tables above read an already parsed value.
        auto p = Probe::deserialize(row.json);
        if (row.want) {
            ASSERT_TRUE(p.ok()) << p.error().message;
            EXPECT_EQ(p->text + "/" + std::to_string(p->i64), row.want);
        } else {
            ASSERT_FALSE(p.ok());
            EXPECT_PRED2(model_test::error_matches, p.error().message, row.error);
        }
    }
}

// deserialize_option accepts null, with surrounding whitespace, as none. Its errors are compared
// exactly, with their line and column.
TEST(ReadRules, TextPathOptionalRecord) {
    struct OptRow {
        const char* name;
        const char* text;
        const char* want;  // "none", the route's via, or nullptr when it fails
        const char* error;
    };
    static const OptRow rows[] = {
        {"opt-1.1", "  null", "none", nullptr},
        {"opt-1.2", "\t\r\nnull ", "none", nullptr},
        {"opt-1.3", R"({"via": "pty", "session": "s1", "pid": 4})", "pty", nullptr},
        {"opt-2.1", "nul", nullptr, "EOF while parsing a value at line 1 column 3"},
        {"opt-2.2", "nil", nullptr, "expected ident at line 1 column 2"},
        {"opt-2.3", R"({"via": null})", nullptr, "invalid type: null, expected a string at line 1 column 12"},
        {"opt-2.4", "5", nullptr, "invalid type: integer `5`, expected struct Route at line 1 column 1"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto r = model::Route::deserialize_option(row.text);
        if (row.want) {
            ASSERT_TRUE(r.ok()) << r.error().message;
            // *r is the optional Route; a held Route is shown by its via.
            EXPECT_EQ(*r ? (*r)->via : "none", row.want);
        } else {
            ASSERT_FALSE(r.ok());
            EXPECT_EQ(r.error().message, row.error);
        }
    }
}

// ---------------------------------------------------------------------------
// Lists of texts

TEST(ReadRules, ListsOfTexts) {
    struct TextsRow {
        const char* name;
        const char* json;
        const char* strings;  // strings_from_value joined by "|"; nullptr: fails
        const char* set;      // text_set_from_value joined by "|"; nullptr: fails
        const char* error;    // the error of both
    };
    // strings_from_value keeps order and duplicates, while text_set_from_value sorts and drops
    // duplicates. Both fail on the same inputs with the same message.
    static const TextsRow rows[] = {
        {"texts-1.1", "[]", "", "", nullptr},
        {"texts-1.2", R"(["b", "a"])", "b|a", "a|b", nullptr},
        {"texts-1.3", R"(["k", "k", "j"])", "k|k|j", "j|k", nullptr},
        {"texts-2.1", R"(["a", 1])", nullptr, nullptr, "invalid type: integer `1`, expected a string"},
        {"texts-2.2", "null", nullptr, nullptr, "invalid type: null, expected a sequence"},
        {"texts-2.3", R"("a")", nullptr, nullptr, R"(invalid type: string "a", expected a sequence)"},
        {"texts-2.4", R"({"a": "b"})", nullptr, nullptr, "invalid type: map, expected a sequence"},
    };
    // Joins the texts with "|" between them, so an empty list gives "".
    auto join = [](const auto& texts) {
        std::string out;
        for (const auto& t : texts) out += (out.empty() ? "" : "|") + t;
        return out;
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto v = pv::json::parse(row.json);
        ASSERT_TRUE(v.ok());
        auto list = model::strings_from_value(*v);
        auto set = model::text_set_from_value(*v);
        if (row.strings) {
            ASSERT_TRUE(list.ok() && set.ok());
            EXPECT_EQ(join(*list), row.strings);
            EXPECT_EQ(join(*set), row.set);
        } else {
            ASSERT_FALSE(list.ok());
            ASSERT_FALSE(set.ok());
            EXPECT_EQ(list.error().message, row.error);
            EXPECT_EQ(set.error().message, row.error);
        }
    }
}

}  // namespace
