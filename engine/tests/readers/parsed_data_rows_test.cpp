// opencode part rows: the JSON text in each row's "data" column.
#include "readers/parsed_data_rows.h"

#include <gtest/gtest.h>

#include "common/json/reader.h"
#include "common/json/writer.h"

namespace {

// Builds a row with an "id" string and the given value under "data", so each case changes only the
// data column.
pv::json::Value row_with_data(pv::json::Value data) {
    return pv::json::Value::object(
        {{"id", pv::json::Value::string("p1"), {}}, {"data", std::move(data), {}}});
}
// Shorthand for a JSON string value: the data column holds JSON as text, so most cases pass raw
// JSON source through this.
pv::json::Value text(std::string s) { return pv::json::Value::string(std::move(s)); }

struct RowCase {
    const char* name;
    pv::json::Value row;
    const char* want;  // the value as compact JSON, or "" for none
};

TEST(ParsedDataRows, Rows) {
    // 128 opening brackets then 128 closing ones; with the 127-level string below this sets the
    // limit: 127 levels parse and 128 yield no row.
    const std::string deep = std::string(128, '[') + std::string(128, ']');
    const std::string deep_ok = std::string(127, '[') + std::string(127, ']');
    const RowCase cases[] = {
        {"rows-1 object", row_with_data(text(R"({"type":"text","text":"hi"})")),
         R"({"text":"hi","type":"text"})"},
        {"rows-2 array with white space around", row_with_data(text(" \t\r\n[1, 2] \n")), "[1,2]"},
        {"rows-3 a bare string", row_with_data(text(R"("x")")), R"("x")"},
        {"rows-4 letter after the object", row_with_data(text(R"({"a":1} x)")), ""},
        {"rows-5 a lone brace", row_with_data(text("{")), ""},
        {"rows-6 data is a number", row_with_data(pv::json::Value::u64(5)), ""},
        {"rows-7 data is null", row_with_data(pv::json::Value()), ""},
        {"rows-8 no data", pv::json::Value::object({{"id", text("p"), {}}}), ""},
        {"rows-9 not an object", pv::json::Value::array({text("{}")}), ""},
        {"rows-10 nested 128 deep", row_with_data(text(deep)), ""},
        {"rows-11 nested 127 deep", row_with_data(text(deep_ok)), "ok"},
        {"rows-12 empty text", row_with_data(text("")), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto got = readers::parsed_data_rows({c.row});
        // An empty want means the row must be dropped, so the result is empty rather than holding
        // a null value.
        if (std::string(c.want).empty()) {
            EXPECT_TRUE(got.empty());
        } else {
            ASSERT_EQ(got.size(), 1u);
            // "ok" only requires that one value was parsed; the deep array's text is not compared.
            if (std::string(c.want) != "ok") {
                // Keys are sorted before compacting, so rows-1 expects "text" before "type"
                // whatever the input order.
                EXPECT_EQ(pv::json::compact(pv::json::to_sorted(got[0])), c.want);
            }
        }
    }
}

TEST(ParsedDataRows, KeepsRowOrderAndSkipsTheRest) {
    // The second row (a lone brace) fails to parse; the others give 1, [3] and true.
    std::vector<pv::json::Value> rows = {row_with_data(text("1")), row_with_data(text("{")),
                                         row_with_data(text("[3]")), row_with_data(text("true"))};
    auto got = readers::parsed_data_rows(std::move(rows));
    // Three results, not four: the failed row is left out rather than replaced, and the rest keep
    // their input order.
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].as_u64(), 1u);
    EXPECT_TRUE(got[1].is_array());
    EXPECT_TRUE(got[2].as_bool());
    // An empty list of rows gives an empty result.
    EXPECT_TRUE(readers::parsed_data_rows({}).empty());
}

}  // namespace
