// Field tables: where an error points (positions) and which of several bad
// values is reported (sorted_keys).
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "common/json/fields.h"
#include "common/json/reader.h"

namespace {

using pv::json::Need;
using pv::json::ReadOptions;
using pv::json::Table;
using pv::json::Value;

enum class Colour { Red, Green };
constexpr std::array<std::string_view, 2> kColourWords = {"red", "green"};

}  // namespace

template <>
struct pv::json::WordTable<Colour> {
    static constexpr const auto& words = kColourWords;
};

namespace {

struct Pair {
    std::string b;
    std::uint32_t a = 0;
    static const Table<Pair>& json_table() {
        static const Table<Pair> t{
            "struct Pair", {pv::json::field<&Pair::b>("b"), pv::json::field<&Pair::a>("a", Need::defaulted)}};
        return t;
    }
};

struct Holder {
    std::vector<Pair> pairs;
    std::optional<Colour> colour;
    static const Table<Holder>& json_table() {
        static const Table<Holder> t{"struct Holder",
                                     {pv::json::field<&Holder::pairs>("pairs", Need::defaulted),
                                      pv::json::field<&Holder::colour>("colour", Need::optional)}};
        return t;
    }
};

constexpr ReadOptions kPlaced{.duplicates = pv::json::Duplicates::reject,
                              .lenient_arrays = true,
                              .enum_single_key_maps = true,
                              .echo_strings = true,
                              .positions = true,
                              .sorted_keys = false};

struct Row {
    const char* name;
    const char* json;
    const char* error;
};

// Each error ends with the place where the value at fault begins.
TEST(FieldPositions, ErrorsEndWithThePlaceOfTheFault) {
    static const Row rows[] = {
        {"pos-1.1", R"({"pairs": [{"b": 5}]})",
         "invalid type: integer `5`, expected a string at line 1 column 18"},
        {"pos-1.2", "{\"pairs\": [\n  {\"b\": \"x\", \"a\": -1}]}",
         "invalid value: integer `-1`, expected u32 at line 2 column 19"},
        {"pos-1.3", R"({"pairs": [{"a": 1}]})", "missing field `b` at line 1 column 12"},
        {"pos-1.4", R"({"pairs": [], "pairs": []})", "duplicate field `pairs` at line 1 column 15"},
        {"pos-1.5", R"({"pairs": [["x", 1, 2]]})",
         "invalid length 3, expected fewer elements in array at line 1 column 12"},
        {"pos-1.6", R"({"colour": "blue"})",
         "unknown variant `blue`, expected `red` or `green` at line 1 column 12"},
        {"pos-1.7", R"({"colour": {"blue": null}})",
         "unknown variant `blue`, expected `red` or `green` at line 1 column 13"},
        {"pos-1.8", R"({"colour": {"red": 1}})",
         "invalid type: integer `1`, expected unit at line 1 column 20"},
        {"pos-1.9", R"({"colour": {}})",
         "invalid value: map, expected map with a single key at line 1 column 12"},
        {"pos-1.10", R"(7)", "invalid type: integer `7`, expected struct Holder at line 1 column 1"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto v = pv::json::parse(row.json);
        ASSERT_TRUE(v.ok()) << v.error().message;
        auto h = pv::json::read<Holder>(*v, kPlaced);
        ASSERT_FALSE(h.ok());
        EXPECT_EQ(h.error().message, row.error);
    }
}

// Values built in code have no place; the engine's rules never add one.
TEST(FieldPositions, NoPlaceWithoutPositionsOrText) {
    auto built = Value::object({{"pairs", Value::u64(1), {}}});
    auto h = pv::json::read<Holder>(built, kPlaced);
    ASSERT_FALSE(h.ok());
    EXPECT_EQ(h.error().message, "invalid type: integer `1`, expected a sequence");

    auto parsed = pv::json::parse(R"({"pairs": 1})");
    ASSERT_TRUE(parsed.ok());
    auto e = pv::json::read<Holder>(*parsed);
    ASSERT_FALSE(e.ok());
    EXPECT_EQ(e.error().message, "invalid type: integer `1`, expected a sequence");
}

// With sorted_keys the error of the key that sorts first wins, whatever the
// text order; without it the first bad value in text order wins.
TEST(FieldSortedKeys, ReportsTheFirstKeyInByteOrder) {
    auto v = pv::json::parse(R"({"b": 1, "a": -1})");
    ASSERT_TRUE(v.ok());
    ReadOptions sorted{};
    sorted.sorted_keys = true;
    auto s = pv::json::read<Pair>(*v, sorted);
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.error().message, "invalid value: integer `-1`, expected u32");
    auto t = pv::json::read<Pair>(*v);
    ASSERT_FALSE(t.ok());
    EXPECT_EQ(t.error().message, "invalid type: integer `1`, expected a string");
}

// Under last_wins the last occurrence of a key counts, also in objects longer
// than the walk's lookup cache, and an earlier bad value is never read.
TEST(FieldLastWins, TheLastOccurrenceCounts) {
    ReadOptions last{};
    last.duplicates = pv::json::Duplicates::last_wins;
    struct Row {
        const char* name;
        int filler;  // unknown keys before the known ones
        const char* tail;
        const char* want;  // "b/a", or the error
    };
    static const Row rows[] = {
        {"last-1.1", 0, R"("b": 1, "b": "x", "a": 2)", "x/2"},
        {"last-1.2", 70, R"("b": "y", "a": 1, "b": "z")", "z/1"},
        {"last-1.3", 63, R"("b": "y", "a": 1, "a": 4, "b": "z")", "z/4"},
        {"last-1.4", 70, R"("b": "y", "b": 5)", "invalid type: integer `5`, expected a string"},
        {"last-1.5", 70, R"("a": 3)", "missing field `b`"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::string text = "{";
        for (int i = 0; i < row.filler; ++i)
            text += "\"k" + std::to_string(i) + "\": " + std::to_string(i) + ", ";
        text += row.tail;
        text += "}";
        auto v = pv::json::parse(text);
        ASSERT_TRUE(v.ok()) << v.error().message;
        auto p = pv::json::read<Pair>(*v, last);
        EXPECT_EQ(p.ok() ? p->b + "/" + std::to_string(p->a) : p.error().message, row.want);
    }
}

// Maps of strings: every value must read; a name given twice keeps its later
// value under either duplicate rule.
TEST(FieldMaps, ObjectOfValues) {
    ReadOptions strict{};
    ReadOptions last{};
    last.duplicates = pv::json::Duplicates::last_wins;
    struct Row {
        const char* name;
        const char* json;
        const char* want;  // "k=v;..." in key order, or the error
    };
    static const Row rows[] = {
        {"map-1.1", "{}", ""},
        {"map-1.2", R"({"b": "2", "a": "1"})", "a=1;b=2;"},
        {"map-1.3", R"({"a": "1", "a": "3"})", "a=3;"},
        {"map-2.1", R"({"a": 5})", "invalid type: integer `5`, expected a string"},
        {"map-2.2", R"({"a": null})", "invalid type: null, expected a string"},
        {"map-2.3", R"(["a"])", "invalid type: sequence, expected a map"},
        {"map-2.4", "null", "invalid type: null, expected a map"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto v = pv::json::parse(row.json);
        ASSERT_TRUE(v.ok()) << v.error().message;
        for (const auto* o : {&strict, &last}) {
            std::map<std::string, std::string> m{{"old", "x"}};
            auto st = pv::json::read_value(*v, m, *o);
            std::string got;
            if (st.ok()) {
                for (const auto& [k, val] : m) got += k + "=" + val + ";";
            } else {
                got = st.error().message;
                EXPECT_EQ(m.size(), 1u);  // a failed read leaves the map as it was
            }
            EXPECT_EQ(got, row.want);
        }
    }
}

}  // namespace
