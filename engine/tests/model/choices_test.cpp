// Choice questions: what is left out when written, what reads as absent or
// default, and which values reject the whole record.
#include "model/choices.h"

#include <gtest/gtest.h>

#include "common/json/writer.h"

namespace {

using model::ChoiceOption;
using model::ChoiceQuestion;
using model::Choices;
using pv::json::compact;
using pv::json::pretty;

// Covers every optional shape in one record: a question with a header, one option with a
// description and one without, a multi-select question with no options, and an always text.
Choices two_questions() {
    Choices c;
    c.questions.push_back(
        {"Which database?", "DB", false, {{"Postgres", "Server"}, {"SQLite", std::nullopt}}});
    c.questions.push_back({"Which parts?", std::nullopt, true, {}});
    c.always = "Always allow this folder";
    return c;
}

// ordered holds the serialize() output with members in record order (questions before always;
// question, header, multiSelect, options). sorted holds the to_value() output with keys in
// alphabetical order.
struct WriteRow {
    const char* name;
    Choices choices;
    const char* ordered;  // compact, record order
    const char* sorted;   // compact, keys sorted
};

// Absent optionals (header, description, always) and an empty questions list are left out of the
// output. Empty strings and an empty options array are still written, so "" and absent stay
// distinct. Reading each ordered text back must give the source record, which shows that writing
// loses nothing.
TEST(Choices, Writing) {
    const WriteRow rows[] = {
        {"write-1 empty", {}, "{}", "{}"},
        {"write-2 question without always",
         {{{"Go on?", std::nullopt, false, {{"Yes", std::nullopt}}}}, std::nullopt},
         R"({"questions":[{"question":"Go on?","multiSelect":false,"options":[{"label":"Yes"}]}]})",
         R"({"questions":[{"multiSelect":false,"options":[{"label":"Yes"}],"question":"Go on?"}]})"},
        {"write-3 always without questions",
         {{}, "Allow all edits this session"},
         R"({"always":"Allow all edits this session"})",
         R"({"always":"Allow all edits this session"})"},
        {"write-4 empty texts are kept",
         {{{"", "", false, {{"", ""}}}}, ""},
         R"({"questions":[{"question":"","header":"","multiSelect":false,"options":[{"label":"","description":""}]}],"always":""})",
         R"({"always":"","questions":[{"header":"","multiSelect":false,"options":[{"description":"","label":""}],"question":""}]})"},
        {"write-5 full", two_questions(),
         R"({"questions":[{"question":"Which database?","header":"DB","multiSelect":false,"options":[{"label":"Postgres","description":"Server"},{"label":"SQLite"}]},{"question":"Which parts?","multiSelect":true,"options":[]}],"always":"Always allow this folder"})",
         R"({"always":"Always allow this folder","questions":[{"header":"DB","multiSelect":false,"options":[{"description":"Server","label":"Postgres"},{"label":"SQLite"}],"question":"Which database?"},{"multiSelect":true,"options":[],"question":"Which parts?"}]})"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(compact(row.choices.serialize()), row.ordered);
        EXPECT_EQ(compact(row.choices.to_value()), row.sorted);
        auto back = Choices::read(row.ordered);
        ASSERT_TRUE(back.ok()) << back.error().message;
        EXPECT_EQ(*back, row.choices);
    }
}

// Pretty output indents two spaces per level and puts ": " after each key. An empty options array
// stays "[]" on its line, and an empty Choices prints as "{}" with no line breaks.
TEST(Choices, PrettyNestsTwoSpacesPerLevel) {
    Choices c;
    c.questions.push_back({"Go on?", std::nullopt, false, {}});
    EXPECT_EQ(pretty(c.serialize()),
              "{\n"
              "  \"questions\": [\n"
              "    {\n"
              "      \"question\": \"Go on?\",\n"
              "      \"multiSelect\": false,\n"
              "      \"options\": []\n"
              "    }\n"
              "  ]\n"
              "}");
    EXPECT_EQ(pretty(Choices{}.serialize()), "{}");
}

struct ReadRow {
    const char* name;
    const char* json;
    const char* error;  // empty: reads as `want`
    Choices want;
};

// This reader is strict where the lenient one is not. It skips unknown members and accepts any
// member order, and a null always, header or description is absent. A null or mistyped questions
// or multiSelect, a repeated key, a missing required field, or text after the value fails the
// whole read. Questions may also be positional arrays [question, header, multiSelect, options],
// and options may be [label] or [label, description].
TEST(Choices, Reading) {
    const ReadRow rows[] = {
        {"read-1 empty object", "{}", "", {}},
        {"read-2 always null", R"({"always":null})", "", {}},
        {"read-3 defaults",
         R"({"questions":[{"question":"Q","header":null,"options":[{"label":"A","description":null}]}]})",
         "",
         {{{"Q", std::nullopt, false, {{"A", std::nullopt}}}}, std::nullopt}},
        {"read-4 unknown members skipped at every level",
         R"({"x":1,"questions":[{"y":[{"z":{}}],"question":"Q","options":[{"w":null,"label":"A"}]}],"v":"s"})",
         "",
         {{{"Q", std::nullopt, false, {{"A", std::nullopt}}}}, std::nullopt}},
        {"read-5 members in any order",
         R"({"always":"ok","questions":[{"options":[],"multiSelect":true,"question":"Q"}]})",
         "",
         {{{"Q", std::nullopt, true, {}}}, "ok"}},
        {"read-6 white space around", " \t\r\n{}\n ", "", {}},
        {"read-7 array forms",
         R"({"questions":[["Q","H",true,[["A"],["B","d"]]],["R",null,false,[]]]})",
         "",
         {{{"Q", "H", true, {{"A", std::nullopt}, {"B", "d"}}}, {"R", std::nullopt, false, {}}},
          std::nullopt}},
        {"reject-1 questions null", R"({"questions":null})", "invalid type: null, expected a sequence", {}},
        {"reject-2 questions object", R"({"questions":{}})", "invalid type: map, expected a sequence", {}},
        {"reject-3 always number", R"({"always":1})", "invalid type: integer `1`, expected a string", {}},
        {"reject-4 not an object", "[[],null]", "invalid type: sequence, expected struct Choices", {}},
        {"reject-5 null", "null", "invalid type: null, expected struct Choices", {}},
        {"reject-6 always twice", R"({"always":"a","always":"b"})", "duplicate field `always`", {}},
        {"reject-7 no options", R"({"questions":[{"question":"Q"}]})", "missing field `options`", {}},
        {"reject-8 no question", R"({"questions":[{"options":[]}]})", "missing field `question`", {}},
        {"reject-9 multiSelect null",
         R"({"questions":[{"question":"Q","multiSelect":null,"options":[]}]})",
         "invalid type: null, expected a boolean",
         {}},
        {"reject-10 multiSelect 1",
         R"({"questions":[{"question":"Q","multiSelect":1,"options":[]}]})",
         "invalid type: integer `1`, expected a boolean",
         {}},
        {"reject-11 second option bad",
         R"({"questions":[{"question":"Q","options":[{"label":"A"},{"description":"d"}]}]})",
         "missing field `label`",
         {}},
        {"reject-12 question array of three",
         R"({"questions":[["Q",null,false]]})",
         "invalid length 3, expected struct ChoiceQuestion with 4 elements",
         {}},
        {"reject-12b question array of one",
         R"({"questions":[["Q"]]})",
         "invalid length 3, expected struct ChoiceQuestion with 4 elements",
         {}},
        {"reject-12c empty question array",
         R"({"questions":[[]]})",
         "invalid length 0, expected struct ChoiceQuestion with 4 elements",
         {}},
        {"reject-12d empty option array",
         R"({"questions":[["Q",null,false,[[]]]]})",
         "invalid length 0, expected struct ChoiceOption with 2 elements",
         {}},
        {"reject-12e question array of five",
         R"({"questions":[["Q",null,false,[],1]]})",
         "invalid length 5, expected 4 elements in sequence",
         {}},
        {"reject-13 label twice",
         R"({"questions":[{"question":"Q","options":[{"label":"A","label":"B"}]}]})",
         "duplicate field `label`",
         {}},
        {"reject-14 trailing", "{} {}", "trailing characters at line 1 column 4", {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto got = Choices::read(row.json);
        // Testing the first character of error means an empty message literal selects the success
        // branch. want is compared only in that branch.
        if (*row.error) {
            ASSERT_FALSE(got.ok());
            EXPECT_EQ(got.error().message, row.error);
        } else {
            ASSERT_TRUE(got.ok()) << got.error().message;
            EXPECT_EQ(*got, row.want);
        }
    }
}

// read_optional turns a JSON null, with leading white space allowed, into an empty optional and an
// object into a Choices. An array is still an error, not an absent value.
TEST(Choices, ReadOptional) {
    auto none = Choices::read_optional(" null");
    ASSERT_TRUE(none.ok());
    EXPECT_FALSE(none->has_value());
    auto some = Choices::read_optional("{}");
    ASSERT_TRUE(some.ok());
    EXPECT_EQ(*some, std::optional<Choices>(Choices{}));
    EXPECT_FALSE(Choices::read_optional("[]").ok());
}

// The element readers are strict like Choices::read and give the same duplicate-field and
// missing-field messages. A null description reads as absent and is then left out when the option
// is written again.
TEST(Choices, ElementReaders) {
    auto q = ChoiceQuestion::deserialize(R"({"question":"Q","header":"H","multiSelect":true,"options":[]})");
    ASSERT_TRUE(q.ok());
    EXPECT_EQ(*q, (ChoiceQuestion{"Q", "H", true, {}}));
    auto dup = ChoiceQuestion::deserialize(R"({"question":"Q","options":[],"header":"a","header":"b"})");
    ASSERT_FALSE(dup.ok());
    EXPECT_EQ(dup.error().message, "duplicate field `header`");

    auto o = ChoiceOption::deserialize(R"({"description":null,"label":"A"})");
    ASSERT_TRUE(o.ok());
    EXPECT_EQ(*o, (ChoiceOption{"A", std::nullopt}));
    EXPECT_EQ(compact(o->serialize()), R"({"label":"A"})");
    auto none = ChoiceOption::deserialize(R"({"description":"d"})");
    ASSERT_FALSE(none.ok());
    EXPECT_EQ(none.error().message, "missing field `label`");
}

// describe() gives a debug text: fields appear under snake_case names such as multi_select,
// strings are quoted, and absent optionals print as the bare word absent.
TEST(Choices, Describe) {
    Choices c;
    c.questions.push_back({"Q", std::nullopt, true, {{"A", "d"}}});
    EXPECT_EQ(c.describe(),
              "Choices { questions: [ChoiceQuestion { question: \"Q\", header: absent, multi_select: true, "
              "options: [ChoiceOption { label: \"A\", description: \"d\" }] }], always: absent }");
}

}  // namespace
