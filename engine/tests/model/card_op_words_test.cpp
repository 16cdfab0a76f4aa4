// The words of card states, hand-off reasons and run outcomes.
#include "model/card_op_words.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "common/json/reader.h"
#include "common/json/writer.h"

namespace {

using pv::json::Value;

// For one enum type E, the word at index i of the table must read as the variant whose underlying
// value is i, so the table order has to follow the enum's declaration order. The variant is then
// written as JSON text and parsed back, and the result must be the same variant.
template <class E, std::size_t N>
void expect_round_trip(const std::array<std::string_view, N>& words) {
    for (std::size_t i = 0; i < N; ++i) {
        SCOPED_TRACE(std::string(words[i]));
        auto v = pv::json::read<E>(Value::string(std::string(words[i])));
        ASSERT_TRUE(v.ok());
        EXPECT_EQ(static_cast<std::size_t>(*v), i);
        // Written as a JSON string, and read back to the same value.
        pv::json::Sorted j = *v;
        EXPECT_EQ(pv::json::compact(j), "\"" + std::string(words[i]) + "\"");
        // The round trip goes through text, not just values, so parse must accept exactly what
        // compact wrote, for example the quoted word "\"partial\"".
        auto back = pv::json::parse(pv::json::compact(j));
        ASSERT_TRUE(back.ok());
        EXPECT_EQ(pv::json::read<E>(*back).value(), *v);
    }
}

TEST(CardWords, EveryWordRoundTrips) {
    expect_round_trip<model::CardState>(model::kCardStateWords);
    expect_round_trip<model::HandOffReason>(model::kHandOffReasonWords);
    expect_round_trip<model::RunOutcome>(model::kRunOutcomeWords);
    // word() is checked apart from the tables for one variant of each enum, so its spelling must
    // agree with the table entries read above.
    EXPECT_EQ(model::word(model::HandOffReason::Verification), "verification");
    EXPECT_EQ(model::word(model::RunOutcome::Partial), "partial");
    EXPECT_EQ(model::word(model::CardState::Shown), "shown");
}

TEST(CardWords, OtherValuesAreRefused) {
    struct Row {
        const char* name;
        const char* json;
        const char* error;
    };
    // Each message names the rejected input. A word with a capital or trailing space appears only
    // as its byte count: "Done" is 4 bytes and "done " is 5. A number or an object is reported as
    // an invalid type instead. Every message ends with the accepted words in table order.
    static const Row kRows[] = {
        {"outcome-1 capital", R"("Done")",
         "unknown variant `<4 bytes>`, expected one of `done`, `partial`, `failed`"},
        {"outcome-2 space", R"("done ")",
         "unknown variant `<5 bytes>`, expected one of `done`, `partial`, `failed`"},
        {"outcome-3 number", "1", "invalid type: integer `1`, expected one of `done`, `partial`, `failed`"},
        {"outcome-4 single-key map", R"({"done":null})",
         "invalid type: map, expected one of `done`, `partial`, `failed`"},
    };
    for (const auto& row : kRows) {
        SCOPED_TRACE(row.name);
        auto v = pv::json::parse(row.json);
        ASSERT_TRUE(v.ok());
        auto got = model::run_outcome_from_value(*v);
        ASSERT_FALSE(got.ok());
        EXPECT_EQ(got.error().message, row.error);
    }
    // Hand-off reason words are not all lowercase: `signIn` is the accepted spelling, so the
    // snake_case form is refused, and because it has no capital the message quotes it as written.
    auto reason = model::hand_off_reason_from_value(Value::string("sign_in"));
    ASSERT_FALSE(reason.ok());
    EXPECT_EQ(reason.error().message,
              "unknown variant `sign_in`, expected one of `signIn`, `verification`, `payment`, `identity`, "
              "`physical`, `other`");
    EXPECT_FALSE(model::card_state_from_value(Value::string("Waiting")).ok());
}

// The cards store reads back what it stored; anything else is a stopped card.
TEST(CardWords, StoredStateText) {
    // Only the exact stored words map to their states. card_state_from_stored returns a CardState
    // rather than a result, so a capitalised word or an empty string cannot fail and falls back to
    // Stopped.
    EXPECT_EQ(model::card_state_from_stored("unconfirmed"), model::CardState::Unconfirmed);
    EXPECT_EQ(model::card_state_from_stored("shown"), model::CardState::Shown);
    EXPECT_EQ(model::card_state_from_stored("Answered"), model::CardState::Stopped);
    EXPECT_EQ(model::card_state_from_stored(""), model::CardState::Stopped);
}

}  // namespace
