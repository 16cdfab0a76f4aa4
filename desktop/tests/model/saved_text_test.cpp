// Saved view models read straight from JSON text: the shared rules (syntax,
// nesting, positions, value kinds) and each record family's edge cases. A row
// gives the text and either the record it reads as (a description, or an edit
// of the record's defaults) or the exact failure with its line and column.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "model/account_state.h"
#include "model/agents/agent.h"
#include "model/agents/answer.h"
#include "model/agents/chat.h"
#include "model/app_context.h"
#include "model/caps.h"
#include "model/capture.h"
#include "model/engine_health.h"
#include "model/launch_preview.h"
#include "model/notices.h"
#include "model/point_ask_model.h"
#include "model/prefs.h"
#include "model/read_rules.h"
#include "model/settings.h"
#include "model/status.h"
#include "model/support.h"
#include "model/system_state.h"
#include "model/view.h"

namespace {

using model::read_text;

// One row: the text, and the expected description of the record (`want`) or
// the exact failure (`error`).
struct Row {
    // Label handed to SCOPED_TRACE, so a failing assertion reports which row it came from.
    const char* name;
    // A std::string rather than a C string, so rows can hold built inputs such as a million
    // brackets, and raw control or high bytes inside quoted text.
    std::string text;
    // Expected description of the record; a non-null value makes the row a success case, and
    // `error` is then not read.
    const char* want;
    // Expected failure message word for word, including the line and column suffix; used only when
    // `want` is null.
    const char* error;
};

// T cannot be deduced from a lambda passed as std::function, so each caller names the record type,
// as in check_rows<model::Toast>(rows, toast_text).
template <class T>
void check_rows(std::span<const Row> rows, const std::function<std::string(const T&)>& describe) {
    // Rows run in order inside one test; an ASSERT_* failure returns from check_rows, so the rows
    // after a fatal mismatch are not checked in that call.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row is read from scratch; nothing carries from one row to the next.
        auto r = read_text<T>(row.text);
        if (row.want) {
            // gtest evaluates the streamed text only when the assertion fails, so error() is
            // reached only on a failed read.
            ASSERT_TRUE(r.ok()) << r.error().message;
            // The whole description must match, so every field the describe function prints is
            // checked, and fields it leaves out are not.
            EXPECT_EQ(describe(*r), row.want);
        } else {
            // The streamed describe(*r) likewise runs only when this assertion fails, which is
            // when the read unexpectedly succeeded and a record exists to describe.
            ASSERT_FALSE(r.ok()) << describe(*r);
            // Comparing the full message pins both the wording and the reported position, so a
            // change in where a fault is detected breaks the row.
            EXPECT_EQ(r.error().message, row.error);
        }
    }
}

// Prints "-" for an empty optional, so an absent value and an engaged empty string give different
// descriptions.
std::string opt(const std::optional<std::string>& s) { return s ? *s : "-"; }
// Booleans print as "1" or "0", so several flags can be joined into one compact string.
std::string flag(bool b) { return b ? "1" : "0"; }

// ---------------------------------------------------------------------------
// Shared rules, on a small record with defaults (UpdateInfo: version, newer)

std::string update_text(const model::UpdateInfo& u) { return u.version + "/" + flag(u.newer); }

// A record reads from an object by key or from an array by position: ["1.2"] fills version and
// leaves newer at its default false. Keys match exactly, so "Version" is skipped like any unknown
// key, and both {} and [] give the defaults.
TEST(SavedText, SyntaxAndPositions) {
    const Row rows[] = {
        {"ok-1.1", R"({"version": "1.2", "newer": true})", "1.2/1", nullptr},
        {"ok-1.2", " [\"1.2\"] \n", "1.2/0", nullptr},
        {"ok-1.3", R"({"Version": "x", "zz": {"a": [1, {"b": null}]}})", "/0", nullptr},
        {"ok-1.4", "{}", "/0", nullptr},
        {"ok-1.5", "[]", "/0", nullptr},
        // A value under an unknown key is checked for form only: 1e400 is well-formed.
        {"ok-1.6", R"({"zz": 1e400, "zz": -0})", "/0", nullptr},
        {"ok-1.7", R"({"zz": "\ud800"})", "/0", nullptr},
        // Columns: the last byte taken, or the byte looked at for these faults.
        {"syn-2.1", "", nullptr, "EOF while parsing a value at line 1 column 0"},
        {"syn-2.2", "  \n ", nullptr, "EOF while parsing a value at line 2 column 1"},
        {"syn-2.3", R"({"version": "a",})", nullptr, "trailing comma at line 1 column 17"},
        {"syn-2.4", R"(["a",])", nullptr, "trailing comma at line 1 column 6"},
        {"syn-2.5", R"({"version": "a"} x)", nullptr, "trailing characters at line 1 column 18"},
        {"syn-2.6", R"({"version" "a"})", nullptr, "expected `:` at line 1 column 12"},
        {"syn-2.7", R"({"version": "a" "newer": true})", nullptr, "expected `,` or `}` at line 1 column 17"},
        {"syn-2.8", R"({"zz": [1 2]})", nullptr, "expected `,` or `]` at line 1 column 11"},
        {"syn-2.9", R"({1: 2})", nullptr, "key must be a string at line 1 column 2"},
        {"syn-2.10", R"({"version": })", nullptr, "expected value at line 1 column 13"},
        {"syn-2.11", R"({"zz": })", nullptr, "expected value at line 1 column 8"},
        {"syn-2.12", R"({"zz": [1, 2)", nullptr, "EOF while parsing a list at line 1 column 12"},
        {"syn-2.13", R"({"version": "a")", nullptr, "EOF while parsing an object at line 1 column 15"},
        {"syn-2.14", R"({"version": "abc)", nullptr, "EOF while parsing a string at line 1 column 16"},
        {"syn-2.15", R"({"newer": tru})", nullptr, "expected ident at line 1 column 14"},
        {"syn-2.16", R"({"newer": nul)", nullptr, "EOF while parsing a value at line 1 column 13"},
        {"syn-2.17", R"({"version": "\x"})", nullptr, "invalid escape at line 1 column 15"},
        {"syn-2.18", R"({"version": "\u12G4"})", nullptr, "invalid escape at line 1 column 19"},
        {"syn-2.19", R"({"version": "\u12)", nullptr, "EOF while parsing a string at line 1 column 17"},
        {"syn-2.20", R"({"version": "\udc00"})", nullptr,
         "lone leading surrogate in hex escape at line 1 column 19"},
        {"syn-2.21", R"({"version": "\ud800x"})", nullptr,
         "unexpected end of hex escape at line 1 column 20"},
        {"syn-2.22", R"({"version": "\ud800\u0041"})", nullptr,
         "lone leading surrogate in hex escape at line 1 column 25"},
        {"syn-2.23", "{\"version\": \"a\tb\"}", nullptr,
         "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 15"},
        {"syn-2.24", "{\"version\": \"a\xff\"}", nullptr, "invalid unicode code point at line 1 column 15"},
        {"syn-2.25", "\xef\xbb\xbf{}", nullptr, "expected value at line 1 column 1"},
        {"syn-2.26", R"({"zz": 01})", nullptr, "invalid number at line 1 column 9"},
        {"syn-2.27", R"({"zz": -x})", nullptr, "invalid number at line 1 column 9"},
        {"syn-2.28", R"({"zz": 1.})", nullptr, "invalid number at line 1 column 10"},
        {"syn-2.29", R"({"zz": 1e})", nullptr, "invalid number at line 1 column 10"},
        {"syn-2.30", "{\"version\": \"a\",\n  \"newer\": 5}", nullptr,
         "invalid type: integer `5`, expected a boolean at line 2 column 12"},
        {"syn-2.31", "{\"version\": \"a\",\n\"version\": \"b\"}", nullptr,
         "duplicate field `version` at line 2 column 9"},
        // The first fault in reading order: the repeated key before a later syntax fault.
        {"syn-2.32", R"({"newer": true, "newer": false, "zz": [1,]})", nullptr,
         "duplicate field `newer` at line 1 column 23"},
        {"syn-2.33", R"({"newer": null, "newer": true})", nullptr,
         "invalid type: null, expected a boolean at line 1 column 14"},
        {"syn-2.34", R"(["a", true, 1])", nullptr, "trailing characters at line 1 column 13"},
        {"syn-2.35", "5", nullptr,
         "invalid type: integer `5`, expected struct UpdateInfo at line 1 column 1"},
        {"syn-2.36", "null", nullptr, "invalid type: null, expected struct UpdateInfo at line 1 column 4"},
        {"syn-2.37", R"("a\"b")", nullptr,
         R"(invalid type: string "a\"b", expected struct UpdateInfo at line 1 column 6)"},
        {"syn-2.38", R"({"zz": 1}})", nullptr, "trailing characters at line 1 column 10"},
        {"syn-2.39", R"({"version": 1e400})", nullptr, "number out of range at line 1 column 17"},
        {"syn-2.40", R"({"zz": [1,]})", nullptr, "trailing comma at line 1 column 11"},
        {"syn-2.41", R"({"zz": {"a": 1,}})", nullptr, "trailing comma at line 1 column 16"},
        {"syn-2.42", R"({"zz": {"a" 1}})", nullptr, "expected `:` at line 1 column 13"},
    };
    // update_text prints version, a slash and the flag, so "/0" means both defaults. syn-2.39
    // shows a known field converts its number before its type is checked, so 1e400 fails as out of
    // range; syn-2.33 shows a bad first value stops reading before the repeated key; syn-2.34
    // shows a third element has no slot.
    check_rows<model::UpdateInfo>(rows, update_text);
}

