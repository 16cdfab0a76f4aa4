// The limits of the card operations and of the person's answer, each at its
// exact boundary.
#include "cards/limits.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cards/list_checks.h"
#include "cards/text_checks.h"
#include "cards/url_check.h"

namespace {

// Alike in check_field, Absent and Clears both turn blank text into no value; the two names only
// record what a missing value means for the field.
enum class Empty { Error, Absent, Clears };

// One field's rule from cards::limits, beside the label and limit the test expects. TextFields
// checks the rule against them before using it.
struct LimitRow {
    const char* name;
    cards::FieldRule rule;
    const char* label;  // as the messages show it
    std::size_t limit;
    Empty empty;  // what an all-blank text means for the field
};

// Runs a field through the checker its operation uses.
pv::Result<std::optional<std::string>> check_field(const LimitRow& row, const std::string& text) {
    // Required fields go through check_required_text, which rejects blank text as empty. The
    // others go through check_text, where text that trims to nothing becomes an empty optional.
    // Messages use the rule's label, not the row's.
    if (row.empty == Empty::Error) {
        auto got = cards::check_required_text(row.rule.label, text, row.rule.limit);
        if (!got.ok()) return std::move(got).error();
        return std::optional<std::string>(*got);
    }
    auto got = cards::check_text(row.rule.label, text, row.rule.limit);
    if (!got.ok()) return std::move(got).error();
    if (got->empty()) return std::optional<std::string>();
    return std::optional<std::string>(*got);
}

// Each rule gets five probes: the limit with blanks around it, the limit in two-byte letters, one
// character past it, a control character, and blanks only.
TEST(Limits, TextFields) {
    using namespace cards::limits;
    static const LimitRow kRows[] = {
        {"limit-1.1 guide question", kGuideQuestion, "question", 200, Empty::Error},
        {"limit-1.2 routine name", kRoutineName, "name", 120, Empty::Error},
        {"limit-1.3 routine prompt", kRoutinePrompt, "prompt", 8000, Empty::Error},
        {"limit-1.4 ask question", kAskQuestion, "question", 500, Empty::Error},
        {"limit-1.5 ask details", kAskDetails, "details", 4000, Empty::Absent},
        {"limit-1.6 ask option", kAskOption, "an option", 80, Empty::Error},
        {"limit-1.7 hand-off step", kHandOffStep, "step", 200, Empty::Error},
        {"limit-1.8 hand-off why", kHandOffWhy, "why", 600, Empty::Absent},
        {"limit-1.9 instruction", kInstruction, "an instruction", 300, Empty::Error},
        {"limit-1.10 status", kStatus, "status", 200, Empty::Clears},
        {"limit-1.11 step id", kStepId, "a step id", 40, Empty::Error},
        {"limit-1.12 step title", kStepTitle, "a step title", 120, Empty::Error},
        {"limit-1.13 summary", kSummary, "summary", 4000, Empty::Error},
        {"limit-1.14 answer", kAnswer, "Your answer", 2000, Empty::Error},
    };
    for (const LimitRow& row : kRows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.rule.label, row.label);
        EXPECT_EQ(row.rule.limit, row.limit);

        // At the limit, blanks around it included: passes, trimmed.
        const std::string at_limit(row.limit, 'x');
        // The blanks are a space, a tab, an ideographic space and a newline. For the 80-character
        // option, 84 characters go in and 80 x's come out.
        const auto ok = check_field(row, " \t" + at_limit + "\u3000\n");
        ASSERT_TRUE(ok.ok()) << ok.error().message;
        EXPECT_EQ(*ok, std::optional<std::string>(at_limit));

        // At the limit in two-byte letters: characters count, not bytes.
        std::string wide;
        // In UTF-8 each ü takes two bytes, so for the 80-character option this is 160 bytes but 80
        // characters, and it must pass.
        for (std::size_t i = 0; i < row.limit; ++i) wide += "\u00fc";
        EXPECT_TRUE(check_field(row, wide).ok());

        // One past it.
        const auto too_long = check_field(row, at_limit + "x");
        ASSERT_FALSE(too_long.ok());
        EXPECT_EQ(too_long.error().message, std::string(row.label) + " is too long (at most " +
                                                std::to_string(row.limit) + " characters)");

        // Control characters.
        const auto control = check_field(row, "a\rb");
        ASSERT_FALSE(control.ok());
        EXPECT_EQ(control.error().message, std::string(row.label) + " has control characters");

        // Blank.
        const auto blank = check_field(row, "   ");
        if (row.empty == Empty::Error) {
            ASSERT_FALSE(blank.ok());
            EXPECT_EQ(blank.error().message, std::string(row.label) + " is empty");
        } else {
            ASSERT_TRUE(blank.ok());
            EXPECT_FALSE(blank->has_value());
        }
    }
}

// The optional checkers for the two Absent fields. At the limit they return a present value; one
// past it they give the same message as TextFields.
TEST(Limits, OptionalFieldCheckers) {
    EXPECT_EQ(cards::check_details(std::string(4000, 'd'))->value().size(), 4000u);
    EXPECT_EQ(cards::check_details(std::string(4001, 'd')).error().message,
              "details is too long (at most 4000 characters)");
    EXPECT_EQ(cards::check_why(std::string(600, 'w'))->value().size(), 600u);
    EXPECT_EQ(cards::check_why(std::string(601, 'w')).error().message,
              "why is too long (at most 600 characters)");
}

// n different, non-blank items, so only the count can fail.
std::vector<std::string> texts(std::size_t n) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < n; ++i) out.push_back("item " + std::to_string(i));
    return out;
}

