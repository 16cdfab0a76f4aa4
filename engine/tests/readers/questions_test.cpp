// AskUserQuestion input as choice questions, and the one question text.
#include "readers/questions.h"

#include <gtest/gtest.h>

#include "common/json/reader.h"

namespace {

using model::ChoiceOption;
using model::ChoiceQuestion;
using Questions = std::vector<ChoiceQuestion>;

// A case: the input JSON text and the questions expected, or nullopt when the whole input must be
// rejected.
struct Row {
    const char* name;
    const char* input;
    std::optional<Questions> expected;
};

TEST(ReadQuestions, Table) {
    // Ten options, one past the nine that questions-1.2 shows are accepted.
    const std::string ten_options = [] {
        std::string s = R"({"questions":[{"question":"Q","options":[)";
        for (int i = 0; i < 10; ++i) s += std::string(i ? "," : "") + R"({"label":"o"})";
        return s + "]}]}";
    }();
    // Texts are trimmed and a blank header or description becomes absent. multiSelect is true only
    // for the boolean true, so "yes" reads as false. One bad question or option rejects the whole
    // input (2.4). Options must be a non-empty array of at most nine.
    const Row rows[] = {
        {"questions-1.1 two good questions, texts trimmed",
         R"({"questions":[
              {"question":" Which DB? ","header":" Data ","multiSelect":true,
               "options":[{"label":" Postgres ","description":" solid "},{"label":"SQLite","description":"  "}]},
              {"question":"Port?","options":[{"label":"80"}],"multiSelect":"yes","header":""}]})",
         Questions{{"Which DB?", "Data", true, {{"Postgres", "solid"}, {"SQLite", std::nullopt}}},
                   {"Port?", std::nullopt, false, {{"80", std::nullopt}}}}},
        {"questions-1.2 nine options are fine",
         R"({"questions":[{"question":"Q","options":[{"label":"1"},{"label":"2"},{"label":"3"},{"label":"4"},
              {"label":"5"},{"label":"6"},{"label":"7"},{"label":"8"},{"label":"9"}]}]})",
         Questions{{"Q",
                    std::nullopt,
                    false,
                    {{"1", {}},
                     {"2", {}},
                     {"3", {}},
                     {"4", {}},
                     {"5", {}},
                     {"6", {}},
                     {"7", {}},
                     {"8", {}},
                     {"9", {}}}}}},
        {"questions-2.1 ten options", ten_options.c_str(), std::nullopt},
        {"questions-2.2 no options", R"({"questions":[{"question":"Q","options":[]}]})", std::nullopt},
        {"questions-2.3 a blank question", R"({"questions":[{"question":"  ","options":[{"label":"a"}]}]})",
         std::nullopt},
        {"questions-2.4 a blank label fails all",
         R"({"questions":[{"question":"A","options":[{"label":"a"}]},{"question":"B","options":[{"label":" "}]}]})",
         std::nullopt},
        {"questions-2.5 options not an array", R"({"questions":[{"question":"Q","options":{"label":"a"}}]})",
         std::nullopt},
        {"questions-2.6 empty list", R"({"questions":[]})", std::nullopt},
        {"questions-2.7 no list", R"({"question":"Q"})", std::nullopt},
        {"questions-2.8 not an object", R"([1,2])", std::nullopt},
        {"questions-2.9 an element that is no object", R"({"questions":["Q"]})", std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Every input is valid JSON, so each rejection comes from read_questions and not from the
        // parser.
        auto v = pv::json::parse(row.input);
        ASSERT_TRUE(v.ok()) << v.error().message;
        EXPECT_EQ(readers::read_questions(*v), row.expected);
    }
}

// The first question's text is trimmed and, past 200 characters, cut to 200 plus a marker; each
// further question is only counted in "(+N more)".
TEST(JoinTexts, Table) {
    // 250 characters, so it is clipped when it comes first and ignored when it does not.
    const ChoiceQuestion long_q{std::string(250, 'q'), {}, false, {{"a", {}}}};
    const ChoiceQuestion short_q{"  Short?  ", {}, false, {{"a", {}}}};
    EXPECT_EQ(readers::join_texts({short_q}), "Short?");
    EXPECT_EQ(readers::join_texts({short_q, long_q}), "Short? (+1 more)");
    EXPECT_EQ(readers::join_texts({long_q, short_q, short_q}), std::string(200, 'q') + "\u2026 (+2 more)");
}

}  // namespace
