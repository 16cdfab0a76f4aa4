// The bus agents list text: pairs of name and time, nothing else.
#include "model/bus_agents.h"

#include <gtest/gtest.h>

namespace {

TEST(BusAgentsText, Rules) {
    struct Row {
        const char* name;
        const char* text;
        const char* error;  // nullptr when it reads
        std::size_t count;
    };
    // Rows with a null error must read and give count entries, and the others must fail with
    // exactly that message. Names may repeat, the time spans the full unsigned 64-bit range, and
    // white space around the array is allowed. Objects in place of pairs, pairs of other sizes, a
    // text or negative time, and anything after the array are refused.
    static const Row kRows[] = {
        {"bus-1.1 empty", "[]", nullptr, 0},
        {"bus-1.2 repeated name and white space", " [[\"a\",1],[\"a\",18446744073709551615]]\n", nullptr, 2},
        {"bus-2.1 time as a string", R"([["a","1"]])", "invalid type: string, expected u64", 0},
        {"bus-2.2 one element", R"([["a"]])",
         "invalid length 1, expected a pair of name and time with 2 elements", 0},
        {"bus-2.3 three elements", R"([["a",1,2]])", "invalid length 3, expected 2 elements in sequence", 0},
        {"bus-2.4 an object element", R"([{"name":"a","at":1}])",
         "invalid type: map, expected a tuple of size 2", 0},
        {"bus-2.5 negative time", R"([["a",-1]])", "invalid value: integer `-1`, expected u64", 0},
        {"bus-2.6 an object", R"({})", "invalid type: map, expected a sequence", 0},
        {"bus-2.7 text after", R"([] x)", "trailing characters at line 1 column 4", 0},
    };
    for (const auto& row : kRows) {
        SCOPED_TRACE(row.name);
        // Each row is read on its own, with no state kept between rows.
        auto got = model::bus_agents_from_text(row.text);
        if (!row.error) {
            ASSERT_TRUE(got.ok()) << got.error().message;
            EXPECT_EQ(got->size(), row.count);
        } else {
            ASSERT_FALSE(got.ok());
            EXPECT_EQ(got.error().message, row.error);
        }
    }
}

TEST(BusAgentsText, WritesCompactAndReadsBack) {
    // The second name holds a double quote, which the writer must escape and the reader must
    // restore.
    model::BusAgents list{{"build-bot", 1767225600000}, {"re\"viewer", 0}};
    std::string text = model::bus_agents_to_text(list);
    // Compact output with no spaces, pairs in list order, and each pair written as a two-element
    // array.
    EXPECT_EQ(text, R"([["build-bot",1767225600000],["re\"viewer",0]])");
    auto back = model::bus_agents_from_text(text);
    ASSERT_TRUE(back.ok());
    ASSERT_EQ(back->size(), 2u);
    EXPECT_EQ((*back)[1].name, "re\"viewer");
    // The large millisecond time must come back unchanged as an unsigned value.
    EXPECT_EQ((*back)[0].at_ms, 1767225600000u);
    // An empty list is written as [].
    EXPECT_EQ(model::bus_agents_to_text({}), "[]");
}

}  // namespace
