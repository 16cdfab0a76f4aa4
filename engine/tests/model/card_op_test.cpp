// Card-pipe lines: what reads, into which operation, and the one error of each
// line that does not.
#include "model/card_op.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/json/reader.h"

namespace {

using model::CardsPipeRequest;
using model::HandOffReason;
using model::Op;
using model::RunOutcome;
using model::StepIn;

// Wraps an operation in a request with launch "L" and key "K", the values every table line uses
// unless a row gives others.
CardsPipeRequest req(Op::Variant v) { return CardsPipeRequest{"L", "K", Op{std::move(v)}}; }

// A "steps" line with n steps.
std::string steps_line(int n) {
    // The line is built with no spaces and ends with a newline, like the reader's input. Step i
    // gets id "s<i>" and title "t", and commas go only between steps.
    std::string line = R"({"launch":"L","key":"K","op":"steps","steps":[)";
    for (int i = 0; i < n; ++i) {
        if (i) line += ',';
        line += R"({"id":"s)" + std::to_string(i) + R"(","title":"t"})";
    }
    return line + "]}\n";
}

// Builds the steps that steps_line(n) should read into, in the same order and with the same ids
// and titles.
std::vector<StepIn> n_steps(int n) {
    std::vector<StepIn> out;
    for (int i = 0; i < n; ++i) out.push_back({"s" + std::to_string(i), "t"});
    return out;
}

TEST(CardsPipeLine, Reads) {
    struct Row {
        const char* name;
        std::string line;
        CardsPipeRequest want;
    };
    // Members may come in any order, and op need not come first. Unknown members, and members the
    // chosen operation does not use, are ignored whatever their type. Empty strings are kept and
    // text is not trimmed. A CR LF ending and blanks around the object are accepted. Optional
    // details or options given as null or an empty array read the same as absent, and a result
    // without files gets an empty list.
    static const Row kRows[] = {
        {"pipe-1.1 hello", "{\"launch\":\"L\",\"key\":\"K\",\"op\":\"hello\"}\n", req(Op::Hello{})},
        {"pipe-1.2 op last, launch after the operation's members",
         "{\"key\":\"K\",\"card\":\"c1\",\"launch\":\"L\",\"op\":\"wait\"}\n", req(Op::Wait{"c1"})},
        {"pipe-1.3 wait ignores operationId and unknown members",
         R"({"launch":"L","key":"K","op":"wait","operationId":"o1","card":"c1","zzz":[1,{"a":null}]})"
         "\n",
         req(Op::Wait{"c1"})},
        {"pipe-1.4 hello ignores every member, whatever its value",
         R"({"launch":"L","key":"K","op":"hello","card":5,"text":null,"operationId":7})"
         "\n",
         req(Op::Hello{})},
        {"pipe-1.5 empty card",
         R"({"launch":"L","key":"K","op":"ack","card":""})"
         "\n",
         req(Op::Ack{""})},
        {"pipe-1.6 CR LF ending", "{\"launch\":\"L\",\"key\":\"K\",\"op\":\"cancel\",\"card\":\"c\"}\r\n",
         req(Op::Cancel{"c"})},
        {"pipe-1.7 white space around the object",
         " \t{\"launch\":\"L\",\"key\":\"K\",\"op\":\"hello\"} \t\r\n", req(Op::Hello{})},
        {"pipe-1.8 empty status clears",
         R"({"launch":"L","key":"K","op":"status","text":""})"
         "\n",
         req(Op::Status{""})},
        {"pipe-1.9 empty plan", steps_line(0), req(Op::Steps{})},
        // The cards store refuses more than twelve; the reader counts nothing.
        {"pipe-1.10 thirteen steps", steps_line(13), req(Op::Steps{n_steps(13)})},
        {"pipe-1.11 step with an extra member",
         R"({"launch":"L","key":"K","op":"steps","steps":[{"id":"a","done":true,"title":"T"}]})"
         "\n",
         req(Op::Steps{{{"a", "T"}}})},
        {"pipe-1.12 stepDone id is not trimmed",
         R"({"launch":"L","key":"K","op":"stepDone","id":" a "})"
         "\n",
         req(Op::StepDone{" a "})},
        {"pipe-1.13 any text for launch and key",
         R"({"launch":"","key":"x y","op":"hello"})"
         "\n",
         CardsPipeRequest{"", "x y", Op{Op::Hello{}}}},

        {"ops-1.1 ask with only its required keys",
         R"({"launch":"L","key":"K","op":"ask","operationId":"o","question":"Q?"})"
         "\n",
         req(Op::Ask{"o", "Q?", std::nullopt, {}})},
        {"ops-1.2 ask with details null and empty options",
         R"({"launch":"L","key":"K","op":"ask","operationId":"o","question":"Q?","details":null,"options":[]})"
         "\n",
         req(Op::Ask{"o", "Q?", std::nullopt, {}})},
        {"ops-1.3 ask with every key",
         R"({"launch":"L","key":"K","op":"ask","options":["Yes","No"],"details":"rm -rf build","question":"Q?","operationId":"o"})"
         "\n",
         req(Op::Ask{"o", "Q?", "rm -rf build", {"Yes", "No"}})},
        {"ops-1.4 hand-off with its required keys",
         R"({"launch":"L","key":"K","op":"handOff","operationId":"o","reason":"signIn","step":"Sign in"})"
         "\n",
         req(Op::HandOff{"o", HandOffReason::SignIn, "Sign in", std::nullopt, {}, std::nullopt})},
        {"ops-1.5 hand-off with every key",
         R"({"launch":"L","key":"K","op":"handOff","operationId":"o","reason":"payment","step":"Pay","why":"W","instructions":["a","b"],"url":"https://example.test/"})"
         "\n",
         req(Op::HandOff{"o", HandOffReason::Payment, "Pay", "W", {"a", "b"}, "https://example.test/"})},
        {"ops-1.6 result without files; a relative path reads",
         R"({"launch":"L","key":"K","op":"result","operationId":"o","summary":"S","outcome":"partial"})"
         "\n",
         req(Op::Result{"o", "S", RunOutcome::Partial, {}})},
        {"ops-1.7 result with a relative path",
         R"({"launch":"L","key":"K","op":"result","operationId":"o","summary":"S","outcome":"failed","files":["out/a.txt"]})"
         "\n",
         req(Op::Result{"o", "S", RunOutcome::Failed, {"out/a.txt"}})},
        {"ops-1.8 guide ignores options",
         R"({"launch":"L","key":"K","op":"guide","operationId":"o","question":"Where?","options":[1]})"
         "\n",
         req(Op::Guide{"o", "Where?"})},
        {"ops-1.9 routine with an empty name and empty operationId",
         R"({"launch":"L","key":"K","op":"suggestRoutine","operationId":"","name":"","prompt":"P"})"
         "\n",
         req(Op::SuggestRoutine{"", "", "P"})},
    };
    for (const auto& row : kRows) {
        SCOPED_TRACE(row.name);
        // from_line takes one whole line including its ending.
        auto got = CardsPipeRequest::from_line(row.line);
        // The request must compare equal, and word() must also give back the word of the expected
        // variant.
        ASSERT_TRUE(got.ok()) << got.error().message;
        EXPECT_TRUE(*got == row.want);
        EXPECT_EQ(got->op.word(), row.want.op.word());
    }
}

// The order in which the error message lists the operation words.
// EveryOperationWordPicksItsVariant ties the positions in kOpWords to variant indices.
const std::string kOpList =
    "one of `hello`, `guide`, `suggestRoutine`, `ask`, `handOff`, `wait`, `ack`, `cancel`, `status`, "
    "`steps`, "
    "`stepDone`, `result`";
// The reason words as listed when a reason is unknown or of the wrong type.
const std::string kReasons = "one of `signIn`, `verification`, `payment`, `identity`, `physical`, `other`";
// The outcome words as listed when an outcome is unknown.
const std::string kOutcomes = "one of `done`, `partial`, `failed`";

TEST(CardsPipeLine, Rejects) {
    struct Row {
        const char* name;
        std::string line;
        std::string error;
    };
    // Duplicate members are refused even with equal values, and member names are case-sensitive.
    // Missing fields are reported as launch, then key, then op, and the envelope before anything
    // in the operation. A type fault among members read earlier wins over a missing field. Of the
    // unknown words here only "captcha" is shown in full; words with a capital, a space, a slash
    // or a digit show only their byte count. Columns are 1-based, so the second object after the
    // 37-character object and a space starts at column 39.
    static const Row kRows[] = {
        {"pipe-2.1 card as a number", R"({"launch":"L","key":"K","op":"wait","card":5})",
         "invalid type: integer `5`, expected a string"},
        {"pipe-2.2 card as null", R"({"launch":"L","key":"K","op":"wait","card":null})",
         "invalid type: null, expected a string"},
        {"pipe-2.3 two cards", R"({"launch":"L","key":"K","op":"wait","card":"a","card":"b"})",
         "duplicate field `card`"},
        {"pipe-2.4 two ops", R"({"launch":"L","key":"K","op":"wait","op":"wait","card":"a"})",
         "duplicate field `op`"},
        {"pipe-2.5 two launches", R"({"launch":"L","key":"K","launch":"L","op":"hello"})",
         "duplicate field `launch`"},
        {"pipe-2.6 two keys", R"({"launch":"L","key":"K","op":"hello","key":"K"})", "duplicate field `key`"},
        {"pipe-2.7 op in another letter case", R"({"launch":"L","key":"K","op":"Wait","card":"a"})",
         "unknown variant `<4 bytes>`, expected " + kOpList},
        {"pipe-2.8 op as a number", R"({"launch":"L","key":"K","op":3})",
         "invalid type: integer `3`, expected " + kOpList},
        // A word that is not plain may be anything the agent typed: only its size is shown.
        {"pipe-2.9 unknown op word that is not plain", R"({"launch":"L","key":"K","op":"sk-live/123"})",
         "unknown variant `<11 bytes>`, expected " + kOpList},
        {"pipe-2.10 no op", R"({"launch":"L","key":"K","card":"a"})", "missing field `op`"},
        {"pipe-2.11 op but no key", R"({"launch":"L","op":"hello"})", "missing field `key`"},
        {"pipe-2.12 neither launch nor key: launch first", R"({"op":"hello"})", "missing field `launch`"},
        // The envelope is read before the operation.
        {"pipe-2.13 missing launch before a repeated card",
         R"({"key":"K","op":"wait","card":"a","card":"b"})", "missing field `launch`"},
        {"pipe-2.14 missing launch before a missing op", R"({"key":"K"})", "missing field `launch`"},
        {"pipe-2.15 a mistyped key before a missing launch", R"({"key":5,"op":"hello"})",
         "invalid type: integer `5`, expected a string"},
        {"pipe-2.16 launch as an object", R"({"launch":{},"key":"K","op":"hello"})",
         "invalid type: map, expected a string"},
        {"pipe-2.17 a second value after the object",
         "{\"launch\":\"L\",\"key\":\"K\",\"op\":\"hello\"} {}\n", "trailing characters at line 1 column 39"},
        {"pipe-2.18 an array", "[]\n", "invalid type: sequence, expected struct CardsPipeRequest"},
        {"pipe-2.19 a string", "\"hello\"\n", "invalid type: string, expected struct CardsPipeRequest"},
        {"pipe-2.20 empty line", "\n", "EOF while parsing a value at line 2 column 0"},
        {"pipe-2.21 step without title", R"({"launch":"L","key":"K","op":"steps","steps":[{"id":"a"}]})",
         "missing field `title`"},
        {"pipe-2.22 step in array form", R"({"launch":"L","key":"K","op":"steps","steps":[["a","T"]]})",
         "invalid type: sequence, expected struct StepIn"},
        {"pipe-2.23 steps as null", R"({"launch":"L","key":"K","op":"steps","steps":null})",
         "invalid type: null, expected a sequence"},
        {"pipe-2.24 no steps", R"({"launch":"L","key":"K","op":"steps"})", "missing field `steps`"},
        {"pipe-2.25 text as a boolean", R"({"launch":"L","key":"K","op":"status","text":true})",
         "invalid type: boolean `true`, expected a string"},
        {"pipe-2.26 stepDone id as an array", R"({"launch":"L","key":"K","op":"stepDone","id":["a"]})",
         "invalid type: sequence, expected a string"},

        {"ops-2.1 options null",
         R"({"launch":"L","key":"K","op":"ask","operationId":"o","question":"Q","options":null})",
         "invalid type: null, expected a sequence"},
        {"ops-2.2 options as a text",
         R"({"launch":"L","key":"K","op":"ask","operationId":"o","question":"Q","options":"Yes"})",
         "invalid type: string, expected a sequence"},
        {"ops-2.3 options holding a number",
         R"({"launch":"L","key":"K","op":"ask","operationId":"o","question":"Q","options":["Yes",2]})",
         "invalid type: integer `2`, expected a string"},
        {"ops-2.4 hand-off without step",
         R"({"launch":"L","key":"K","op":"handOff","operationId":"o","reason":"other"})",
         "missing field `step`"},
        {"ops-2.5 hand-off without reason",
         R"({"launch":"L","key":"K","op":"handOff","operationId":"o","step":"S"})", "missing field `reason`"},
        {"ops-2.6 hand-off without both: reason comes first in the record",
         R"({"launch":"L","key":"K","op":"handOff","operationId":"o"})", "missing field `reason`"},
        {"ops-2.7 reason in other capitals",
         R"({"launch":"L","key":"K","op":"handOff","operationId":"o","reason":"SignIn","step":"S"})",
         "unknown variant `<6 bytes>`, expected " + kReasons},
        {"ops-2.8 reason with spaces around",
         R"({"launch":"L","key":"K","op":"handOff","operationId":"o","reason":" other ","step":"S"})",
         "unknown variant `<7 bytes>`, expected " + kReasons},
        {"ops-2.9 reason outside the list is not other",
         R"({"launch":"L","key":"K","op":"handOff","operationId":"o","reason":"captcha","step":"S"})",
         "unknown variant `captcha`, expected " + kReasons},
        {"ops-2.10 reason as null",
         R"({"launch":"L","key":"K","op":"handOff","operationId":"o","reason":null,"step":"S"})",
         "invalid type: null, expected " + kReasons},
        {"ops-2.11 instructions null",
         R"({"launch":"L","key":"K","op":"handOff","operationId":"o","reason":"other","step":"S","instructions":null})",
         "invalid type: null, expected a sequence"},
        {"ops-2.12 url as a number",
         R"({"launch":"L","key":"K","op":"handOff","operationId":"o","reason":"other","step":"S","url":1})",
         "invalid type: integer `1`, expected a string"},
        {"ops-2.13 outcome with a capital",
         R"({"launch":"L","key":"K","op":"result","operationId":"o","summary":"S","outcome":"Done"})",
         "unknown variant `<4 bytes>`, expected " + kOutcomes},
        {"ops-2.14 files null",
         R"({"launch":"L","key":"K","op":"result","operationId":"o","summary":"S","outcome":"done","files":null})",
         "invalid type: null, expected a sequence"},
        {"ops-2.15 a type fault before a missing key",
         R"({"launch":"L","key":"K","op":"result","operationId":"o","summary":5})",
         "invalid type: integer `5`, expected a string"},
        {"ops-2.16 question twice with equal values",
         R"({"launch":"L","key":"K","op":"guide","operationId":"o","question":"Q","question":"Q"})",
         "duplicate field `question`"},
        {"ops-2.17 operationId in other capitals is another key",
         R"({"launch":"L","key":"K","op":"guide","OperationId":"o","question":"Q"})",
         "missing field `operationId`"},
        {"ops-2.18 details as a boolean",
         R"({"launch":"L","key":"K","op":"ask","operationId":"o","question":"Q","details":false})",
         "invalid type: boolean `false`, expected a string"},
        {"ops-2.19 prompt missing",
         R"({"launch":"L","key":"K","op":"suggestRoutine","operationId":"o","name":"N"})",
         "missing field `prompt`"},
    };
    for (const auto& row : kRows) {
        SCOPED_TRACE(row.name);
        // Every row here must fail, so a reader that also accepts them breaks this loop.
        auto got = CardsPipeRequest::from_line(row.line);
        ASSERT_FALSE(got.ok());
        // Only the message is compared, so the exact wording, the quoted value and the listed
        // choices all count.
        EXPECT_EQ(got.error().message, row.error);
    }
}

// operationId is required by every card-creating operation, and only by them.
TEST(CardsPipeLine, OperationIdPerOperation) {
    struct Row {
        const char* op;
        const char* members;  // every other required member
    };
    // The five card-making operations, each with the rest of its required members, so operationId
    // is the only thing that varies between lines.
    static const Row kCreating[] = {
        {"guide", R"("question":"Q")"},
        {"suggestRoutine", R"("name":"N","prompt":"P")"},
        {"ask", R"("question":"Q")"},
        {"handOff", R"("reason":"other","step":"S")"},
        {"result", R"("summary":"S","outcome":"done")"},
    };
    for (const auto& row : kCreating) {
        SCOPED_TRACE(row.op);
        // head leaves the object open, so each case appends its own tail and then the closing
        // brace.
        std::string head = std::string(R"({"launch":"L","key":"K","op":")") + row.op + "\"," + row.members;
        // With a string operationId every line reads and keeps its operation word.
        auto with = CardsPipeRequest::from_line(head + R"(,"operationId":"o"})");
        ASSERT_TRUE(with.ok()) << with.error().message;
        EXPECT_EQ(with->op.word(), row.op);

        // Absent, numeric and null operationId each give their own message, and none of them falls
        // back to an empty id.
        const std::pair<std::string, std::string> kBad[] = {
            {"", "missing field `operationId`"},
            {R"(,"operationId":7)", "invalid type: integer `7`, expected a string"},
            {R"(,"operationId":null)", "invalid type: null, expected a string"},
        };
        for (const auto& [extra, error] : kBad) {
            SCOPED_TRACE(extra);
            auto got = CardsPipeRequest::from_line(head + extra + "}");
            ASSERT_FALSE(got.ok());
            EXPECT_EQ(got.error().message, error);
        }
    }
    // The simple operations ignore it, whatever its value.
    for (const char* line : {R"({"launch":"L","key":"K","op":"status","text":"t","operationId":null})",
                             R"({"launch":"L","key":"K","op":"stepDone","id":"a","operationId":[1]})",
                             R"({"launch":"L","key":"K","op":"steps","steps":[],"operationId":{}})"}) {
        SCOPED_TRACE(line);
        // These lines read even though operationId holds null, an array or an object, because
        // these operations never look at it.
        EXPECT_TRUE(CardsPipeRequest::from_line(line).ok());
    }
}

TEST(CardsPipeLine, EveryOperationWordPicksItsVariant) {
    // Position i in kOpWords must select variant index i of Op, so the list and the variant must
    // keep the same order.
    for (std::size_t i = 0; i < model::kOpWords.size(); ++i) {
        std::string word(model::kOpWords[i]);
        SCOPED_TRACE(word);
        // The line carries every member that any operation requires, with valid values, so
        // whichever word is chosen it reads and ignores the members it does not use. steps is an
        // empty array and reason and outcome use listed words.
        std::string line =
            R"({"launch":"L","key":"K","op":")" + word +
            R"(","operationId":"o","question":"Q","name":"N","prompt":"P","reason":"other",)"
            R"("step":"S","card":"c","text":"t","steps":[],"id":"i","summary":"S","outcome":"done"})";
        auto got = CardsPipeRequest::from_line(line);
        ASSERT_TRUE(got.ok()) << got.error().message;
        // The variant is checked by index as well as by word, so two words mapped to one variant
        // would fail.
        EXPECT_EQ(got->op.v.index(), i);
        EXPECT_EQ(got->op.word(), word);
    }
}

// Op::from_members takes the members without launch and key.
TEST(CardsPipeLine, OperationFromMembers) {
    // The member set holds op beside the operation's own members, as a pipe line would, but
    // without launch and key.
    auto v = pv::json::parse(R"({"card":"c","op":"ack"})");
    ASSERT_TRUE(v.ok());
    // from_members reads op from these members, and the missing launch and key cause no error
    // here.
    auto op = Op::from_members(v->members());
    ASSERT_TRUE(op.ok());
    // The result must be exactly an ack for card "c".
    EXPECT_TRUE(*op == Op{Op::Ack{"c"}});
}

}  // namespace
