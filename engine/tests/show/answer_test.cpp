// The answer of a Show me round: the guidance table, the goalId's length,
// texts cut by characters, and the rounding of picture numbers.
#include "show/answer.h"

#include <gtest/gtest.h>

#include "common/json/reader.h"
#include "show/show_events.h"

namespace {

using show::Guidance;

// If parsing fails, a test failure is recorded and an empty Value is returned, so read_answer
// still runs.
pv::json::Value parse(const std::string& text) {
    auto v = pv::json::parse(text);
    EXPECT_TRUE(v.ok()) << text;
    return v.ok() ? std::move(v).value() : pv::json::Value();
}

// target is compared only when the row sets it.
struct GuidanceRow {
    const char* name;
    const char* answer;
    Guidance::Kind kind;
    std::optional<show::geom::Target> target;
};

TEST(ShowAnswer, Guidance) {
    using K = Guidance::Kind;
    // A control is used when it is a whole number from 0 to 4294967295 and no usable box is
    // present. A control together with a usable four-number box is unusable. A control of -1
    // counts as none, so the box is used. A three-number box is ignored, while a five-number box
    // alone is unusable. need_context maps to not_visible, and for a repeated key the last one
    // wins.
    const GuidanceRow rows[] = {
        {"gd-1 control and box both usable", R"({"guidance":{"kind":"target","control":3,"box":[1,2,3,4]}})",
         K::unusable, std::nullopt},
        {"gd-2 control with a three-number box",
         R"({"guidance":{"kind":"target","control":3,"box":[1,2,3]}})", K::target,
         show::geom::Target{std::uint32_t{3}}},
        {"gd-3 control -1", R"({"guidance":{"kind":"target","control":-1}})", K::unusable, std::nullopt},
        {"gd-4 control -1 and a box", R"({"guidance":{"kind":"target","control":-1,"box":[1,2,3,4]}})",
         K::target, show::geom::Target{model::Rect{1, 2, 3, 4}}},
        {"gd-5 a text in the box", R"({"guidance":{"kind":"target","box":[1,"2",3,4]}})", K::unusable,
         std::nullopt},
        {"gd-6 a box", R"({"guidance":{"kind":"target","box":[1.5,2,3,4e0]}})", K::target,
         show::geom::Target{model::Rect{1.5, 2, 3, 4}}},
        {"gd-7 control past 4294967295", R"({"guidance":{"kind":"target","control":4294967296}})",
         K::unusable, std::nullopt},
        {"gd-8 control 4294967295", R"({"guidance":{"kind":"target","control":4294967295}})", K::target,
         show::geom::Target{std::uint32_t{4294967295u}}},
        {"gd-9 control past the bound with a box",
         R"({"guidance":{"kind":"target","control":4294967296,"box":[1,2,3,4]}})", K::unusable, std::nullopt},
        {"gd-10 control as a float", R"({"guidance":{"kind":"target","control":3.0}})", K::unusable,
         std::nullopt},
        {"gd-11 neither", R"({"guidance":{"kind":"target"}})", K::unusable, std::nullopt},
        {"gd-12 finished", R"({"guidance":{"kind":"finished"}})", K::finished, std::nullopt},
        {"gd-13 not visible", R"({"guidance":{"kind":"not_visible"}})", K::not_visible, std::nullopt},
        {"gd-14 need context", R"({"guidance":{"kind":"need_context"}})", K::not_visible, std::nullopt},
        {"gd-15 an unknown kind", R"({"guidance":{"kind":"point"}})", K::unusable, std::nullopt},
        {"gd-16 kind not a text", R"({"guidance":{"kind":1}})", K::unusable, std::nullopt},
        {"gd-17 guidance not an object", R"({"guidance":"target"})", K::unusable, std::nullopt},
        {"gd-18 no guidance", R"({})", K::unusable, std::nullopt},
        {"gd-19 the answer not an object", R"([{"guidance":{"kind":"finished"}}])", K::unusable,
         std::nullopt},
        {"gd-20 a repeated kind: the last one", R"({"guidance":{"kind":"finished","kind":"not_visible"}})",
         K::not_visible, std::nullopt},
        {"gd-21 a box of five", R"({"guidance":{"kind":"target","box":[1,2,3,4,5]}})", K::unusable,
         std::nullopt},
    };
    for (const GuidanceRow& row : rows) {
        SCOPED_TRACE(row.name);
        const show::Answer a = show::read_answer(parse(row.answer));
        EXPECT_EQ(a.guidance.kind, row.kind);
        if (row.target) {
            EXPECT_EQ(a.guidance.target, *row.target);
        }
    }
}

TEST(ShowAnswer, GoalIdErrorAndInstruction) {
    const std::string id64(64, 'g');
    const std::string id65(65, 'g');
    // The limit is 64 bytes: 64 are kept, and 65 give no goalId.
    EXPECT_EQ(show::read_answer(parse(R"({"goalId":")" + id64 + "\"}")).goal_id, id64);
    EXPECT_EQ(show::read_answer(parse(R"({"goalId":")" + id65 + "\"}")).goal_id, std::nullopt);
    // 32 two-byte letters are 64 bytes; 33 are 66.
    std::string wide64, wide66;
    for (int i = 0; i < 32; ++i) wide64 += "\xC3\xA9";
    wide66 = wide64 + "\xC3\xA9";
    // The limit counts bytes, not characters, so 32 two-byte letters (64 bytes) are kept.
    EXPECT_EQ(show::read_answer(parse(R"({"goalId":")" + wide64 + "\"}")).goal_id, wide64);
    EXPECT_EQ(show::read_answer(parse(R"({"goalId":")" + wide66 + "\"}")).goal_id, std::nullopt);
    // A goalId that is not text is dropped.
    EXPECT_EQ(show::read_answer(parse(R"({"goalId":5})")).goal_id, std::nullopt);

    std::string long_error;
    for (int i = 0; i < 400; ++i) long_error += "\xC3\xA9";
    // 400 two-byte characters are cut to 300 characters. An instruction that is not text reads as
    // empty.
    const show::Answer a = show::read_answer(parse(R"({"error":")" + long_error + R"(","instruction":7})"));
    ASSERT_TRUE(a.error);
    EXPECT_EQ(a.error->size(), 600u);  // 300 characters of two bytes
    EXPECT_EQ(a.instruction, "");
    EXPECT_EQ(show::read_answer(parse(R"({"error":false})")).error, std::nullopt);
    // 700 characters are cut to 500.
    const std::string long_instruction(700, 'i');
    EXPECT_EQ(show::read_answer(parse(R"({"instruction":")" + long_instruction + "\"}")).instruction,
              std::string(500, 'i'));
}

TEST(ShowAnswer, RoundingToOneDecimal) {
    const struct {
        double in;
        double out;
    } rows[] = {{12.34, 12.3}, {12.25, 12.3}, {-0.25, -0.3}, {-12.34, -12.3},
                {0.05, 0.1},   {7, 7},        {-0.04, -0.0}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.in);
        EXPECT_DOUBLE_EQ(show::round1(row.in), row.out);
    }
}

}  // namespace
