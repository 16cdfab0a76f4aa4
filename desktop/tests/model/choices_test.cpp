// Questions and choices of an agent's prompt: how tolerant reading is, and
// the permission answers the question card offers.
#include "model/agents/choices.h"

#include <gtest/gtest.h>

#include <string>

#include "common/json/reader.h"
#include "model/agents/agent.h"
#include "model/support.h"

namespace {

using model_test::dump;

// Unlike the ReadRow tables, error here is a pattern matched by model_test::error_matches rather
// than exact text, and want is the dump() of the record read.
struct Row {
    const char* name;
    const char* json;
    const char* want;   // dump() of the record read; nullptr: the read fails
    const char* error;  // pattern
};

// Parses the row, reads it as T with deserialize_value and checks either the dump or the error
// pattern. T must offer deserialize_value and be printable by dump.
template <class T>
void check(const Row& row) {
    SCOPED_TRACE(row.name);
    auto v = pv::json::parse(row.json);
    ASSERT_TRUE(v.ok()) << v.error().message;
    auto r = T::deserialize_value(*v);
    if (row.want) {
        ASSERT_TRUE(r.ok()) << r.error().message;
        EXPECT_EQ(dump(*r), row.want);
    } else {
        // The dump is streamed only when the assertion fails, that is when r unexpectedly holds a
        // record, so it is never taken from a failed read.
        ASSERT_FALSE(r.ok()) << dump(*r);
        EXPECT_PRED2(model_test::error_matches, r.error().message, row.error);
    }
}

// Choices reads questions and an optional always label, which default to empty and none. From a
// parsed value a repeated key takes the last one, so choices-1.4 keeps B?. The array form is
// questions then always, and each question may itself be an array.
TEST(Choices, ReadsFromValue) {
    static const Row rows[] = {
        {"choices-1.1", "{}", R"({"questions":[],"always":"<none>"})", nullptr},
        {"choices-1.2", R"({"always": null})", R"({"questions":[],"always":"<none>"})", nullptr},
        {"choices-1.3", R"({"always": "Always allow this folder"})",
         R"({"questions":[],"always":"Always allow this folder"})", nullptr},
        {"choices-1.4", R"({"questions": [{"question": "A?"}], "questions": [{"question": "B?"}]})",
         R"({"questions":[{"question":"B?","header":"<none>","multiSelect":false,"options":[]}],"always":"<none>"})",
         nullptr},
        {"choices-1.5", R"([[["Q", "H"]], "Always"])",
         R"({"questions":[{"question":"Q","header":"H","multiSelect":false,"options":[]}],"always":"Always"})",
         nullptr},
        {"choices-2.1", R"({"always": 3})", nullptr, "invalid type: integer `3`, expected a string"},
        {"choices-2.2", R"({"questions": null})", nullptr, "invalid type: null, expected a sequence"},
        {"choices-2.3", R"({"questions": {}})", nullptr, "invalid type: map, expected a sequence"},
        // One bad question fails the whole record; none of the others survives.
        {"choices-2.4", R"({"questions": [{"question": "1"}, {"question": 2}, {"question": "3"}]})", nullptr,
         "invalid type: integer `2`, expected a string"},
        {"choices-2.5", R"([[], null, 1])", nullptr, "invalid length 3, expected fewer elements in array"},
        {"choices-2.6", "null", nullptr, "invalid type: null, expected struct Choices"},
    };
    for (const auto& row : rows) check<model::Choices>(row);
}

// A question defaults to empty text, no header, multiSelect false and no options. Its array form
// is question, header, multiSelect, options, where header may be null and each option may be an
// array of label and description.
TEST(Choices, QuestionReadsFromValue) {
    static const Row rows[] = {
        {"question-1.1", "{}", R"({"question":"","header":"<none>","multiSelect":false,"options":[]})",
         nullptr},
        {"question-1.2", R"({"header": "Scope", "multiSelect": true})",
         R"({"question":"","header":"Scope","multiSelect":true,"options":[]})", nullptr},
        {"question-1.3", R"(["Which?", null, true, [["One", "The first"], ["Two"]]])",
         R"({"question":"Which?","header":"<none>","multiSelect":true,"options":[)"
         R"({"label":"One","description":"The first"},{"label":"Two","description":"<none>"}]})",
         nullptr},
        {"question-2.1", R"({"question": null})", nullptr, "invalid type: null, expected a string"},
        {"question-2.2", R"({"multiSelect": "true"})", nullptr,
         R"(invalid type: string "true", expected a boolean)"},
        {"question-2.3", R"({"multiSelect": null})", nullptr, "invalid type: null, expected a boolean"},
        {"question-2.4", R"({"options": null})", nullptr, "invalid type: null, expected a sequence"},
        {"question-2.5", R"(["Which?", null, true, [], 5])", nullptr,
         "invalid length 5, expected fewer elements in array"},
        {"question-2.6", R"({"header": 1})", nullptr, "invalid type: integer `1`, expected a string"},
        {"question-2.7", "7", nullptr, "invalid type: integer `7`, expected struct ChoiceQuestion"},
    };
    for (const auto& row : rows) check<model::ChoiceQuestion>(row);
}

// Unknown keys are skipped whatever they hold, even nested arrays and maps, while a missing label
// reads as empty text.
TEST(Choices, OptionReadsFromValue) {
    static const Row rows[] = {
        {"option-1.1", R"({"label": "Yes"})", R"({"label":"Yes","description":"<none>"})", nullptr},
        {"option-1.2", R"({"label": "Yes", "extra": [1, {"x": 2}], "more": {"a": []}})",
         R"({"label":"Yes","description":"<none>"})", nullptr},
        {"option-1.3", R"({"description": null})", R"({"label":"","description":"<none>"})", nullptr},
        {"option-2.1", R"({"label": null})", nullptr, "invalid type: null, expected a string"},
        {"option-2.2", R"({"description": false})", nullptr,
         "invalid type: boolean `false`, expected a string"},
        {"option-2.3", R"(["a", "b", "c"])", nullptr, "invalid length 3, expected fewer elements in array"},
        {"option-2.4", R"("a")", nullptr, R"(invalid type: string "a", expected struct ChoiceOption)"},
    };
    for (const auto& row : rows) check<model::ChoiceOption>(row);
}

// The list helpers accept both element forms, so ["b", "B"] gives the second option the
// description B. A null where a list belongs fails with the sequence error.
TEST(Choices, ListsFromValue) {
    auto v = pv::json::parse(R"([{"label": "a"}, ["b", "B"]])");
    ASSERT_TRUE(v.ok());
    auto options = model::ChoiceOption::deserialize_vec_value(*v);
    ASSERT_TRUE(options.ok());
    ASSERT_EQ(options->size(), 2u);
    EXPECT_EQ((*options)[1].description, "B");

    auto not_list = pv::json::parse("null");
    ASSERT_TRUE(not_list.ok());
    auto questions = model::ChoiceQuestion::deserialize_vec_value(*not_list);
    ASSERT_FALSE(questions.ok());
    EXPECT_EQ(questions.error().message, "invalid type: null, expected a sequence");
}

// Saved view models hold the same records as text: a repeated key fails there.
TEST(Choices, ReadsFromText) {
    struct TextRow {
        const char* name;
        const char* text;
        const char* want;  // dump(), "none", or nullptr when it fails
        const char* error;
    };
    static const TextRow rows[] = {
        {"choices-text-1.1", " null", "none", nullptr},
        {"choices-text-1.2", R"({"questions": [{"question": "B?"}]})",
         R"({"questions":[{"question":"B?","header":"<none>","multiSelect":false,"options":[]}],"always":"<none>"})",
         nullptr},
        {"choices-text-2.1", R"({"questions": [], "questions": []})", nullptr,
         "duplicate field `questions` at line 1 column 29"},
        {"choices-text-2.2", "{\"questions\": [\n  {\"options\": [{\"label\": \"a\", \"label\": \"b\"}]}]}",
         nullptr, "duplicate field `label` at line 2 column 37"},
        {"choices-text-2.3", "nulls", nullptr, "trailing characters at line 1 column 5"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // deserialize_option yields an optional record, so a bare null reads as no choices rather
        // than as a failure.
        auto c = model::Choices::deserialize_option(row.text);
        if (row.want) {
            ASSERT_TRUE(c.ok()) << c.error().message;
            EXPECT_EQ(*c ? dump(**c) : "none", row.want);
        } else {
            ASSERT_FALSE(c.ok());
            EXPECT_EQ(c.error().message, row.error);
        }
    }
    // In a text sequence the error carries the position of the bad value itself: the integer 1
    // sits at column 34.
    auto seq = model::ChoiceQuestion::visit_seq(R"([{"question": "a"}, {"question": 1}])");
    ASSERT_FALSE(seq.ok());
    EXPECT_EQ(seq.error().message, "invalid type: integer `1`, expected a string at line 1 column 34");
    // Text sequences, like parsed ones, accept an option as an array or as an object.
    auto options = model::ChoiceOption::visit_seq(R"([["a"], {"label": "b"}])");
    ASSERT_TRUE(options.ok());
    EXPECT_EQ(options->size(), 2u);
}

// In every row the answers start with Yes and end with No, and the always label, when the choices
// carry one, becomes the middle answer. Missing choices and choices without always both give just
// Yes and No.
TEST(Choices, PermissionAnswers) {
    struct Row {
        const char* name;
        const char* choices;  // JSON of the agent's choices, or nullptr for none
        const char* want;     // labels joined by "|"
    };
    static const Row rows[] = {
        {"perm-1.1", R"({"always": "Always allow this folder"})", "Yes|Always allow this folder|No"},
        {"perm-1.2", R"({})", "Yes|No"},
        {"perm-1.3", nullptr, "Yes|No"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // This stays empty for perm-1.3, which passes no choices at all.
        std::optional<model::Choices> choices;
        if (row.choices) {
            auto v = pv::json::parse(row.choices);
            ASSERT_TRUE(v.ok());
            auto c = model::Choices::deserialize_value(*v);
            ASSERT_TRUE(c.ok());
            choices = *c;
        }
        std::string labels;
        auto answers = model::permission_answers(choices);
        // Labels are joined with | so that the whole order is compared at once.
        for (const auto& a : answers) labels += (labels.empty() ? "" : "|") + a.label;
        EXPECT_EQ(labels, row.want);
        EXPECT_EQ(answers.front().kind, model::PermissionAnswer::Kind::Yes);
        EXPECT_EQ(answers.back().kind, model::PermissionAnswer::Kind::No);
    }
}

}  // namespace
