// The saved link identity: both keys required texts; no error shows the secret.
#include "model/saved_link.h"

#include <gtest/gtest.h>

namespace {

using model::Saved;

// Each row that reads must give the same client id and credential. The rows show that an extra key
// and any member order are accepted, while null, wrong types, the array form and a repeated
// clientId are refused. A repeat is refused even when both copies are equal.
TEST(SavedRecord, Rules) {
    struct Row {
        const char* name;
        const char* text;
        const char* error;  // nullptr when it reads
    };
    static const Row kRows[] = {
        {"saved-1.1 both keys", R"({"clientId":"c-1","credential":"s3cr3t"})", nullptr},
        {"saved-1.2 extra key, other order", R"({"credential":"s3cr3t","v":2,"clientId":"c-1"})", nullptr},
        {"saved-2.1 no credential", R"({"clientId":"c-1"})", "missing field `credential`"},
        {"saved-2.2 credential null", R"({"clientId":"c-1","credential":null})",
         "invalid type: null, expected a string"},
        // The secret sent in the wrong key is not echoed.
        {"saved-2.3 secret where a number would not do", R"({"clientId":["s3cr3t"],"credential":"s3cr3t"})",
         "invalid type: sequence, expected a string"},
        {"saved-2.4 array form", R"(["c-1","s3cr3t"])", "invalid type: sequence, expected struct Saved"},
        {"saved-2.5 clientId twice", R"({"clientId":"a","clientId":"a","credential":"s3cr3t"})",
         "duplicate field `clientId`"},
    };
    for (const auto& row : kRows) {
        SCOPED_TRACE(row.name);
        auto got = Saved::from_json_text(row.text);
        if (!row.error) {
            ASSERT_TRUE(got.ok()) << got.error().message;
            EXPECT_EQ(got->client_id, "c-1");
            EXPECT_EQ(got->credential, "s3cr3t");
        } else {
            ASSERT_FALSE(got.ok());
            EXPECT_EQ(got.error().message, row.error);
            // The credential must appear nowhere in full_text either, not only in the message.
            EXPECT_EQ(got.error().full_text().find("s3cr3t"), std::string::npos);
        }
    }
}

TEST(SavedRecord, Writes) {
    // The credential holds a double quote, which to_json_text must escape so that from_json_text
    // reads back the same text.
    Saved s{"c-1", "a\"b"};
    EXPECT_EQ(s.to_json_text(), R"({"clientId":"c-1","credential":"a\"b"})");
    auto back = Saved::from_json_text(s.to_json_text());
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(back->credential, "a\"b");
}

}  // namespace
