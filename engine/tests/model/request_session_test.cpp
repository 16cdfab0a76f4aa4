// The session requests (reply, history, keys, send, answer, focus, attach)
// and the agent answer record.
#include <gtest/gtest.h>

#include "model/request.h"
#include "request_rows.h"

namespace {

using model::AgentAnswer;
using model::Request;
using request_rows::ErrorRow;
using request_rows::expect_errors;
using request_rows::expect_reads;
using request_rows::ReadRow;
using Picks = std::vector<std::vector<std::uint64_t>>;

// Each table below goes through expect_reads, which reads every line with Request::from_line and
// compares the resulting variant with the row's want value using ==. A line that is rejected, or
// that reads as another variant, fails under the row's name. Member order in a line never matters,
// and unknown members are skipped.
TEST(SessionRequests, Read) {
    // In the second reply row the members come in reverse order and "extra" holds a nested object
    // and array, and the line still reads. An empty text is a value, not a missing field, and the
    // escaped newline reaches the text as a real newline.
    static const ReadRow<Request::Reply> replies[] = {
        {"reply-1.1",
         R"({"type":"reply","requestId":"shell-1","agentId":"a1","text":""})",
         {"shell-1", "a1", ""}},
        {"reply-1.2",
         R"({"agentId":"a1","text":"hi\nthere","extra":{"k":[1]},"requestId":"shell-2","type":"reply"})",
         {"shell-2", "a1", "hi\nthere"}},
    };
    expect_reads<Request::Reply>(replies);

    // The fourth Keys member is the optional promptId: absent and explicit null both read as
    // unset, and "p9" reads as set. Key names pass through as given, so mixed case ("Escape" next
    // to "tab") and non-ASCII text such as "é" are kept unchanged.
    static const ReadRow<Request::Keys> keys[] = {
        {"keys-1.1", R"({"type":"keys","requestId":"s","agentId":"a1","keys":[]})", {"s", "a1", {}, {}}},
        {"keys-1.2",
         R"({"type":"keys","requestId":"s","agentId":"a1","keys":["Escape","tab","y"]})",
         {"s", "a1", {"Escape", "tab", "y"}, {}}},
        {"keys-1.3",
         R"({"type":"keys","requestId":"s","agentId":"a1","keys":["y"],"promptId":null})",
         {"s", "a1", {"y"}, {}}},
        {"keys-1.4",
         R"({"type":"keys","requestId":"s","agentId":"a1","keys":["Enter","é"],"promptId":"p9"})",
         {"s", "a1", {"Enter", "é"}, "p9"}},
    };
    expect_reads<Request::Keys>(keys);

    // For send, key has three distinct readings: absent and null both give no key, while "" gives
    // a key that is present but empty. A change that folds the empty string into the missing case
    // breaks send-1.2.
    static const ReadRow<Request::Send> sends[] = {
        {"send-1.1", R"({"type":"send","requestId":"s","agentId":"a1","text":"go"})", {"s", "a1", "go", {}}},
        {"send-1.2",
         R"({"type":"send","requestId":"s","agentId":"a1","text":"go","key":""})",
         {"s", "a1", "go", ""}},
        {"send-1.3",
         R"({"type":"send","requestId":"s","agentId":"a1","text":"go","key":null})",
         {"s", "a1", "go", {}}},
    };
    expect_reads<Request::Send>(sends);

    // Builds the expected AgentAnswer. Picks default to empty, so the unit kinds (yes, no, always)
    // compare against an empty pick list.
    auto answer = [](AgentAnswer::Kind k, Picks p = {}) { return AgentAnswer{k, std::move(p)}; };
    // The answer member is read from an object tagged by "kind" or from an array whose first
    // element is the kind and whose second holds the picks. The kind may be its word or its index:
    // kind 3 selects Picks in answer-1.6 and kind 0 selects Yes in answer-1.7. These indexes
    // follow the order of kAgentAnswerWords, which AnswerWordsInOrder checks. Picks are kept
    // exactly as sent, with repeats and empty inner lists.
    static const ReadRow<Request::Answer> answers[] = {
        {"answer-1.1",
         R"({"type":"answer","requestId":"s","agentId":"a1","promptId":"p1","answer":{"kind":"yes"}})",
         {"s", "a1", "p1", answer(AgentAnswer::Kind::Yes)}},
        // Unit kinds ignore every other member, whatever it holds.
        {"answer-1.2",
         R"({"type":"answer","requestId":"s","agentId":"a1","promptId":"p1","answer":{"picks":"x","kind":"no","kind2":1}})",
         {"s", "a1", "p1", answer(AgentAnswer::Kind::No)}},
        {"answer-1.3",
         R"({"type":"answer","requestId":"s","agentId":"a1","promptId":"p1","answer":{"kind":"always","picks":[[0]]}})",
         {"s", "a1", "p1", answer(AgentAnswer::Kind::Always)}},
        // The reader checks nothing of picks beyond their shape.
        {"answer-1.4",
         R"({"type":"answer","requestId":"s","agentId":"a1","promptId":"p1","answer":{"picks":[[2,0,2],[],[99]],"kind":"picks"}})",
         {"s", "a1", "p1", answer(AgentAnswer::Kind::Picks, {{2, 0, 2}, {}, {99}})}},
        {"answer-1.5",
         R"({"type":"answer","requestId":"s","agentId":"a1","promptId":"p1","answer":{"kind":"picks","picks":[]}})",
         {"s", "a1", "p1", answer(AgentAnswer::Kind::Picks)}},
        // The kind by number.
        {"answer-1.6",
         R"({"type":"answer","requestId":"s","agentId":"a1","promptId":"p1","answer":{"kind":3,"picks":[[1]]}})",
         {"s", "a1", "p1", answer(AgentAnswer::Kind::Picks, {{1}})}},
        {"answer-1.7",
         R"({"type":"answer","requestId":"s","agentId":"a1","promptId":"p1","answer":{"kind":0}})",
         {"s", "a1", "p1", answer(AgentAnswer::Kind::Yes)}},
        // The answer's own array form.
        {"answer-1.8",
         R"({"type":"answer","requestId":"s","agentId":"a1","promptId":"p1","answer":["no"]})",
         {"s", "a1", "p1", answer(AgentAnswer::Kind::No)}},
        {"answer-1.9",
         R"({"type":"answer","requestId":"s","agentId":"a1","promptId":"p1","answer":[3,[[0,1]]]})",
         {"s", "a1", "p1", answer(AgentAnswer::Kind::Picks, {{0, 1}})}},
    };
    expect_reads<Request::Answer>(answers);

    // The agentId here matches no agent and the line still reads, because the reader only checks
    // the line's shape.
    static const ReadRow<Request::Focus> focus[] = {
        {"focus-1.1", R"({"type":"focus","requestId":"s","agentId":"nobody-knows"})", {"s", "nobody-knows"}},
    };
    expect_reads<Request::Focus>(focus);
    // The line puts agentId before requestId, but the wanted value is still written in the
    // struct's order {requestId, agentId}.
    static const ReadRow<Request::Attach> attach[] = {
        {"attach-1.1", R"({"type":"attach","agentId":"a1","requestId":"s"})", {"s", "a1"}},
    };
    expect_reads<Request::Attach>(attach);
}

// Every row must be refused. expect_errors compares the whole message text, so changing a
// message's wording, or which problem is reported first, breaks these rows.
TEST(SessionRequests, Rejected) {
    // Missing members are named in the message. A null or wrong type is reported by the JSON type
    // found, and an integer is echoed, as in `5`. A repeated agentId is refused even though either
    // copy would be valid. For a map in a text slot the message names only "map", so nothing
    // inside the map appears in it (reply-2.7).
    static const ErrorRow rows[] = {
        {"reply-2.1", R"({"type":"reply","requestId":"s","agentId":"a1","text":null})",
         "invalid type: null, expected a string"},
        {"reply-2.2", R"({"type":"reply","requestId":"s","agentId":"a1","text":5})",
         "invalid type: integer `5`, expected a string"},
        {"reply-2.3", R"({"type":"reply","agentId":"a1","text":"x"})", "missing field `requestId`"},
        {"reply-2.4", R"({"type":"reply","requestId":"s","text":"x"})", "missing field `agentId`"},
        {"reply-2.5", R"({"type":"reply","requestId":"s","agentId":"a1"})", "missing field `text`"},
        {"reply-2.6", R"({"type":"reply","requestId":"s","agentId":"a1","agentId":"a2","text":"x"})",
         "duplicate field `agentId`"},
        // A secret sent in a text key's place is not shown.
        {"reply-2.7", R"({"type":"reply","requestId":"s","agentId":"a1","text":{"token":"sk-secret"}})",
         "invalid type: map, expected a string"},
        {"history-2.1", R"({"type":"history","requestId":"s"})", "missing field `agentId`"},
        {"history-2.2", R"({"type":"history","requestId":1,"agentId":"a1"})",
         "invalid type: integer `1`, expected a string"},
        {"focus-2.1", R"({"type":"focus","agentId":"a1"})", "missing field `requestId`"},
        {"attach-2.1", R"({"type":"attach","requestId":"s","agentId":null})",
         "invalid type: null, expected a string"},
        {"attach-2.2", R"({"type":"attach","requestId":"s","agentId":7})",
         "invalid type: integer `7`, expected a string"},
        {"attach-2.3", R"({"type":"attach","requestId":"s"})", "missing field `agentId`"},
        {"keys-2.1", R"({"type":"keys","requestId":"s","agentId":"a1","keys":["y",5]})",
         "invalid type: integer `5`, expected a string"},
        {"keys-2.2", R"({"type":"keys","requestId":"s","agentId":"a1","keys":null})",
         "invalid type: null, expected a sequence"},
        {"keys-2.3", R"({"type":"keys","requestId":"s","agentId":"a1"})", "missing field `keys`"},
        {"keys-2.4", R"({"type":"keys","requestId":"s","agentId":"a1","keys":"y"})",
         "invalid type: string, expected a sequence"},
        {"keys-2.5", R"({"type":"keys","requestId":"s","agentId":"a1","keys":[],"promptId":7})",
         "invalid type: integer `7`, expected a string"},
        {"send-2.1", R"({"type":"send","requestId":"s","agentId":"a1"})", "missing field `text`"},
        {"send-2.2", R"({"type":"send","requestId":"s","agentId":"a1","text":"x","key":9})",
         "invalid type: integer `9`, expected a string"},
        {"answer-2.1", R"({"type":"answer","requestId":"s","agentId":"a1","answer":{"kind":"yes"}})",
         "missing field `promptId`"},
        {"answer-2.2", R"({"type":"answer","requestId":"s","agentId":"a1","promptId":"p1"})",
         "missing field `answer`"},
    };
    expect_errors(rows);
}

// Checks the exact refusal text for malformed answer members in the object form, the kind itself
// and the array form. Unlike the tables above, each row holds only the answer value, not a whole
// line.
TEST(SessionRequests, BadAgentAnswers) {
    // The answer member alone; each row is put into a full answer line.
    static const struct {
        const char* name;
        // Raw JSON text spliced after "answer": in the line, so it must be one complete JSON
        // value.
        const char* answer;
        // A few kind rows are less obvious. Matching is case-sensitive, so "Yes" is unknown.
        // "maybe" is echoed, but some unknown words appear only as their byte length, such as `<3
        // bytes>`. Index 4 is past the four kinds, while -1, 1.0 and null are not kind identifiers
        // at all. Picks must be lists of non-negative integers. In the array form a unit kind
        // expects nothing after the word, and picks expects exactly one element after it.
        const char* error;
    } rows[] = {
        {"agent-answer-1.1", R"("yes")", "invalid type: string, expected internally tagged enum Answer"},
        {"agent-answer-1.2", "null", "invalid type: null, expected internally tagged enum Answer"},
        {"agent-answer-1.3", "true", "invalid type: boolean `true`, expected internally tagged enum Answer"},
        {"agent-answer-1.4", "{}", "missing field `kind`"},
        {"agent-answer-1.5", R"({"picks":[[0]]})", "missing field `kind`"},
        {"agent-answer-1.6", R"({"kind":"yes","kind":"yes"})", "duplicate field `kind`"},
        {"agent-answer-1.7", R"({"kind":"maybe"})",
         "unknown variant `maybe`, expected one of `yes`, `always`, `no`, `picks`"},
        {"agent-answer-1.8", R"({"kind":"Yes"})",
         "unknown variant `<3 bytes>`, expected one of `yes`, `always`, `no`, `picks`"},
        {"agent-answer-1.9", R"({"kind":"pw=hunter2!"})",
         "unknown variant `<11 bytes>`, expected one of `yes`, `always`, `no`, `picks`"},
        {"agent-answer-1.10", R"({"kind":4})",
         "invalid value: integer `4`, expected variant index 0 <= i < 4"},
        {"agent-answer-1.11", R"({"kind":-1})", "invalid type: integer `-1`, expected variant identifier"},
        {"agent-answer-1.12", R"({"kind":1.0})",
         "invalid type: floating point `1.0`, expected variant identifier"},
        {"agent-answer-1.13", R"({"kind":null})", "invalid type: null, expected variant identifier"},
        {"agent-answer-2.1", R"({"kind":"picks"})", "missing field `picks`"},
        {"agent-answer-2.2", R"({"kind":"picks","picks":[[-1]]})",
         "invalid value: integer `-1`, expected u64"},
        {"agent-answer-2.3", R"({"kind":"picks","picks":[[1.0]]})",
         "invalid type: floating point `1.0`, expected u64"},
        {"agent-answer-2.4", R"({"kind":"picks","picks":[["1"]]})", "invalid type: string, expected u64"},
        {"agent-answer-2.5", R"({"kind":"picks","picks":[1]})",
         "invalid type: integer `1`, expected a sequence"},
        {"agent-answer-2.6", R"({"kind":"picks","picks":null})", "invalid type: null, expected a sequence"},
        {"agent-answer-2.7", R"({"kind":"picks","picks":[],"picks":[]})", "duplicate field `picks`"},
        {"agent-answer-3.1", "[]", "missing field `kind`"},
        {"agent-answer-3.2", R"(["yes",1])", "invalid length 1, expected 0 elements in sequence"},
        {"agent-answer-3.3", R"(["picks"])",
         "invalid length 0, expected struct variant Answer::Picks with 1 element"},
        {"agent-answer-3.4", R"(["picks",[],[]])", "invalid length 2, expected 1 element in sequence"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The closing brace finishes the outer request object that the prefix opens.
        std::string line = R"({"type":"answer","requestId":"s","agentId":"a1","promptId":"p1","answer":)" +
                           std::string(row.answer) + "}";
        auto r = Request::from_line(line);
        // ASSERT rather than EXPECT, because the next line calls error() and is only reached when
        // the read failed. A row that reads ends the whole test here.
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().message, row.error);
    }
}

// For each index i, the word at kAgentAnswerWords[i] must read through variant_from_str as the
// kind whose numeric value is i. Numeric kinds in the request rows depend on this agreement
// between the word list and the enum order.
TEST(SessionRequests, AnswerWordsInOrder) {
    for (std::size_t i = 0; i < model::kAgentAnswerWords.size(); ++i) {
        auto k = AgentAnswer::variant_from_str(model::kAgentAnswerWords[i]);
        ASSERT_TRUE(k.ok());
        EXPECT_EQ(static_cast<std::size_t>(*k), i);
    }
}

}  // namespace
