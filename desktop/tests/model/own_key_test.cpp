// The own AI key record: editor input, the strict stored text and the label
// shown in place of the key.
#include "model/own_key/own_key.h"

#include <gtest/gtest.h>

namespace {

using model::OwnKey;
using model::Provider;

// from_editor trims the key and the model, including Unicode blanks such as the no-break space
// U+00A0 and the ideographic space U+3000. A key that is blank after trimming gives no record; a
// blank model becomes empty.
TEST(OwnKey, FromEditor) {
    struct Row {
        const char* name;
        const char* key;
        const char* model;
        std::optional<OwnKey> want;
    };
    const Row rows[] = {
        {"key trimmed, blank model empty", "  sk-1 \t", "   ", OwnKey{Provider::Anthropic, "sk-1", ""}},
        {"model trimmed", "sk-1", " m-2 ", OwnKey{Provider::Anthropic, "sk-1", "m-2"}},
        {"key of only spaces", "   ", "m", std::nullopt},
        {"empty key", "", "", std::nullopt},
        {"Unicode blanks count", "\u00a0sk\u3000", "", OwnKey{Provider::Anthropic, "sk", ""}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(OwnKey::from_editor(Provider::Anthropic, row.key, row.model), row.want);
    }
}

// to_json writes the provider as its lower-case id, escapes quotes inside the key, and leaves out
// model when it is empty.
TEST(OwnKey, StoredText) {
    EXPECT_EQ((OwnKey{Provider::OpenRouter, "or-1", "m"}).to_json(),
              R"({"provider":"openrouter","key":"or-1","model":"m"})");
    EXPECT_EQ((OwnKey{Provider::OpenAi, "sk \"q\"", ""}).to_json(),
              R"({"provider":"openai","key":"sk \"q\""})");
    // A record built from editor input stores its trimmed key, and its blank model leaves no
    // "model" field.
    const auto from_editor = OwnKey::from_editor(Provider::Anthropic, " k ", "  ");
    ASSERT_TRUE(from_editor);
    EXPECT_EQ(from_editor->to_json(), R"({"provider":"anthropic","key":"k"})");

    struct Row {
        const char* name;
        const char* text;
        std::optional<OwnKey> want;
    };
    // from_stored_json is strict. The provider must be one of the exact lower-case ids, and the
    // key a string that is not blank. The key is not trimmed. model is optional, but when present
    // it must be a string. Any repeated field fails the read, while unknown fields are skipped.
    const Row rows[] = {
        {"all three", R"({"provider":"anthropic","key":"sk","model":"m"})",
         OwnKey{Provider::Anthropic, "sk", "m"}},
        {"no model", R"({"provider":"openai","key":"sk"})", OwnKey{Provider::OpenAi, "sk", ""}},
        {"key kept as stored", R"({"provider":"openai","key":" sk "})", OwnKey{Provider::OpenAi, " sk ", ""}},
        {"other keys ignored", R"({"x":1,"provider":"openai","key":"sk"})",
         OwnKey{Provider::OpenAi, "sk", ""}},
        {"no key", R"({"provider":"openai","model":"m"})", std::nullopt},
        {"no provider", R"({"key":"sk"})", std::nullopt},
        {"blank key", R"({"provider":"openai","key":"  "})", std::nullopt},
        {"key given twice", R"({"provider":"openai","key":"a","key":"b"})", std::nullopt},
        {"provider given twice", R"({"provider":"openai","provider":"openai","key":"a"})", std::nullopt},
        {"model given twice", R"({"provider":"openai","key":"a","model":"m","model":"m"})", std::nullopt},
        {"provider in another case", R"({"provider":"OpenAI","key":"sk"})", std::nullopt},
        {"unknown provider", R"({"provider":"mistral","key":"sk"})", std::nullopt},
        {"key not a string", R"({"provider":"openai","key":5})", std::nullopt},
        {"model null", R"({"provider":"openai","key":"sk","model":null})", std::nullopt},
        {"not an object", R"(["openai","sk"])", std::nullopt},
        {"not JSON", "sk-plain", std::nullopt},
        {"empty", "", std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(OwnKey::from_stored_json(row.text), row.want);
    }
}

TEST(OwnKey, EndingLabel) {
    struct Row {
        const char* name;
        const char* key;
        const char* want;
    };
    const Row rows[] = {
        {"five characters", "abcde", "\u2026bcde"},
        {"four", "abcd", "\u2026abcd"},
        {"three", "abc", "\u2026abc"},
        {"empty", "", "\u2026"},
        {"two-byte characters", "ab\u00e9cd", "\u2026b\u00e9cd"},
        {"outside the BMP", "x\U0001F511\U0001F512\U0001F513\U0001F514",
         "\u2026\U0001F511\U0001F512\U0001F513\U0001F514"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(OwnKey::ending_label(row.key), row.want);
    }
}

// The display name is for people; provider_id gives the lower-case text that to_json stores.
TEST(OwnKey, ProviderNames) {
    EXPECT_EQ(model::provider_display_name(Provider::OpenAi), "OpenAI");
    EXPECT_EQ(model::provider_display_name(Provider::Anthropic), "Anthropic");
    EXPECT_EQ(model::provider_display_name(Provider::OpenRouter), "OpenRouter");
    EXPECT_EQ(model::provider_id(Provider::OpenRouter), "openrouter");
}

}  // namespace
