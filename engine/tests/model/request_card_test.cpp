// The card answer and task control requests.
#include <gtest/gtest.h>

#include "model/request.h"
#include "request_rows.h"

namespace {

using model::CardAnswer;
using model::ControlCommand;
using model::Request;
using request_rows::ErrorRow;
using request_rows::expect_errors;
using request_rows::expect_reads;
using request_rows::ReadRow;

// card.answer needs requestId, cardId, revision and an answer object whose choice, text and done
// are optional, with null the same as absent. revision is a signed 64-bit integer, so -1 and the
// maximum are accepted. Unknown keys are ignored at both levels (launchId, note), and key order is
// free.
TEST(CardRequests, Read) {
    // Each row pairs a request text with the CardAnswer request it must read as, in order
    // requestId, cardId, revision, answer.
    static const ReadRow<Request::CardAnswer> cards[] = {
        {"card-1.1",
         R"({"type":"card.answer","requestId":"s","cardId":"c1","revision":2,"answer":{}})",
         {"s", "c1", 2, CardAnswer{}}},
        {"card-1.2",
         R"({"type":"card.answer","requestId":"s","cardId":"c1","revision":-1,"answer":{"choice":null,"text":"ok","done":null}})",
         {"s", "c1", -1, CardAnswer{{}, "ok", {}}}},
        {"card-1.3",
         R"({"type":"card.answer","launchId":"l1","answer":{"choice":"A","done":false,"note":1},"revision":9223372036854775807,"cardId":"c1","requestId":"s"})",
         {"s", "c1", 9223372036854775807, CardAnswer{"A", {}, false}}},
    };
    expect_reads<Request::CardAnswer>(cards);

    // task.control needs requestId and action, while launchId and computerUse are optional. cardId
    // is not part of a control, so control-1.3 ignores it. ControlCommand order is requestId,
    // action, launchId, computerUse.
    static const ReadRow<Request::Control> controls[] = {
        {"control-1.1",
         R"({"type":"task.control","requestId":"s","action":"pause"})",
         {ControlCommand{"s", "pause", {}, {}}}},
        {"control-1.2",
         R"({"type":"task.control","requestId":"s","action":"stop","launchId":null})",
         {ControlCommand{"s", "stop", {}, {}}}},
        {"control-1.3",
         R"({"type":"task.control","requestId":"s","action":"restart","launchId":"l1","cardId":"c"})",
         {ControlCommand{"s", "restart", "l1", {}}}},
        {"control-1.4",
         R"({"type":"task.control","requestId":"s","action":"continue","computerUse":false})",
         {ControlCommand{"s", "continue", {}, false}}},
    };
    expect_reads<Request::Control>(controls);
}

TEST(CardRequests, Rejected) {
    // answer must be an object, never null, text, number or array. revision must be an integer
    // within i64: 9223372036854775808 is one past the maximum, and 3.0 is refused though whole. A
    // repeated key inside answer is refused. In card-2.13 several fields are missing, yet
    // requestId is the one named. A null action is refused, though a null launchId reads.
    static const ErrorRow rows[] = {
        {"card-2.1", R"({"type":"card.answer","requestId":"s","cardId":"c1","revision":2,"answer":null})",
         "invalid type: null, expected struct CardAnswer"},
        {"card-2.2", R"({"type":"card.answer","requestId":"s","cardId":"c1","revision":2,"answer":"A"})",
         "invalid type: string, expected struct CardAnswer"},
        {"card-2.3", R"({"type":"card.answer","requestId":"s","cardId":"c1","revision":2,"answer":3})",
         "invalid type: integer `3`, expected struct CardAnswer"},
        {"card-2.4",
         R"({"type":"card.answer","requestId":"s","cardId":"c1","revision":2,"answer":["A",null,null]})",
         "invalid type: sequence, expected struct CardAnswer"},
        {"card-2.5",
         R"({"type":"card.answer","requestId":"s","cardId":"c1","revision":9223372036854775808,"answer":{}})",
         "invalid value: integer `9223372036854775808`, expected i64"},
        {"card-2.6", R"({"type":"card.answer","requestId":"s","cardId":"c1","revision":3.0,"answer":{}})",
         "invalid type: floating point `3.0`, expected i64"},
        {"card-2.7", R"({"type":"card.answer","requestId":"s","cardId":"c1","revision":"3","answer":{}})",
         "invalid type: string, expected i64"},
        {"card-2.8", R"({"type":"card.answer","requestId":"s","cardId":5,"revision":3,"answer":{}})",
         "invalid type: integer `5`, expected a string"},
        {"card-2.9",
         R"({"type":"card.answer","requestId":"s","cardId":"c1","revision":3,"answer":{"done":"yes"}})",
         "invalid type: string, expected a boolean"},
        {"card-2.10",
         R"({"type":"card.answer","requestId":"s","cardId":"c1","revision":3,"answer":{"choice":1}})",
         "invalid type: integer `1`, expected a string"},
        {"card-2.11",
         R"({"type":"card.answer","requestId":"s","cardId":"c1","revision":3,"answer":{"text":"a","text":"b"}})",
         "duplicate field `text`"},
        {"card-2.12", R"({"type":"card.answer","requestId":"s","cardId":"c1","answer":{}})",
         "missing field `revision`"},
        {"card-2.13", R"({"type":"card.answer","answer":{}})", "missing field `requestId`"},
        {"card-2.14", R"({"type":"card.answer","requestId":"s","cardId":"c1","revision":null,"answer":{}})",
         "invalid type: null, expected i64"},
        {"control-2.1", R"({"type":"task.control","action":"pause"})", "missing field `requestId`"},
        {"control-2.2", R"({"type":"task.control","requestId":"s"})", "missing field `action`"},
        {"control-2.3", R"({"type":"task.control","requestId":"s","action":null})",
         "invalid type: null, expected a string"},
        {"control-2.4", R"({"type":"task.control","requestId":"s","requestId":"t","action":"pause"})",
         "duplicate field `requestId`"},
        {"control-2.5", R"({"type":"task.control","requestId":"s","action":"stop","launchId":4})",
         "invalid type: integer `4`, expected a string"},
    };
    expect_errors(rows);
}

}  // namespace
