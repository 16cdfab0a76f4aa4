// The order of Codex's model list by each entry's "priority".
#include "models/sort_by_priority.h"

#include <gtest/gtest.h>

#include "common/json/reader.h"

namespace {

// Parses a JSON array into its items. A parse failure is flagged by EXPECT and gives an empty
// list, so the test goes on.
std::vector<pv::json::Value> entries(std::string_view text) {
    auto v = pv::json::parse(text);
    EXPECT_TRUE(v.ok());
    return v.ok() ? v->items() : std::vector<pv::json::Value>{};
}

std::string ids(const std::vector<pv::json::Value>& list) {
    // Each id is followed by a space, which is why the expected strings end in one.
    std::string out;
    for (const auto& e : list) out += e.find("id")->as_string() + " ";
    return out;
}

struct KeyRow {
    const char* name;
    const char* entry;
    std::int64_t want;
};

// priority_key returns the priority when it is a JSON integer in the signed 64-bit range, and
// INT64_MAX otherwise. Numbers above the range, any number written with a fraction, text, null, a
// missing key and a non-object all sort last.
TEST(SortByPriority, KeyOfOneEntry) {
    constexpr std::int64_t kMax = INT64_MAX;
    static const KeyRow kRows[] = {
        {"key-1 small", R"({"priority":2})", 2},
        {"key-2 negative", R"({"priority":-1})", -1},
        {"key-3 largest", R"({"priority":9223372036854775807})", kMax},
        {"key-4 above the largest", R"({"priority":9223372036854775808})", kMax},
        {"key-5 smallest", R"({"priority":-9223372036854775808})", INT64_MIN},
        {"key-6 fraction", R"({"priority":1.5})", kMax},
        {"key-7 whole but written with a fraction", R"({"priority":2.0})", kMax},
        {"key-8 text", R"({"priority":"1"})", kMax},
        {"key-9 null", R"({"priority":null})", kMax},
        {"key-10 missing", R"({"id":"x"})", kMax},
        {"key-11 not an object", R"([1])", kMax},
    };
    for (const auto& row : kRows) {
        SCOPED_TRACE(row.name);
        auto v = pv::json::parse(row.entry);
        ASSERT_TRUE(v.ok());
        EXPECT_EQ(models::priority_key(*v), row.want);
    }
}

TEST(SortByPriority, AscendingAndStable) {
    auto list = entries(
        R"([{"id":"none-1"},{"id":"ten","priority":10},{"id":"frac","priority":1.5},{"id":"two","priority":2},)"
        R"({"id":"none-2"},{"id":"minus","priority":-1},{"id":"two-b","priority":2}])");
    models::sort_by_priority(list);
    // Keys sort ascending, and equal keys keep input order: two stays before two-b, and none-1,
    // frac and none-2 stay as given at INT64_MAX.
    EXPECT_EQ(ids(list), "minus two two-b ten none-1 frac none-2 ");
    std::vector<pv::json::Value> empty;
    // An empty list is left empty.
    models::sort_by_priority(empty);
    EXPECT_TRUE(empty.empty());
}

}  // namespace