// n steps with different ids s0, s1 and so on, so only the count can fail.
std::vector<model::StepIn> steps(std::size_t n) {
    std::vector<model::StepIn> out;
    for (std::size_t i = 0; i < n; ++i) out.push_back({"s" + std::to_string(i), "Step " + std::to_string(i)});
    return out;
}

TEST(Limits, Counts) {
    // The constants are pinned first; the count messages below follow from them.
    EXPECT_EQ(cards::limits::kMaxOptions, 6u);
    EXPECT_EQ(cards::limits::kMaxInstructions, 3u);
    EXPECT_EQ(cards::limits::kMaxSteps, 12u);
    EXPECT_EQ(cards::limits::kMaxFiles, 10u);
    EXPECT_EQ(cards::limits::kMaxUrlChars, 2000u);

    // An empty option list passes.
    EXPECT_TRUE(cards::check_options(texts(0)).ok());
    EXPECT_EQ(cards::check_options(texts(6))->size(), 6u);
    EXPECT_EQ(cards::check_options(texts(7)).error().message, "at most 6 options");
    EXPECT_EQ(cards::check_instructions(texts(3))->size(), 3u);
    EXPECT_EQ(cards::check_instructions(texts(4)).error().message, "at most 3 instructions");
    EXPECT_EQ(cards::check_steps(steps(12))->size(), 12u);
    EXPECT_EQ(cards::check_steps(steps(13)).error().message, "at most 12 steps");
    EXPECT_TRUE(cards::check_file_count(texts(10)).ok());
    EXPECT_EQ(cards::check_file_count(texts(11)).error().message, "at most 10 files");
}

// Lists that are both too long and full of blank elements: the count error is the one reported, so
// counts are checked before any element.
TEST(Limits, CountsComeBeforeTheElements) {
    std::vector<std::string> bad(7, "");
    EXPECT_EQ(cards::check_options(bad).error().message, "at most 6 options");
    // resize keeps four blank strings, one more than the instruction maximum.
    bad.resize(4);
    EXPECT_EQ(cards::check_instructions(bad).error().message, "at most 3 instructions");
    std::vector<model::StepIn> bad_steps(13, model::StepIn{"", ""});
    EXPECT_EQ(cards::check_steps(bad_steps).error().message, "at most 12 steps");
}

TEST(ListChecks, Elements) {
    struct Row {
        const char* name;
        std::vector<std::string> options;
        std::vector<std::string> expected;
        const char* error;
    };
    // Blanks are trimmed before options are compared, so "Yes  " repeats "Yes"; the comparison is
    // case-sensitive. In options-1.7 the repeat among the first two is reported, not the over-long
    // third option.
    static const Row kRows[] = {
        {"options-1.1", {" Yes ", "No"}, {"Yes", "No"}, nullptr},
        {"options-1.2", {"Yes", "Yes  "}, {}, "options must be different"},
        {"options-1.3", {"Yes", "yes"}, {"Yes", "yes"}, nullptr},
        {"options-1.4", {"Yes", " "}, {}, "an option is empty"},
        {"options-1.5", {std::string(81, 'o')}, {}, "an option is too long (at most 80 characters)"},
        {"options-1.6", {"a\u0007"}, {}, "an option has control characters"},
        {"options-1.7", {"a", "a", std::string(81, 'o')}, {}, "options must be different"},
    };
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.name);
        const auto got = cards::check_options(row.options);
        if (row.error) {
            ASSERT_FALSE(got.ok());
            EXPECT_EQ(got.error().message, row.error);
        } else {
            ASSERT_TRUE(got.ok()) << got.error().message;
            EXPECT_EQ(*got, row.expected);
        }
    }

    EXPECT_EQ(cards::check_instructions({"Open the page", "  "}).error().message, "an instruction is empty");
    EXPECT_EQ(cards::check_instructions({std::string(301, 'i')}).error().message,
              "an instruction is too long (at most 300 characters)");
    // Unlike options, instructions may repeat after trimming.
    EXPECT_EQ(*cards::check_instructions({" a ", "a"}), (std::vector<std::string>{"a", "a"}));

    // Step ids are trimmed before they are compared, and the comparison is case-sensitive.
    EXPECT_EQ(cards::check_steps({{"a", "A"}, {"a ", "B"}}).error().message, "step ids must be different");
    EXPECT_EQ(cards::check_steps({{"a", "A"}, {"A", "B"}})->size(), 2u);
    EXPECT_EQ(cards::check_steps({{" ", "A"}}).error().message, "a step id is empty");
    EXPECT_EQ(cards::check_steps({{"a", ""}}).error().message, "a step title is empty");
    EXPECT_EQ(cards::check_steps({{std::string(41, 'i'), "A"}}).error().message,
              "a step id is too long (at most 40 characters)");
    EXPECT_EQ(cards::check_steps({{"a", std::string(121, 't')}}).error().message,
              "a step title is too long (at most 120 characters)");
    // The id is checked, and compared, before the title.
    EXPECT_EQ(cards::check_steps({{"a", "A"}, {"a", ""}}).error().message, "step ids must be different");
    // Both the id and the title are trimmed.
    EXPECT_EQ(*cards::check_steps({{" a ", " A "}}), (std::vector<model::StepIn>{{"a", "A"}}));
}

// The head is 20 characters, so the first URL has 20 + 1980 = 2000 characters, exactly
// kMaxUrlChars; the second has one more and fails.
TEST(Limits, UrlBoundary) {
    const std::string head = "https://example.com/";
    EXPECT_TRUE(
        cards::check_url(model::HandOffReason::Other, head + std::string(2000 - head.size(), 'a')).ok());
    EXPECT_EQ(cards::check_url(model::HandOffReason::Other, head + std::string(2001 - head.size(), 'a'))
                  .error()
                  .message,
              "url is too long");
}

}  // namespace