// Wraps inner in depth opening and closing brackets: nested(3, "") is "[[[]]]" and nested(0, "x")
// is "x".
std::string nested(int depth, const std::string& inner) {
    return std::string(static_cast<std::size_t>(depth), '[') + inner +
           std::string(static_cast<std::size_t>(depth), ']');
}

// The sequence in depth-1.1 sits in the boolean slot, so it fails on type at column 6 without
// being walked. A million balanced levels under an unknown key read fine. In depth-1.3, {"zz":
// takes 7 bytes and a million brackets follow, so the closing brace at column 1,000,008 is where a
// value was expected; in depth-1.4 the second brace, column 9, is where a key was expected.
TEST(SavedText, Nesting) {
    // The record counts one level; a raw value's arrays count each.
    const Row rows[] = {
        {"depth-1.1", "[\"v\", " + nested(125, "") + "]", nullptr,
         "invalid type: sequence, expected a boolean at line 1 column 6"},
        {"depth-1.2", "{\"zz\": " + nested(1'000'000, "") + "}", "/0", nullptr},
        {"depth-1.3", "{\"zz\": " + std::string(1'000'000, '[') + "}", nullptr,
         "expected value at line 1 column 1000008"},
        {"depth-1.4", "{\"zz\": " + std::string(500'000, '{') + "}", nullptr,
         "key must be a string at line 1 column 9"},
    };
    // All four rows use UpdateInfo, where zz is an unknown key whose value is skipped rather than
    // kept.
    check_rows<model::UpdateInfo>(rows, update_text);
    // A record of raw values: its own object is level 1.
    struct Holder {
        // A kept raw value is read in full, so unlike a skipped key its arrays count toward the
        // depth limit.
        pv::json::Value raw;
        // Holder supplies the same kind of table as the model records: the type name used in error
        // messages, and the key "raw" bound to the member pointer &Holder::raw.
        static const pv::json::Table<Holder>& json_table() {
            // A function-local static is built once, on first call, with thread-safe
            // initialisation, and reused for every later read.
            static const pv::json::Table<Holder> t{
                "struct Holder", {pv::json::field<&Holder::raw>("raw", pv::json::Need::defaulted)}};
            // The returned reference stays valid because the table is a static that outlives every
            // call.
            return t;
        }
    };
    // The record's object is level 1, and 126 arrays make 127 levels, which is accepted.
    EXPECT_TRUE(read_text<Holder>("{\"raw\": " + nested(126, "") + "}").ok());
    // One more array makes 128 levels, which is rejected.
    auto deep = read_text<Holder>("{\"raw\": " + nested(127, "") + "}");
    ASSERT_FALSE(deep.ok());
    // {"raw": takes 8 bytes, so the arrays start at column 9 and the 127th bracket, the one that
    // would open level 128, is at column 8 + 127 = 135.
    EXPECT_EQ(deep.error().message, "recursion limit exceeded at line 1 column 135");
    // A million unclosed brackets give the same error at the same column 135: reading stops at the
    // limit instead of running on to the missing closers.
    auto hostile = read_text<Holder>("{\"raw\": " + std::string(1'000'000, '[') + "}");
    ASSERT_FALSE(hostile.ok());
    EXPECT_EQ(hostile.error().message, "recursion limit exceeded at line 1 column 135");
}

// ---------------------------------------------------------------------------
// Value kinds, each through a record field that holds it

std::string toast_text(const model::Toast& t) { return std::to_string(t.id) + "/" + t.text; }

// A u64 field takes integers from 0 to 18446744073709551615. One past the top fits no integer, so
// it is read as the nearest double, printed as 18446744073709552000.0, and rejected on type. A
// negative integer is a wrong value, while -0, 5.0, 1e3 and 1e-7 are floats, rejected on type even
// when whole.
TEST(SavedText, WholeNumbers) {
    // u64-1.2 reads 5 into the first positional slot, id. In u64-2.10 the second "id" ends at
    // column 14, which is where its repeat is reported.
    const Row rows[] = {
        {"u64-1.1", R"({"id": 18446744073709551615})", "18446744073709551615/", nullptr},
        {"u64-1.2", "[5]", "5/", nullptr},
        {"u64-2.1", R"({"id": 18446744073709551616})", nullptr,
         "invalid type: floating point `18446744073709552000.0`, expected u64 at line 1 column 27"},
        {"u64-2.2", R"({"id": -1})", nullptr, "invalid value: integer `-1`, expected u64 at line 1 column 9"},
        {"u64-2.3", R"({"id": -0})", nullptr,
         "invalid type: floating point `-0.0`, expected u64 at line 1 column 9"},
        {"u64-2.4", R"({"id": 5.0})", nullptr,
         "invalid type: floating point `5.0`, expected u64 at line 1 column 10"},
        {"u64-2.5", R"({"id": 1e3})", nullptr,
         "invalid type: floating point `1000.0`, expected u64 at line 1 column 10"},
        {"u64-2.6", R"({"id": 1e-7})", nullptr,
         "invalid type: floating point `0.0000001`, expected u64 at line 1 column 11"},
        {"u64-2.7", R"({"id": null})", nullptr, "invalid type: null, expected u64 at line 1 column 11"},
        {"u64-2.8", R"({"id": "5"})", nullptr,
         R"(invalid type: string "5", expected u64 at line 1 column 10)"},
        {"u64-2.9", R"({"id": [5]})", nullptr, "invalid type: sequence, expected u64 at line 1 column 7"},
        {"u64-2.10", R"({"id": 1, "id": 2})", nullptr, "duplicate field `id` at line 1 column 14"},
    };
    // toast_text prints id, a slash and text, so an empty text leaves a trailing slash.
    check_rows<model::Toast>(rows, toast_text);

    // Describes a HostApp by its signed pid alone.
    auto pid = [](const model::HostApp& h) { return std::to_string(h.pid); };
    // Both ends of the i64 range read back exactly. 9223372036854775808 still fits a u64, so it
    // stays an integer and fails as an invalid value; -9223372036854775809 fits no integer type,
    // becomes the double -9223372036854776000.0 and fails on type.
    const Row i64_rows[] = {
        {"i64-1.1", R"({"pid": -9223372036854775808})", "-9223372036854775808", nullptr},
        {"i64-1.2", R"({"pid": 9223372036854775807})", "9223372036854775807", nullptr},
        {"i64-2.1", R"({"pid": 9223372036854775808})", nullptr,
         "invalid value: integer `9223372036854775808`, expected i64 at line 1 column 27"},
        {"i64-2.2", R"({"pid": -9223372036854775809})", nullptr,
         "invalid type: floating point `-9223372036854776000.0`, expected i64 at line 1 column 28"},
        {"i64-2.3", R"({"pid": null})", nullptr, "invalid type: null, expected i64 at line 1 column 12"},
    };
    check_rows<model::HostApp>(i64_rows, pid);

    // Describes a VesmarkLink by its u32 agent_count alone.
    auto agents = [](const model::VesmarkLink& l) { return std::to_string(l.agent_count); };
    // 4294967295 is the u32 maximum; 4294967296 and -1 are integers out of range and fail as
    // invalid values, while 2.5 fails as the wrong type.
    const Row u32_rows[] = {
        {"u32-1.1", R"({"agentCount": 4294967295})", "4294967295", nullptr},
        {"u32-2.1", R"({"agentCount": 4294967296})", nullptr,
         "invalid value: integer `4294967296`, expected u32 at line 1 column 25"},
        {"u32-2.2", R"({"agentCount": -1})", nullptr,
         "invalid value: integer `-1`, expected u32 at line 1 column 17"},
        {"u32-2.3", R"({"agentCount": 2.5})", nullptr,
         "invalid type: floating point `2.5`, expected u32 at line 1 column 18"},
    };
    check_rows<model::VesmarkLink>(u32_rows, agents);
}

// Whole-number text is accepted for float fields and printed with a trailing ".0".
TEST(SavedText, Floats) {
    // The default pill_top, a float near 0.72, is printed at double precision, so f32-1.4 expects
    // 0.7200000286102295.
    auto top = [](const model::Prefs& p) { return pv::json::fixed_float(p.pill_top); };
    // 1e39 is a valid double but beyond the f32 range, so it fails as out of range, just as 1e400
    // does.
    const Row rows[] = {
        {"f32-1.1", R"({"pill_top": 1})", "1.0", nullptr},
        {"f32-1.2", R"({"pill_top": -3})", "-3.0", nullptr},
        {"f32-1.3", R"({"pill_top": 0.5})", "0.5", nullptr},
        {"f32-1.4", "{}", "0.7200000286102295", nullptr},
        {"f32-2.1", R"({"pill_top": 1e39})", nullptr, "number out of range at line 1 column 17"},
        {"f32-2.2", R"({"pill_top": 1e400})", nullptr, "number out of range at line 1 column 18"},
        {"f32-2.3", R"({"pill_top": null})", nullptr, "invalid type: null, expected f32 at line 1 column 17"},
        {"f32-2.4", R"({"pill_top": "1"})", nullptr,
         R"(invalid type: string "1", expected f32 at line 1 column 16)"},
    };
    check_rows<model::Prefs>(rows, top);
    // state_since is an optional f64; "-" marks it absent, which null also gives.
    auto since = [](const model::Agent& a) {
        return a.state_since ? pv::json::fixed_float(*a.state_since) : std::string("-");
    };
    // fixed_float writes no exponent: 1.5e300 is 15 followed by 299 zeros, and the expected text
    // adds ".0".
    const std::string big = "15" + std::string(299, '0') + ".0";
    // Unlike a u64 field, an f64 field keeps -0 and prints its sign as -0.0; -1e309 lies past the
    // double range and fails as out of range.
    const Row f64_rows[] = {
        {"f64-1.1", R"({"stateSince": 12})", "12.0", nullptr},
        {"f64-1.2", R"({"stateSince": -0})", "-0.0", nullptr},
        {"f64-1.3", R"({"stateSince": null})", "-", nullptr},
        {"f64-1.4", R"({"stateSince": 1.5e300})", big.c_str(), nullptr},
        {"f64-2.1", R"({"stateSince": "2024-01-01"})", nullptr,
         R"(invalid type: string "2024-01-01", expected f64 at line 1 column 27)"},
        {"f64-2.2", R"({"stateSince": -1e309})", nullptr, "number out of range at line 1 column 21"},
    };
    check_rows<model::Agent>(f64_rows, since);
}

// ---------------------------------------------------------------------------
// Small status records and the engine's health

std::string health_text(const model::EngineHealth& h) {
    // The word is picked by the enum's ordinal, so kEngineHealthWords must list the states in the
    // enum's order; the message follows a colon only when it is non-empty.
    return std::string(model::kEngineHealthWords[static_cast<std::size_t>(h.state)]) +
           (h.message.empty() ? "" : ":" + h.message);
}

// EngineHealth is adjacently tagged: "state" names the variant and "message" holds its content, in
// either key order. failed requires a message, while ready rejects one and accepts null. The tag
// may also be a one-key map with null content, and the array form is exactly [tag, content].
TEST(SavedText, EngineHealth) {
    // In eh-2.4 the message comes first and is held until the tag is known; the mismatch is then
    // reported at column 36, the end of the tag. A two-key tag map fails at the comma after its
    // first entry (column 25 in eh-2.18), and a bare integer tag is not accepted as a value at
    // all.
    const Row rows[] = {
        {"eh-1.1", R"({"state": "ready"})", "ready", nullptr},
        {"eh-1.2", R"({"state": "ready", "message": null})", "ready", nullptr},
        {"eh-1.3", R"({"message": "boom", "state": "failed"})", "failed:boom", nullptr},
        {"eh-1.4", R"({"state": {"failed": null}, "message": "boom"})", "failed:boom", nullptr},
        {"eh-1.5", R"({"x": [1], "state": "restarting", "message": null, "y": {}})", "restarting", nullptr},
        {"eh-1.6", R"(["failed", "boom"])", "failed:boom", nullptr},
        {"eh-1.7", R"(["ready", null])", "ready", nullptr},
        {"eh-1.8", R"({"state": "starting"})", "starting", nullptr},
        {"eh-2.1", R"({"state": "failed"})", nullptr, "missing field `message` at line 1 column 19"},
        {"eh-2.2", "{}", nullptr, "missing field `state` at line 1 column 2"},
        {"eh-2.3", R"({"message": "boom"})", nullptr, "missing field `state` at line 1 column 19"},
        {"eh-2.4", R"({"message": "boom", "state": "ready"})", nullptr,
         "invalid type: string \"boom\", expected unit variant EngineHealth::Ready at line 1 column 36"},
        {"eh-2.5", R"({"state": "ready", "message": "boom"})", nullptr,
         "invalid type: string \"boom\", expected unit variant EngineHealth::Ready at line 1 column 36"},
        {"eh-2.6", R"({"state": "Ready"})", nullptr,
         "unknown variant `Ready`, expected one of `starting`, `ready`, `restarting`, `failed` at line 1 "
         "column 17"},
        {"eh-2.7", R"({"state": "ready", "state": "ready"})", nullptr,
         "duplicate field `state` at line 1 column 26"},
        {"eh-2.8", R"({"state": "failed", "message": "a", "message": "b"})", nullptr,
         "duplicate field `message` at line 1 column 45"},
        {"eh-2.9", R"({"message": "a", "message": "b"})", nullptr,
         "duplicate field `message` at line 1 column 26"},
        {"eh-2.10", R"(["ready"])", nullptr,
         "invalid length 1, expected adjacently tagged enum EngineHealth at line 1 column 8"},
        {"eh-2.11", "[]", nullptr,
         "invalid length 0, expected adjacently tagged enum EngineHealth at line 1 column 1"},
        {"eh-2.12", "[1,null]", nullptr,
         "invalid type: integer `1`, expected variant identifier at line 1 column 2"},
        {"eh-2.13", R"(["ready", null, 1])", nullptr, "trailing characters at line 1 column 17"},
        {"eh-2.14", "null", nullptr,
         "invalid type: null, expected adjacently tagged enum EngineHealth at line 1 column 4"},
        {"eh-2.15", R"({"state": 5})", nullptr, "expected value at line 1 column 11"},
        {"eh-2.16", R"({"state": {}})", nullptr, "expected value at line 1 column 12"},
        {"eh-2.17", R"({"state": {"ready": true}})", nullptr,
         "invalid type: boolean `true`, expected unit at line 1 column 24"},
        {"eh-2.18", R"({"state": {"ready": null, "failed": null}})", nullptr,
         "expected value at line 1 column 25"},
        {"eh-2.19", R"({"state": {1: null}})", nullptr, "key must be a string at line 1 column 12"},
        {"eh-2.20", R"(["failed", 5])", nullptr,
         "invalid type: integer `5`, expected a string at line 1 column 12"},
        {"eh-2.21", R"([{"ready": null}, null])", nullptr,
         "invalid type: map, expected variant identifier at line 1 column 1"},
    };
    check_rows<model::EngineHealth>(rows, health_text);
}

// Toast and DictationOffer need no field: {} gives defaults, and an array fills slots from the
// front.
TEST(SavedText, Notices) {
    // A Toast has two positional slots, id then text, so the 2 in toast-2.1 is trailing at column
    // 10.
    const Row rows[] = {
        {"toast-1.1", "{}", "0/", nullptr},
        {"toast-1.2", "[5]", "5/", nullptr},
        {"toast-1.3", R"({"text": "Saved", "id": 3})", "3/Saved", nullptr},
        {"toast-2.1", R"([1, "a", 2])", nullptr, "trailing characters at line 1 column 10"},
    };
    check_rows<model::Toast>(rows, toast_text);
    // DictationOffer's slots are text then point_ask, as offer-1.2 shows.
    auto offer = [](const model::DictationOffer& d) { return d.text + "/" + flag(d.point_ask); };
    const Row offer_rows[] = {
        {"offer-1.1", R"({"point_ask": true})", "/1", nullptr},
        {"offer-1.2", R"(["Set up", false])", "Set up/0", nullptr},
    };
    check_rows<model::DictationOffer>(offer_rows, offer);
    // Leading whitespace is allowed, and a top-level null reads as an empty optional, where a bare
    // UpdateInfo record rejects null.
    auto none = read_text<std::optional<model::Toast>>(" null");
    ASSERT_TRUE(none.ok());
    EXPECT_FALSE(*none);
}

// ---------------------------------------------------------------------------
// Account records and the own key's status

std::string key_status_text(const model::KeyStatus& k) {
    // Same ordinal lookup as health_text; each word table must follow its enum's order.
    std::string out(model::kKeyStatusWords[static_cast<std::size_t>(k.state)]);
    // Only Saved prints provider, ending and model, so fields given with other states never show
    // in the description.
    if (k.state == model::KeyStatus::State::Saved)
        out += ":" + std::string(model::kProviderWords[static_cast<std::size_t>(k.provider)]) + "," +
               k.ending + "," + k.model;
    return out;
}

// Joins the key status, the busy flag and the optional error, which prints "-" when absent.
std::string own_key_text(const model::OwnKeyState& o) {
    return key_status_text(o.status) + "/" + flag(o.busy) + "/" + opt(o.error);
}

// KeyStatus is internally tagged on "state", which may appear anywhere in the object; unknown keys
// and fields that loading does not use are skipped, so own-1.8's provider 5 is ignored. The
// provider may be a string or a one-key map. In array form the tag comes first and error counts
// exclude it: ["saved", "openai", "e"] has 2 of 3.
TEST(SavedText, OwnKey) {
    // own-2.14 shows the object is read for form before the tag is used, so a trailing comma
    // inside a field value is reported first. The missing ending in own-2.4 is reported at the
    // status object's closing brace, column 65.
    const Row rows[] = {
        {"own-1.1", "{}", "loading/0/-", nullptr},
        {"own-1.2", R"([{"state": "missing"}])", "missing/0/-", nullptr},
        {"own-1.3",
         R"({"status": {"state": "saved", "provider": "openai", "ending": "…1234", "model": "m"}})",
         "saved:openai,…1234,m/0/-", nullptr},
        {"own-1.4", R"({"status": {"provider": "anthropic", "state": "saved", "ending": "e", "model": ""}})",
         "saved:anthropic,e,/0/-", nullptr},
        {"own-1.5",
         R"({"status": {"provider": {"openrouter": {}}, "ending": "e", "model": "m", "state": "saved"}})",
         "saved:openrouter,e,m/0/-", nullptr},
        {"own-1.6",
         R"({"status": {"provider": {"openai": null}, "x": [1], "ending": "e", "model": "m", "state": "saved"}})",
         "saved:openai,e,m/0/-", nullptr},
        {"own-1.7", R"({"status": ["saved", "anthropic", "e", "m"], "busy": true, "error": "locked"})",
         "saved:anthropic,e,m/1/locked", nullptr},
        {"own-1.8", R"({"status": {"state": "loading", "provider": 5, "ending": 1}})", "loading/0/-",
         nullptr},
        {"own-1.9", R"({"error": null, "busy": false})", "loading/0/-", nullptr},
        {"own-2.1", R"({"status": "loading"})", nullptr,
         R"(invalid type: string "loading", expected internally tagged enum KeyStatus at line 1 column 20)"},
        {"own-2.2", R"({"status": null})", nullptr,
         "invalid type: null, expected internally tagged enum KeyStatus at line 1 column 15"},
        {"own-2.3", R"({"status": ["loading", 1]})", nullptr,
         "invalid length 1, expected 0 elements in sequence at line 1 column 25"},
        {"own-2.4", R"({"status": {"state": "saved", "provider": "openai", "model": "m"}})", nullptr,
         "missing field `ending` at line 1 column 65"},
        {"own-2.5", R"({"status": {"state": "Loading"}})", nullptr,
         "unknown variant `Loading`, expected one of `loading`, `missing`, `saved`, `unavailable` at line 1 "
         "column 30"},
        {"own-2.6", R"({"status": {"state": {"loading": null}}})", nullptr,
         "invalid type: map, expected variant identifier at line 1 column 21"},
        {"own-2.7", R"({"status": {"provider": 2, "ending": "e", "model": "m", "state": "saved"}})", nullptr,
         "invalid type: integer `2`, expected string or map at line 1 column 73"},
        {"own-2.8", R"({"status": {"x": 1}})", nullptr, "missing field `state` at line 1 column 19"},
        {"own-2.9", R"({"status": []})", nullptr, "missing field `state` at line 1 column 12"},
        {"own-2.10", R"({"status": ["saved", "openai", "e"]})", nullptr,
         "invalid length 2, expected struct variant KeyStatus::Saved with 3 elements at line 1 column 35"},
        {"own-2.11", R"({"status": ["saved", "openai", "e", "m", 1]})", nullptr,
         "invalid length 4, expected 3 elements in sequence at line 1 column 43"},
        {"own-2.12", R"({"status": {"state": "saved", "state": "saved"}})", nullptr,
         "duplicate field `state` at line 1 column 37"},
        {"own-2.13", R"({"status": {"state": "saved", "provider": "x", "ending": "e", "model": "m"}})",
         nullptr,
         "unknown variant `x`, expected one of `openai`, `anthropic`, `openrouter` at line 1 column 75"},
        // A syntax fault inside the kept content comes before the variant is looked at.
        {"own-2.14", R"({"status": {"ending": [1,], "state": "saved"}})", nullptr,
         "trailing comma at line 1 column 26"},
        {"own-2.15", R"({"busy": null})", nullptr,
         "invalid type: null, expected a boolean at line 1 column 13"},
        {"own-2.16", R"([{"state": "missing"}, false, null, 1])", nullptr,
         "trailing characters at line 1 column 37"},
    };
    check_rows<model::OwnKeyState>(rows, own_key_text);
}

TEST(SavedText, Account) {
    // signed_in is an optional Account: its email prints after "in:", and "out" marks it absent.
    auto account = [](const model::AccountState& a) {
        return (a.signed_in ? "in:" + a.signed_in->email : std::string("out")) + "/" + flag(a.pending) + "/" +
               opt(a.error);
    };
    // AccountState has three positional slots: in acct-2.1 the fourth value starts at column 21
    // and is trailing. Keys are exact, so "Pending" and "refreshing" are skipped, and {} for
    // signed_in gives an account with an empty email. For nil, reading stops at column 16, the
    // first letter that cannot continue null.
    const Row rows[] = {
        {"acct-1.1", "{}", "out/0/-", nullptr},
        {"acct-1.2", R"({"signed_in": null})", "out/0/-", nullptr},
        {"acct-1.3", R"({"signed_in": {}})", "in:/0/-", nullptr},
        {"acct-1.4", R"({"signed_in": ["a@b.c"], "Pending": true})", "in:a@b.c/0/-", nullptr},
        {"acct-1.5", R"([{"email": "a@b.c"}, true])", "in:a@b.c/1/-", nullptr},
        {"acct-1.6", R"({"error": null, "refreshing": true})", "out/0/-", nullptr},
        {"acct-2.1", R"([null, false, null, false])", nullptr, "trailing characters at line 1 column 21"},
        {"acct-2.2", R"({"pending": null})", nullptr,
         "invalid type: null, expected a boolean at line 1 column 16"},
        {"acct-2.3", R"({"signed_in": "a@b.c"})", nullptr,
         R"(invalid type: string "a@b.c", expected struct Account at line 1 column 21)"},
        {"acct-2.4", R"({"signed_in": {"email": null}})", nullptr,
         "invalid type: null, expected a string at line 1 column 28"},
        {"acct-2.5", R"({"signed_in": nil})", nullptr, "expected ident at line 1 column 16"},
    };
    check_rows<model::AccountState>(rows, account);
}

// ---------------------------------------------------------------------------
// Link and system records

std::string system_text(const model::SystemState& s) {
    // Builds one slash-separated line: the hooks first, then the scalar fields, then the uninstall
    // state and the logs report.
    std::string out;
    // Each hook prints as kind=word followed by a comma, in the map's iteration order.
    for (const auto& [kind, state] : s.hooks)
        out += kind + "=" + std::string(model::kHookStateWords[static_cast<std::size_t>(state)]) + ",";
    // notifications_allowed and update are optional and print "-" when absent; update shows its
    // version and its newer flag.
    out += "/" + opt(s.hooks_error) + "/" + flag(s.hooks_busy) + "/" +
           (s.notifications_allowed ? flag(*s.notifications_allowed) : "-") + "/" +
           (s.update ? s.update->version + ":" + flag(s.update->newer) : "-") + "/" +
           flag(s.checking_updates) + "/" + s.version + "/" +
           std::string(model::kUninstallWords[static_cast<std::size_t>(s.uninstall.state)]);
    // Each uninstall failure, then a non-empty message, is appended after a colon, so both can
    // follow the state word.
    for (const auto& f : s.uninstall.failures) out += ":" + f;
    if (!s.uninstall.message.empty()) out += ":" + s.uninstall.message;
    out += "/";
    // With no logs report the line ends in "-".
    if (!s.logs) return out + "-";
    // std::visit calls the lambda with whichever alternative the logs variant holds; the if
    // constexpr chain picks that type's branch at compile time.
    return out + std::visit(
                     [](const auto& r) -> std::string {
                         using R = std::decay_t<decltype(r)>;
                         if constexpr (std::is_same_v<R, model::LogsSending>) return "sending";
                         if constexpr (std::is_same_v<R, model::LogsSent>) return "sent:" + r.code;
                         if constexpr (std::is_same_v<R, model::LogsSaved>)
                             return "saved:" + r.path + "," + r.error;
                         if constexpr (std::is_same_v<R, model::LogsFailed>) return "failed:" + r.error;
                         // Any alternative without a branch above prints nothing after the slash.
                         return "";
                     },
                     *s.logs);
}

// Inside the hooks map a repeated key is no error: the later entry wins, so claude ends up off,
// unlike repeated record fields. uninstall and logs are internally tagged and only the chosen
// variant's fields are checked: removing ignores failures 5, while partial rejects a string there.
TEST(SavedText, System) {
    // SystemState reads eleven positional slots: sys-2.9's twelfth value is trailing, and
    // sys-2.10's eleventh must be a string. In array form the logs tag comes first, and "sent"
    // needs exactly one more element.
    const Row rows[] = {
        {"sys-1.1", "{}", "/-/0/-/-/0//idle/-", nullptr},
        {"sys-1.2", R"({"hooks": {"claude": "on", "codex": "needsUpdate"}})",
         "claude=on,codex=needsUpdate,/-/0/-/-/0//idle/-", nullptr},
        {"sys-1.3", R"({"hooks": {"claude": "on", "claude": {"off": null}}})",
         "claude=off,/-/0/-/-/0//idle/-", nullptr},
        {"sys-1.4", R"({"notifications_allowed": null, "update": null, "logs": null})", "/-/0/-/-/0//idle/-",
         nullptr},
        {"sys-1.5", R"({"notifications_allowed": false, "update": ["2.0", true], "version": "1.9"})",
         "/-/0/0/2.0:1/0/1.9/idle/-", nullptr},
        {"sys-1.6", R"({"uninstall": {"failures": ["tray"], "state": "partial"}})",
         "/-/0/-/-/0//partial:tray/-", nullptr},
        {"sys-1.7", R"({"uninstall": ["appFailed", "denied"]})", "/-/0/-/-/0//appFailed:denied/-", nullptr},
        {"sys-1.8", R"({"uninstall": {"state": "removing", "failures": 5}})", "/-/0/-/-/0//removing/-",
         nullptr},
        {"sys-1.9", R"({"logs": {"state": "sent", "code": "K7"}})", "/-/0/-/-/0//idle/sent:K7", nullptr},
        {"sys-1.10", R"({"logs": ["saved", "/tmp/r.zip", "offline"]})",
         "/-/0/-/-/0//idle/saved:/tmp/r.zip,offline", nullptr},
        {"sys-1.11", R"({"logs": ["sending"]})", "/-/0/-/-/0//idle/sending", nullptr},
        {"sys-1.12",
         R"([{}, "boom", true, null, null, true, "1.0", {"state": "idle"}, {"state": "failed", "error": "e"}])",
         "/boom/1/-/-/1/1.0/idle/failed:e", nullptr},
        {"sys-2.1", R"({"hooks": null})", nullptr, "invalid type: null, expected a map at line 1 column 14"},
        {"sys-2.2", R"({"hooks": {"claude": "maybe"}})", nullptr,
         "unknown variant `maybe`, expected one of `off`, `on`, `needsUpdate` at line 1 column 28"},
        {"sys-2.3", R"({"hooks": {"claude": null}})", nullptr, "expected value at line 1 column 22"},
        {"sys-2.4", R"({"uninstall": null})", nullptr,
         "invalid type: null, expected internally tagged enum Uninstall at line 1 column 18"},
        {"sys-2.5", R"({"version": "1", "version": "2"})", nullptr,
         "duplicate field `version` at line 1 column 26"},
        {"sys-2.6", R"({"logs": ["sent"]})", nullptr,
         "invalid length 0, expected struct variant LogsReport::Sent with 1 element at line 1 column 17"},
        {"sys-2.7", R"({"logs": ["sent", "a", "b"]})", nullptr,
         "invalid length 2, expected 1 element in sequence at line 1 column 27"},
        {"sys-2.8", R"({"uninstall": {"state": "partial", "failures": "tray"}})", nullptr,
         R"(invalid type: string "tray", expected a sequence at line 1 column 54)"},
        {"sys-2.9", R"([{}, null, false, null, null, false, "", {"state": "idle"}, null, null, "", 1])",
         nullptr, "trailing characters at line 1 column 77"},
        {"sys-2.10", R"([{}, null, false, null, null, false, "", {"state": "idle"}, null, null, 1])", nullptr,
         "invalid type: integer `1`, expected a string at line 1 column 73"},
    };
    check_rows<model::SystemState>(rows, system_text);
}

// status is a free string: any text is kept, and vesmark_status_label maps it to a label.
TEST(SavedText, Link) {
    // Prints every field and then the label, which is computed from status alone.
    auto link = [](const model::VesmarkLink& l) {
        return l.status + "/" + opt(l.core_version) + "/" + flag(l.paired) + "/" + opt(l.pairing_code) + "/" +
               opt(l.message) + "/" + std::to_string(l.agent_count) + "/" +
               std::string(model::vesmark_status_label(l.status));
    };
    // The label lookup is case-sensitive: "Connected" gets the same "Not installed" label as an
    // empty status. The record has six slots, so the seventh value in link-2.1, at column 35, is
    // trailing.
    const Row rows[] = {
        {"link-1.1", "{}", "/-/0/-/-/0/Not installed", nullptr},
        {"link-1.2", R"({"status": "pairing", "pairingCode": "123456"})", "pairing/-/0/123456/-/0/Pairing",
         nullptr},
        {"link-1.3", R"(["connected", "3.1", true])", "connected/3.1/1/-/-/0/Connected", nullptr},
        {"link-1.4", R"({"status": "Connected"})", "Connected/-/0/-/-/0/Not installed", nullptr},
        {"link-1.5", R"({"status": "readOnly"})", "readOnly/-/0/-/-/0/Read-only", nullptr},
        {"link-1.6", R"({"status": "error"})", "error/-/0/-/-/0/Problem", nullptr},
        {"link-1.7", R"({"status": "notRunning"})", "notRunning/-/0/-/-/0/Not running", nullptr},
        {"link-2.1", R"(["a", null, false, null, null, 0, 1])", nullptr,
         "trailing characters at line 1 column 35"},
    };
    check_rows<model::VesmarkLink>(rows, link);
}

// ---------------------------------------------------------------------------
// Preferences and capabilities

TEST(SavedText, Prefs) {
    // Prefs rows compare against model_test::dump of an expected record instead of a hand-written
    // string.
    auto prefs = [](const model::Prefs& p) { return model_test::dump(p); };
    // Starts from default_prefs so that only edge differs, matching ["left"], which fills just the
    // first slot.
    model::Prefs left = model::Prefs::default_prefs();
    left.edge = model::Edge::Left;
    // Each assignment below matches one of the 24 positional values in all24, in the same order.
    model::Prefs all;
    all.edge = model::Edge::Left;
    all.pill_top = 0.5f;
    all.open_in_terminal = true;
    all.task_agent = "codex";
    all.screenshot_new_sessions = true;
    all.bus_for_sessions = false;
    all.computer_use = false;
    all.show_me = false;
    all.ask_first = true;
    all.toolkit_in_sessions = true;
    all.notifications = false;
    all.notify_finished = false;
    // A list keeps repeated entries, matching ["aider", "aider"] in the text.
    all.muted = {"aider", "aider"};
    all.open_at_login = true;
    all.message_hotkey = "x";
    all.point_ask_hotkey = "y";
    all.automatic_updates = false;
    all.welcomed = true;
    // The u64 maximum, matching the nineteenth value of all24.
    all.welcome_step = 18446744073709551615u;
    // Only "b" is expected because the text repeats "codex" in this map and the later value wins.
    all.model_by_kind = {{"codex", "b"}};
    all.task_folder_by_app = {{"a", "/f"}};
    all.recent_folders = {"/f"};
    all.recent_kinds = {"codex"};
    all.bundle = "b";
    // 24 values with no closing bracket, so rows can end it with "]" or add a 25th value that must
    // fail as trailing.
    const std::string all24 =
        R"(["left", 0.5, true, "codex", true, false, false, false, true, true, false, false, ["aider", "aider"], true,)"
        R"( "x", "y", false, true, 18446744073709551615, {"codex": "a", "codex": "b"}, {"a": "/f"}, ["/f"], ["codex"], "b")";
    // Built before the rows, which keep c_str() pointers into these strings; the strings must
    // outlive rows.
    const std::string d = prefs(model::Prefs::default_prefs());
    const std::string l = prefs(left);
    const std::string a = prefs(all);
    // Keys are exact ("Edge" is skipped), edge also accepts {"left": null}, and null for bundle
    // reads as the default; null for edge, a wrong-case variant and non-null unit content all
    // fail.
    const Row rows[] = {
        {"prefs-1.1", "{}", d.c_str(), nullptr},
        {"prefs-1.2", "[]", d.c_str(), nullptr},
        {"prefs-1.3", R"(["left"])", l.c_str(), nullptr},
        {"prefs-1.4", R"({"Edge": "left"})", d.c_str(), nullptr},
        {"prefs-1.5", R"({"edge": {"left": null}})", l.c_str(), nullptr},
        {"prefs-1.6", all24 + "]", a.c_str(), nullptr},
        {"prefs-1.7", R"({"bundle": null})", d.c_str(), nullptr},
        {"prefs-2.1", all24 + ", null]", nullptr, "trailing characters at line 1 column 221"},
        {"prefs-2.2", R"({"edge": "left", "edge": "left"})", nullptr,
         "duplicate field `edge` at line 1 column 23"},
        {"prefs-2.3", R"({"edge": null})", nullptr, "expected value at line 1 column 10"},
        {"prefs-2.4", R"({"edge": "Left"})", nullptr,
         "unknown variant `Left`, expected `left` or `right` at line 1 column 15"},
        {"prefs-2.5", R"({"edge": {"left": true}})", nullptr,
         "invalid type: boolean `true`, expected unit at line 1 column 22"},
        {"prefs-2.6", R"({"welcome_step": -1})", nullptr,
         "invalid value: integer `-1`, expected u64 at line 1 column 19"},
        {"prefs-2.7", R"({"welcome_step": 2.0})", nullptr,
         "invalid type: floating point `2.0`, expected u64 at line 1 column 20"},
        {"prefs-2.8", R"({"muted": "aider"})", nullptr,
         R"(invalid type: string "aider", expected a sequence at line 1 column 17)"},
        {"prefs-2.9", R"({"welcomed": 1})", nullptr,
         "invalid type: integer `1`, expected a boolean at line 1 column 14"},
        {"prefs-2.10", R"({"model_by_kind": {"codex": 1}})", nullptr,
         "invalid type: integer `1`, expected a string at line 1 column 29"},
    };
    check_rows<model::Prefs>(rows, prefs);
}

TEST(SavedText, Caps) {
    // Prints the platform word and then twelve flags in a fixed order, so each position in the
    // flag string maps to one field.
    auto caps = [](const model::Caps& c) {
        return std::string(model::kPlatformWords[static_cast<std::size_t>(c.platform)]) + "/" +
               flag(c.edge_pill) + flag(c.backdrop_blur) + flag(c.dense_glass) + flag(c.hover_halo) +
               flag(c.window_hit_test) + flag(c.foreground_app) + flag(c.document_context) +
               flag(c.url_context) + flag(c.selected_text) + flag(c.dictation) + flag(c.global_hotkeys) +
               flag(c.tray);
    };
    // Caps has thirteen slots, the platform and twelve flags: caps-1.4 fills them all and
    // caps-2.2's fourteenth value is trailing. The default platform is linux, and a bare string is
    // not a record.
    const Row rows[] = {
        {"caps-1.1", "{}", "linux/000000000000", nullptr},
        {"caps-1.2", "[]", "linux/000000000000", nullptr},
        {"caps-1.3", R"({"platform": "windows", "tray": true})", "windows/000000000001", nullptr},
        {"caps-1.4", R"(["windows", true, true, true, true, true, true, true, true, true, true, true, true])",
         "windows/111111111111", nullptr},
        {"caps-1.5", R"({"Tray": true})", "linux/000000000000", nullptr},
        {"caps-2.1", R"({"platform": "macos"})", nullptr,
         "unknown variant `macos`, expected `linux` or `windows` at line 1 column 20"},
        {"caps-2.2",
         R"(["linux", false, false, false, false, false, false, false, false, false, false, false, false, false])",
         nullptr, "trailing characters at line 1 column 95"},
        {"caps-2.3", R"("linux")", nullptr,
         R"(invalid type: string "linux", expected struct Caps at line 1 column 7)"},
    };
    check_rows<model::Caps>(rows, caps);
}

// ---------------------------------------------------------------------------
// Agent location and status records, agents, chat

TEST(SavedText, AgentLocation) {
    // Prints app, pid and bundle_path separated by slashes.
    auto host = [](const model::HostApp& h) {
        return h.app + "/" + std::to_string(h.pid) + "/" + h.bundle_path;
    };
    // HostApp has three slots, app first: in host-2.2 the fourth value, at column 15, is trailing.
    // "BundlePath" is not the key, so bundle_path stays empty while pid takes -5.
    const Row host_rows[] = {
        {"host-1.1", "{}", "/0/", nullptr},
        {"host-1.2", R"(["Term"])", "Term/0/", nullptr},
        {"host-1.3", R"({"pid": -5, "BundlePath": "x"})", "/-5/", nullptr},
        {"host-2.1", R"({"pid": null})", nullptr, "invalid type: null, expected i64 at line 1 column 12"},
        {"host-2.2", R"(["a", 1, "b", 2])", nullptr, "trailing characters at line 1 column 15"},
    };
    check_rows<model::HostApp>(host_rows, host);
    // This pid is optional, unlike HostApp's: null reads as absent and a negative value is kept.
    auto context = [](const model::AppContext& c) {
        return c.name + "/" + (c.pid ? std::to_string(*c.pid) : "-") + "/" + opt(c.window);
    };
    const Row context_rows[] = {
        {"ctx-1.1", R"({"pid": null})", "/-/-", nullptr},
        {"ctx-1.2", R"({"name": "Files", "pid": -7, "window": "Home"})", "Files/-7/Home", nullptr},
        {"ctx-2.1", R"({"is_terminal": "yes"})", nullptr,
         R"(invalid type: string "yes", expected a boolean at line 1 column 21)"},
    };
    check_rows<model::AppContext>(context_rows, context);
    // via is a plain string, so an unknown transport such as "carrier-pigeon" reads fine; socket,
    // target and paneId do not appear in this description.
    auto route = [](const model::Route& r) { return r.via + "/" + opt(r.session); };
    const Row route_rows[] = {
        {"route-1.1", R"({"via": "tmux", "socket": "/s", "target": "w:1", "paneId": "%1"})", "tmux/-",
         nullptr},
        {"route-1.2", R"({"via": "pty", "session": "s1"})", "pty/s1", nullptr},
        {"route-1.3", R"({"via": "carrier-pigeon"})", "carrier-pigeon/-", nullptr},
        {"route-2.1", R"({"via": null})", nullptr,
         "invalid type: null, expected a string at line 1 column 12"},
    };
    check_rows<model::Route>(route_rows, route);
    // Compared through dump against a default record and one whose status is Ready.
    auto harness = [](const model::HarnessStatus& h) { return model_test::dump(h); };
    model::HarnessStatus ready;
    ready.status = model::HarnessState::Ready;
    const std::string hd = harness(model::HarnessStatus{});
    const std::string hr = harness(ready);
    // The status enum accepts a one-key map with null content but neither a bare null nor an
    // unknown name.
    const Row harness_rows[] = {
        {"harness-1.1", "[]", hd.c_str(), nullptr},
        {"harness-1.2", R"({"status": {"ready": null}})", hr.c_str(), nullptr},
        {"harness-2.1", R"({"status": null})", nullptr, "expected value at line 1 column 12"},
        {"harness-2.2", R"({"status": "done"})", nullptr,
         "unknown variant `done`, expected one of `missing`, `installing`, `ready`, `failed` at line 1 "
         "column 17"},
    };
    check_rows<model::HarnessStatus>(harness_rows, harness);
}

// An unknown or wrong-case state name ("Working", "sleeping") leaves the record at its defaults,
// yet a null state still fails. Wrong-case keys such as ID and Pid are skipped, and so is
// startTime's object value.
TEST(SavedText, Agent) {
    auto agent = [](const model::Agent& a) { return model_test::dump(a); };
    // Matches {"waiting": null}, the map form of the state.
    model::Agent waiting;
    waiting.state = model::AgentState::Waiting;
    // Matches ["a1", "codex", "h"]: the first three slots are id, kind and handle.
    model::Agent three;
    three.id = "a1";
    three.kind = "codex";
    three.handle = "h";
    // An empty object for route gives an engaged Route with its defaults, which differs from the
    // absent route of the default record.
    model::Agent routed;
    routed.route = model::Route{};
    const std::string d = agent(model::Agent{});
    const std::string w = agent(waiting);
    const std::string t = agent(three);
    const std::string r = agent(routed);
    const Row rows[] = {
        {"agent-1.1", "{}", d.c_str(), nullptr},
        {"agent-1.2", "[]", d.c_str(), nullptr},
        {"agent-1.3", R"({"state": "Working"})", d.c_str(), nullptr},
        {"agent-1.4", R"({"state": "sleeping", "startTime": {"a": [1]}})", d.c_str(), nullptr},
        {"agent-1.5", R"({"state": {"waiting": null}})", w.c_str(), nullptr},
        {"agent-1.6", R"(["a1", "codex", "h"])", t.c_str(), nullptr},
        {"agent-1.7", R"({"route": {}, "host": null, "tty": null})", r.c_str(), nullptr},
        {"agent-1.8", R"({"ID": "x", "Pid": 4})", d.c_str(), nullptr},
        {"agent-2.1", R"({"state": null})", nullptr, "expected value at line 1 column 11"},
        {"agent-2.2", R"({"tty": null, "tty": "a"})", nullptr, "duplicate field `tty` at line 1 column 19"},
        {"agent-2.3", R"({"pid": 5.0})", nullptr,
         "invalid type: floating point `5.0`, expected i64 at line 1 column 11"},
        {"agent-2.4", R"({"canReply": null})", nullptr,
         "invalid type: null, expected a boolean at line 1 column 17"},
        {"agent-2.5", "[\n  1]", nullptr, "invalid type: integer `1`, expected a string at line 2 column 3"},
        {"agent-2.6", R"({"choices": {"questions": [{"multiSelect": null}]}})", nullptr,
         "invalid type: null, expected a boolean at line 1 column 47"},
    };
    check_rows<model::Agent>(rows, agent);
    // 26 elements fill every field; a 27th is one too many.
    std::string full =
        R"(["a", "k", "h", 7, "t", "/w", "p", "T", "s", "idle", 1.5, "m", "q", "plan", "d", "p1",)"
        R"( {"questions": []}, "b", "exact", "src", true, ["App", 3], [null, "w:1", "%1"], true,)"
        R"( ["pty", "s1"], "hook")";
    auto every = read_text<model::Agent>(full + "]");
    ASSERT_TRUE(every.ok()) << every.error().message;
    // The last of the twenty-six slots is state_source.
    EXPECT_EQ(every->state_source, "hook");
    // ["pty", "s1"] fills route's via and session.
    EXPECT_EQ(every->route->session, "s1");
    // [null, "w:1", "%1"] puts "w:1" in tmux's second slot, target.
    EXPECT_EQ(every->tmux->target, "w:1");
    // A twenty-seventh value is reported as trailing at column 196.
    auto extra = read_text<model::Agent>(full + ", 1]");
    ASSERT_FALSE(extra.ok());
    EXPECT_EQ(extra.error().message, "trailing characters at line 1 column 196");
}

TEST(SavedText, Chat) {
    // The role word comes from model::word, and at prints "-" when absent.
    auto message = [](const model::ChatMessage& m) {
        return std::string(model::word(m.role)) + "/" + m.text + "/" + opt(m.at);
    };
    // Role defaults to agent. A two-key role map fails at the comma after its first entry (column
    // 23), and an empty map fails at its closing brace, where a key was expected.
    const Row rows[] = {
        {"msg-1.1", R"({"text": "hi"})", "agent/hi/-", nullptr},
        {"msg-1.2", "[]", "agent//-", nullptr},
        {"msg-1.3", R"(["user", "go", "10:00"])", "user/go/10:00", nullptr},
        {"msg-2.1", R"({"role": "user", "at": 5})", nullptr,
         "invalid type: integer `5`, expected a string at line 1 column 24"},
        {"msg-2.2", R"({"role": "robot"})", nullptr,
         "unknown variant `robot`, expected one of `user`, `agent`, `tool` at line 1 column 16"},
        {"msg-2.3", R"({"role": {"user": null, "agent": null}})", nullptr,
         "expected value at line 1 column 23"},
        {"msg-2.4", R"({"role": {}})", nullptr, "expected value at line 1 column 11"},
    };
    check_rows<model::ChatMessage>(rows, message);
    // The first message, {}, takes defaults; the bad role in the second is reported with its
    // position in the whole text, column 50, and fails the entire Chat.
    auto chat = read_text<model::Chat>(R"({"agentId": "a", "messages": [{}, {"role": "robot"}]})");
    ASSERT_FALSE(chat.ok());
    EXPECT_EQ(chat.error().message,
              "unknown variant `robot`, expected one of `user`, `agent`, `tool` at line 1 column 50");
}

// ---------------------------------------------------------------------------
// Unit enums and the other tagged enums

TEST(SavedText, UnitEnums) {
    // Unit enums have no describe function, so these rows compare the enum's numeric value
    // instead.
    struct EnumRow {
        const char* name;
        const char* text;
        int want;  // the value's number, or -1 when it fails
        const char* error;
    };
    // The numbers match the order of the variant list in view-2.1's error: inbox 0, agents 1,
    // newSession 2, through showMe 6. A plain string or a one-key map with null reads; a number or
    // an array does not start a value here.
    const EnumRow views[] = {
        {"view-1.1", R"("newSession")", 2, nullptr},
        {"view-1.2", R"({"showMe": null})", 6, nullptr},
        {"view-2.1", R"("new_session")", -1,
         "unknown variant `new_session`, expected one of `inbox`, `agents`, `newSession`, `vesmark`, "
         "`assistant`, "
         "`routines`, `showMe` at line 1 column 13"},
        {"view-2.2", "1", -1, "expected value at line 1 column 1"},
        {"view-2.3", "[\"inbox\"]", -1, "expected value at line 1 column 1"},
    };
    // The same success-or-exact-failure check as check_rows, done by hand because the value is
    // compared as an int.
    for (const auto& row : views) {
        SCOPED_TRACE(row.name);
        auto v = read_text<model::View>(row.text);
        if (row.want >= 0) {
            ASSERT_TRUE(v.ok()) << v.error().message;
            EXPECT_EQ(static_cast<int>(*v), row.want);
        } else {
            ASSERT_FALSE(v.ok());
            EXPECT_EQ(v.error().message, row.error);
        }
    }
    // A top-level null reads as an empty optional View.
    auto panel = read_text<std::optional<model::View>>("null");
    ASSERT_TRUE(panel.ok());
    EXPECT_FALSE(*panel);
    // The name is unescaped before it is matched, so an escaped letter inside "card" still gives
    // 2; a map form with non-null content fails as not a unit.
    const EnumRow phases[] = {
        {"phase-1.1", R"("\u0063ard")", 2, nullptr},
        {"phase-1.2", R"({"selecting": null})", 1, nullptr},
        {"phase-2.1", "null", -1, "expected value at line 1 column 1"},
        {"phase-2.2", R"({"card": 1})", -1, "invalid type: integer `1`, expected unit at line 1 column 10"},
    };
    // Same loop as for views, over PointAskPhase.
    for (const auto& row : phases) {
        SCOPED_TRACE(row.name);
        auto v = read_text<model::PointAskPhase>(row.text);
        if (row.want >= 0) {
            ASSERT_TRUE(v.ok()) << v.error().message;
            EXPECT_EQ(static_cast<int>(*v), row.want);
        } else {
            ASSERT_FALSE(v.ok());
            EXPECT_EQ(v.error().message, row.error);
        }
    }
}

TEST(SavedText, CaptureAndAnswer) {
    // Prints the state word, the path and the message, separated by slashes.
    auto capture = [](const model::Capture& c) {
        return std::string(model::kCaptureWords[static_cast<std::size_t>(c.state)]) + "/" + c.path + "/" +
               c.message;
    };
    // Capture is internally tagged on state, and only the chosen variant's fields are checked:
    // permissionNeeded ignores path 1 while ready rejects path 5. In array form ["failed",
    // "denied"] the second element becomes the message.
    const Row rows[] = {
        {"cap-1.1", R"({"state": "ready", "path": "/a.png"})", "ready//a.png/", nullptr},
        {"cap-1.2", R"(["failed", "denied"])", "failed//denied", nullptr},
        {"cap-1.3", R"({"state": "permissionNeeded", "path": 1})", "permissionNeeded//", nullptr},
        {"cap-2.1", R"({"state": "permission_needed"})", nullptr,
         "unknown variant `permission_needed`, expected one of `none`, `capturing`, `ready`, `failed`, "
         "`permissionNeeded` at line 1 column 29"},
        {"cap-2.2", R"({"state": "ready", "path": 5})", nullptr,
         "invalid type: integer `5`, expected path string at line 1 column 29"},
        {"cap-2.3", "null", nullptr,
         "invalid type: null, expected internally tagged enum Capture at line 1 column 4"},
    };
    check_rows<model::Capture>(rows, capture);
    // Prints kind's number, then each picks list in brackets with a space after every index.
    auto answer = [](const model::AgentAnswer& a) {
        std::string out = std::to_string(static_cast<int>(a.kind)) + ":";
        for (const auto& q : a.picks) {
            out += "[";
            for (auto n : q) out += std::to_string(n) + " ";
            out += "]";
        }
        return out;
    };
    // kind picks is 3 and no is 2. picks are lists of u64, so -1 and 1.0 fail, and the picks
    // variant requires its picks field. A missing tag is reported at the closing brace, column 16
    // in ans-2.4.
    const Row answers[] = {
        {"ans-1.1", R"({"kind": "picks", "picks": [[0], [1, 2]]})", "3:[0 ][1 2 ]", nullptr},
        {"ans-1.2", R"(["no"])", "2:", nullptr},
        {"ans-2.1", R"({"kind": "picks", "picks": [[-1]]})", nullptr,
         "invalid value: integer `-1`, expected u64 at line 1 column 34"},
        {"ans-2.2", R"({"kind": "picks", "picks": [[1.0]]})", nullptr,
         "invalid type: floating point `1.0`, expected u64 at line 1 column 35"},
        {"ans-2.3", R"({"kind": "picks"})", nullptr, "missing field `picks` at line 1 column 17"},
        {"ans-2.4", R"({"state": "yes"})", nullptr, "missing field `kind` at line 1 column 16"},
    };
    check_rows<model::AgentAnswer>(answers, answer);
}

// ---------------------------------------------------------------------------
// The settings file shares the text rules

TEST(SavedText, Settings) {
    // Settings is described by terminal and the bus flag only.
    auto settings = [](const model::Settings& s) { return s.terminal + "/" + flag(s.bus); };
    const Row rows[] = {
        {"settings-1.1", R"({"terminal": "kitty", "future_key": {"a": [1, 2]}})", "kitty/0", nullptr},
        {"settings-2.1", R"({"bus": true, "bus": false})", nullptr,
         "duplicate field `bus` at line 1 column 19"},
        {"settings-2.2", "{\n  \"terminal\": 5\n}", nullptr,
         "invalid type: integer `5`, expected a string at line 2 column 15"},
        {"settings-2.3", R"({"terminal": "a"} {})", nullptr, "trailing characters at line 1 column 19"},
    };
    check_rows<model::Settings>(rows, settings);
}

}  // namespace
