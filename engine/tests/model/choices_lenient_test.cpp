// The lenient reading of choice questions from what an agent's question tool
// was given: trimmed texts, dropped extras, and refusals that take the whole
// question with them.
#include <gtest/gtest.h>

#include "common/json/reader.h"
#include "model/choices.h"

namespace {

using model::ChoiceOption;
using model::ChoiceQuestion;

// One table row: the raw JSON text, and the question the lenient reader must produce, or nullopt
// when it must refuse the whole question.
struct QuestionRow {
    const char* name;
    const char* input;
    std::optional<ChoiceQuestion> want;
};

TEST(ChoiceQuestionFromValue, Table) {
    // In rows 1.x, trimming removes leading and trailing white space, including Unicode spaces,
    // but keeps inner runs such as the two spaces in "Which  one?". A blank or mistyped header or
    // description becomes absent, and a multiSelect that is not a boolean becomes false. In rows
    // 2.x, a bad question text, options that are not an array, or any single bad option refuse the
    // question. Row 2.8 shows that a line separator counts as blank.
    static const QuestionRow kRows[] = {
        {"lenient-1.1 texts trimmed, inner blanks kept",
         "{\"question\":\" \\n Which  one?\\t\\r\\n\",\"header\":\"\\u00a0Pick\\u2003\",\"multiSelect\":true,"
         "\"options\":[{\"label\":\" A b \",\"description\":\"\\u3000d\\n\"}]}",
         ChoiceQuestion{"Which  one?", "Pick", true, {{"A b", "d"}}}},
        {"lenient-1.2 blank or mistyped header and description are absent",
         R"({"question":"Q","header":"  ","options":[{"label":"a","description":7},{"label":"b","description":""}]})",
         ChoiceQuestion{"Q", std::nullopt, false, {{"a", std::nullopt}, {"b", std::nullopt}}}},
        {"lenient-1.3 a number header", R"({"question":"Q","header":5,"options":[]})",
         ChoiceQuestion{"Q", std::nullopt, false, {}}},
        {"lenient-1.4 multiSelect as a string", R"({"question":"Q","multiSelect":"true","options":[]})",
         ChoiceQuestion{"Q", std::nullopt, false, {}}},
        {"lenient-1.5 multiSelect missing", R"({"question":"Q","options":[]})",
         ChoiceQuestion{"Q", std::nullopt, false, {}}},
        {"lenient-1.6 unknown members change nothing",
         R"({"id":1,"question":"Q","extra":{"a":[1]},"options":[{"label":"a","icon":"x"}]})",
         ChoiceQuestion{"Q", std::nullopt, false, {{"a", std::nullopt}}}},
        {"lenient-1.7 a repeated key: the last one counts",
         R"({"question":"first","question":"second","options":[]})",
         ChoiceQuestion{"second", std::nullopt, false, {}}},
        {"lenient-2.1 question only white space", R"({"question":" \n ","options":[]})", std::nullopt},
        {"lenient-2.2 question missing", R"({"options":[]})", std::nullopt},
        {"lenient-2.3 question not a text", R"({"question":1,"options":[]})", std::nullopt},
        {"lenient-2.4 options missing", R"({"question":"Q"})", std::nullopt},
        {"lenient-2.5 options an object", R"({"question":"Q","options":{"label":"a"}})", std::nullopt},
        {"lenient-2.6 options null", R"({"question":"Q","options":null})", std::nullopt},
        {"lenient-2.7 a label missing", R"({"question":"Q","options":[{"label":"a"},{"description":"d"}]})",
         std::nullopt},
        {"lenient-2.8 a label blank", R"({"question":"Q","options":[{"label":"\u2028 "}]})", std::nullopt},
        {"lenient-2.9 a label not a text", R"({"question":"Q","options":[{"label":true}]})", std::nullopt},
        {"lenient-2.10 an option that is a text", R"({"question":"Q","options":["a"]})", std::nullopt},
        {"lenient-2.11 not an object", R"(["Q",null,false,[]])", std::nullopt},
    };
    // Every row text must parse as JSON first. This separates a broken row from a refusal, which
    // from_value reports as an empty optional rather than an error.
    for (const auto& row : kRows) {
        SCOPED_TRACE(row.name);
        auto v = pv::json::parse(row.input);
        ASSERT_TRUE(v.ok()) << v.error().message;
        EXPECT_EQ(ChoiceQuestion::from_value(*v), row.want);
    }
}

// ChoiceOption::from_value follows the same rules on its own: the label and description are
// trimmed, a null description becomes absent, and an empty label or a value that is not an object
// refuses the option.
TEST(ChoiceOptionFromValue, Table) {
    struct Row {
        const char* name;
        const char* input;
        std::optional<ChoiceOption> want;
    };
    static const Row kRows[] = {
        {"option-1.1 label and description", R"({"label":" Yes ","description":" go "})",
         ChoiceOption{"Yes", "go"}},
        {"option-1.2 description null", R"({"label":"Yes","description":null})",
         ChoiceOption{"Yes", std::nullopt}},
        {"option-2.1 empty label", R"({"label":""})", std::nullopt},
        {"option-2.2 a number", "3", std::nullopt},
    };
    for (const auto& row : kRows) {
        SCOPED_TRACE(row.name);
        auto v = pv::json::parse(row.input);
        ASSERT_TRUE(v.ok()) << v.error().message;
        EXPECT_EQ(ChoiceOption::from_value(*v), row.want);
    }
}

}  // namespace
