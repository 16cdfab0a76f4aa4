// UUID texts of the phone link: the forms the reader takes, the one form the
// canonical check lets through, and the fresh ids.
#include "mobile/uuid_text.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

// The only text canonical_uuid accepts for this value, and the text uuid_text prints for it.
constexpr const char* kCanonical = "0123abcd-4567-89ef-0a1b-2c3d4e5f6071";

TEST(UuidText, ReadsEveryUsualForm) {
    // The six inputs cover lower and upper case, with and without dashes, with braces, and with
    // the urn:uuid: prefix in either case.
    for (const char* text :
         {kCanonical, "0123ABCD-4567-89EF-0A1B-2C3D4E5F6071", "0123abcd456789ef0a1b2c3d4e5f6071",
          "{0123abcd-4567-89ef-0a1b-2c3d4e5f6071}", "urn:uuid:0123abcd-4567-89ef-0a1b-2c3d4e5f6071",
          "URN:UUID:0123ABCD456789EF0A1B2C3D4E5F6071"}) {
        auto got = mobile::host::parse_uuid(text);
        ASSERT_TRUE(got.ok()) << text << ": " << got.error().message;
        // Every form parses to the same value, and uuid_text prints it back as the lowercase
        // dashed text.
        EXPECT_EQ(mobile::host::uuid_text(*got), kCanonical) << text;
        // canonical_uuid accepts only the exact canonical text, so of these six it passes for the
        // first alone.
        EXPECT_EQ(mobile::host::canonical_uuid(text).ok(), std::string(text) == kCanonical) << text;
    }
}

TEST(UuidText, RefusesWhatIsNoUuid) {
    struct Case {
        const char* text;
        const char* want;
    };
    // Length is checked before characters: 35 or 37 characters fail on length alone. Positions in
    // the messages are 1-based, so the underscore at index 8 is reported at position 9. In the
    // braced text the x at index 36 is reported at position 37. A dash moved inside the first
    // group gives the layout message, while the extra dash near the end is reported as a bad
    // character at position 35.
    const Case cases[] = {
        {"", "invalid UUID length: expected 32 or 36 hex digits, found 0 characters"},
        {"0123abcd-4567-89ef-0a1b-2c3d4e5f607",
         "invalid UUID length: expected 32 or 36 hex digits, found 35 characters"},
        {"{0123abcd-4567-89ef-0a1b-2c3d4e5f6071",
         "invalid UUID length: expected 32 or 36 hex digits, found 37 characters"},
        {"0123abcd-4567-89ef-0a1b-2c3d4e5f607 ", "invalid UUID character at position 36"},
        {"{0123abcd-4567-89ef-0a1b-2c3d4e5f607x}", "invalid UUID character at position 37"},
        {"0123abcd_4567-89ef-0a1b-2c3d4e5f6071", "invalid UUID character at position 9"},
        {"0123abcd4-567-89ef-0a1b-2c3d4e5f6071", "invalid UUID group layout"},
        {"0123abcd-4567-89ef-0a1b-2c3d4e5f60-1", "invalid UUID character at position 35"},
    };
    for (const auto& c : cases) {
        auto got = mobile::host::parse_uuid(c.text);
        ASSERT_FALSE(got.ok()) << c.text;
        EXPECT_EQ(got.error().message, c.want) << c.text;
    }
}

TEST(UuidText, FreshIdsAreCanonicalVersion4) {
    std::set<std::string> seen;
    for (int i = 0; i < 100; ++i) {
        // Each fresh id must pass the strict canonical check, not just the lenient parser.
        const std::string id = mobile::host::new_uuid_text();
        ASSERT_TRUE(mobile::host::canonical_uuid(id).ok()) << id;
        // Index 14 holds the version digit. Index 19 holds the variant digit, which for these ids
        // must be one of 8, 9, a or b.
        EXPECT_EQ(id[14], '4') << id;
        EXPECT_NE(std::string("89ab").find(id[19]), std::string::npos) << id;
        seen.insert(id);
    }
    // All hundred ids must differ, so a single repeat fails this count.
    EXPECT_EQ(seen.size(), 100u);
}

}  // namespace
