#include "cards/text_checks.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

std::string repeat(std::string_view unit, std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += unit;
    return out;
}

struct TextRow {
    const char* name;
    std::string text;
    std::size_t limit;
    const char* expected;  // the checked text, or
    const char* error;     // the refusal
};

TEST(CheckText, Table) {
    static const TextRow kRows[] = {
        // Trimming: Unicode White_Space at both ends, inner white space kept.
        {"text-1.1", "  hello  ", 10, "hello", nullptr},
        {"text-1.2", "\u00a0\u3000\u2003hi\u2028\u0085\r\n", 10, "hi", nullptr},
        {"text-1.3", "a \t b\nc", 10, "a \t b\nc", nullptr},
        {"text-1.4", "   ", 10, "", nullptr},
        {"text-1.5", "", 10, "", nullptr},
        {"text-1.6", "\u200bzero width\u200b", 20, "\u200bzero width\u200b", nullptr},  // not White_Space

        // The limit counts characters of the trimmed text.
        {"text-2.1", "  " + repeat("a", 200) + "  ", 200, nullptr, nullptr},
        {"text-2.2", repeat("a", 201), 200, nullptr, "label is too long (at most 200 characters)"},
        {"text-2.3", repeat("\U0001F600", 80), 80, nullptr, nullptr},
        {"text-2.4", repeat("\U0001F600", 81), 80, nullptr, "label is too long (at most 80 characters)"},
        {"text-2.5", repeat("\u00e9", 8000), 8000, nullptr, nullptr},
        {"text-2.6", repeat("x", 8001), 8000, nullptr, "label is too long (at most 8000 characters)"},

        // Control characters inside; at the ends a carriage return is trimmed away.
        {"text-3.1", "a\rb", 10, nullptr, "label has control characters"},
        {"text-3.2", "a\u0007b", 10, nullptr, "label has control characters"},
        {"text-3.3", "a\u0085b", 10, nullptr, "label has control characters"},
        {"text-3.4", std::string("a\0b", 3), 10, nullptr, "label has control characters"},
        {"text-3.5", "a\u007fb", 10, nullptr, "label has control characters"},
        {"text-3.6", "a\u009fb", 10, nullptr, "label has control characters"},
        {"text-3.7", "a\u00a0b", 10, "a\u00a0b", nullptr},
        {"text-3.8", "\rab\r", 10, "ab", nullptr},
        {"text-3.9", "\u001b[31m", 10, nullptr, "label has control characters"},

        // Length is tested before control characters.
        {"text-4.1", repeat("a\u0007", 6), 10, nullptr, "label is too long (at most 10 characters)"},
    };
    for (const TextRow& row : kRows) {
        SCOPED_TRACE(row.name);
        const pv::Result<std::string> got = cards::check_text("label", row.text, row.limit);
        if (row.error) {
            ASSERT_FALSE(got.ok());
            EXPECT_EQ(got.error().message, row.error);
        } else {
            ASSERT_TRUE(got.ok()) << got.error().message;
            if (row.expected) {
                EXPECT_EQ(*got, row.expected);
            }
        }
    }
}

TEST(CheckText, TwoHundredLettersAreStoredWithoutTheSpaces) {
    const std::string letters = repeat("q", 200);
    const auto got = cards::check_text("question", " \t" + letters + "\n ", 200);
    ASSERT_TRUE(got.ok());
    EXPECT_EQ(*got, letters);
}

TEST(CheckRequiredText, EmptyAfterTrimming) {
    EXPECT_EQ(cards::check_required_text("prompt", " \u3000\n", 8000).error().message, "prompt is empty");
    EXPECT_EQ(cards::check_required_text("prompt", "", 8000).error().message, "prompt is empty");
    EXPECT_EQ(*cards::check_required_text("prompt", " go ", 8000), "go");
    // The other failures come first.
    EXPECT_EQ(cards::check_required_text("an option", repeat("o", 81), 80).error().message,
              "an option is too long (at most 80 characters)");
}

TEST(CheckOptionalText, DetailsAndWhy) {
    struct Row {
        const char* name;
        bool details;  // check_details, else check_why
        std::optional<std::string> text;
        std::optional<std::string> expected;
        const char* error;
    };
    static const Row kRows[] = {
        {"opt-1.1", true, std::nullopt, std::nullopt, nullptr},
        {"opt-1.2", true, "   ", std::nullopt, nullptr},
        {"opt-1.3", true, "", std::nullopt, nullptr},
        {"opt-1.4", true, " more \n", "more", nullptr},
        {"opt-1.5", true, repeat("d", 4000), repeat("d", 4000), nullptr},
        {"opt-1.6", true, repeat("d", 4001), std::nullopt, "details is too long (at most 4000 characters)"},
        {"opt-1.7", true, "a\rb", std::nullopt, "details has control characters"},
        {"opt-2.1", false, std::nullopt, std::nullopt, nullptr},
        {"opt-2.2", false, "\t", std::nullopt, nullptr},
        {"opt-2.3", false, repeat("w", 600), repeat("w", 600), nullptr},
        {"opt-2.4", false, repeat("w", 601), std::nullopt, "why is too long (at most 600 characters)"},
        {"opt-2.5", false, "\u0085x", "x", nullptr},  // U+0085 at the start is white space
        {"opt-2.6", false, "x\u0085x", std::nullopt, "why has control characters"},
    };
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.name);
        const auto got = row.details ? cards::check_details(row.text) : cards::check_why(row.text);
        if (row.error) {
            ASSERT_FALSE(got.ok());
            EXPECT_EQ(got.error().message, row.error);
        } else {
            ASSERT_TRUE(got.ok()) << got.error().message;
            EXPECT_EQ(*got, row.expected);
        }
    }
}

TEST(NonBlank, KeepsTheTextUntrimmed) {
    EXPECT_EQ(cards::non_blank(std::nullopt), std::nullopt);
    EXPECT_EQ(cards::non_blank(std::string()), std::nullopt);
    EXPECT_EQ(cards::non_blank(std::string(" \t\u3000\n")), std::nullopt);
    EXPECT_EQ(cards::non_blank(std::string("  a  ")), std::optional<std::string>("  a  "));
}

TEST(CountChars, ScalarValuesNotBytes) {
    EXPECT_EQ(cards::count_chars(""), 0u);
    EXPECT_EQ(cards::count_chars("abc"), 3u);
    EXPECT_EQ(cards::count_chars("\u00e9\u65e5\U0001F600"), 3u);
    EXPECT_EQ(cards::count_chars("\xff\xfe"), 2u);  // stray bytes count one each
}

}  // namespace
