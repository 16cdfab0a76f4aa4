// Enum words: every word reads back as its variant; anything else is refused
// with the full list of words in order.
#include "model/enums.h"

#include <gtest/gtest.h>

#include "common/json/reader.h"

namespace {

using pv::json::Value;

// Checks word() instead of a JSON round trip. Index i in the table must equal the read variant's
// underlying value, and word(variant) must give the table entry back.
template <class E, std::size_t N>
void expect_round_trip(const std::array<std::string_view, N>& words) {
    for (std::size_t i = 0; i < N; ++i) {
        SCOPED_TRACE(std::string(words[i]));
        auto v = pv::json::read<E>(Value::string(std::string(words[i])));
        ASSERT_TRUE(v.ok());
        EXPECT_EQ(static_cast<std::size_t>(*v), i);
        EXPECT_EQ(model::word(*v), words[i]);
    }
}

TEST(Enums, EveryWordRoundTrips) {
    expect_round_trip<model::AgentKind>(model::kAgentKindWords);
    expect_round_trip<model::AgentState>(model::kAgentStateWords);
    expect_round_trip<model::QuestionKind>(model::kQuestionKindWords);
    expect_round_trip<model::SessionMatch>(model::kSessionMatchWords);
    expect_round_trip<model::StateSource>(model::kStateSourceWords);
}

struct Row {
    const char* name;
    const char* json;
    const char* error;
};

// The expected tail of every agent-kind refusal. The message lists every accepted kind in this
// order.
const char* kKinds =
    "one of `claude`, `codex`, `opencode`, `pi`, `gemini`, `grok`, `cursor`, `qwen`, `goose`, `aider`, "
    "`amp`, "
    "`copilot`, `kimi`, `droid`, `crush`, `auggie`, `muse`, `vesmark`";

// The row errors hold only the message prefix; kKinds is appended before comparing. A word with a
// capital or a leading space shows only its byte count, for example " claude" is 7 bytes. A
// lowercase unknown word such as claude-code is quoted as written.
TEST(Enums, OtherWordsAreRefused) {
    const Row rows[] = {
        {"kind-1", R"("Claude")", "unknown variant `<6 bytes>`, expected "},
        {"kind-2", R"(" claude")", "unknown variant `<7 bytes>`, expected "},
        {"kind-3", R"("claude-code")", "unknown variant `claude-code`, expected "},
        {"kind-4", R"(5)", "invalid type: integer `5`, expected "},
        {"kind-5", R"(null)", "invalid type: null, expected "},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto v = pv::json::parse(row.json);
        ASSERT_TRUE(v.ok());
        auto k = model::agent_kind_from_value(*v);
        ASSERT_FALSE(k.ok());
        EXPECT_EQ(k.error().message, std::string(row.error) + kKinds);
    }
    // A word with a capital is told by its length only.
    for (auto [w, shown] : {std::pair{"needs-input", "needs-input"}, std::pair{"needsInput", "<10 bytes>"},
                            std::pair{"NeedsInput", "<10 bytes>"}}) {
        SCOPED_TRACE(w);
        // "needs-input" is all lowercase, so it is quoted as given. The accepted spelling uses an
        // underscore, so neither the hyphen nor the camelCase form matches.
        auto s = model::agent_state_from_value(Value::string(w));
        ASSERT_FALSE(s.ok());
        EXPECT_EQ(s.error().message,
                  "unknown variant `" + std::string(shown) +
                      "`, expected one of `working`, `waiting`, `needs_input`, `idle`, `unknown`");
    }
    // The same rule holds for question kinds: "Other" has a capital and 5 bytes, so it is shown as
    // <5 bytes>.
    auto q = model::question_kind_from_value(Value::string("Other"));
    ASSERT_FALSE(q.ok());
    EXPECT_EQ(q.error().message,
              "unknown variant `<5 bytes>`, expected one of `permission`, `choice`, `plan`, `other`");
}

}  // namespace
