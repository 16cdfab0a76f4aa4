// The preparation, link and phone requests.
#include <gtest/gtest.h>

#include "model/request.h"
#include "request_rows.h"

namespace {

using model::Request;
using request_rows::ErrorRow;
using request_rows::expect_errors;
using request_rows::expect_reads;
using request_rows::ReadRow;

TEST(LinkRequests, Read) {
    // restart is optional and reads as false when absent. The requestId added in computer-1.2 does
    // not change the result from {false, true}.
    static const ReadRow<Request::ComputerPrepare> computer[] = {
        {"computer-1.1", R"({"type":"computer.prepare","enabled":true})", {true, false}},
        {"computer-1.2",
         R"({"type":"computer.prepare","requestId":"shell-9","enabled":false,"restart":true})",
         {false, true}},
    };
    expect_reads<Request::ComputerPrepare>(computer);

    // The only member is an optional requestId. Null and absence both read as empty.
    static const ReadRow<Request::HarnessPrepare> harness[] = {
        {"harness-1.1", R"({"type":"harness.prepare"})", {}},
        {"harness-1.2", R"({"type":"harness.prepare","requestId":null})", {}},
        {"harness-1.3", R"({"type":"harness.prepare","requestId":"shell-3"})", {"shell-3"}},
    };
    expect_reads<Request::HarnessPrepare>(harness);

    // accessToken and expiresAt are each optional, and null reads as absent. expiresAt accepts the
    // full u64 range up to 18446744073709551615, while a negative, fractional or quoted number
    // fails (session-2.1 to 2.3).
    static const ReadRow<Request::VesmarkSession> sessions[] = {
        {"session-1.1", R"({"type":"vesmark.session"})", {}},
        {"session-1.2", R"({"type":"vesmark.session","accessToken":"tok"})", {"tok", {}}},
        {"session-1.3", R"({"type":"vesmark.session","accessToken":null,"expiresAt":null})", {}},
        {"session-1.4",
         R"({"type":"vesmark.session","accessToken":"tok","expiresAt":18446744073709551615})",
         {"tok", 18446744073709551615ull}},
    };
    expect_reads<Request::VesmarkSession>(sessions);

    // accessToken is required, yet an empty string still reads. Only a missing key, null or a
    // non-string value fails.
    static const ReadRow<Request::PhoneToken> tokens[] = {
        {"phone-token-1.1", R"({"type":"phone.token","accessToken":""})", {""}},
    };
    expect_reads<Request::PhoneToken>(tokens);
    static const ReadRow<Request::PhoneDecide> decides[] = {
        {"phone-decide-1.1", R"({"type":"phone.decide","allow":false})", {false}},
    };
    expect_reads<Request::PhoneDecide>(decides);
    // The reader does not check that the bind names a known phone: any string reads.
    static const ReadRow<Request::PhoneRevoke> revokes[] = {
        {"phone-revoke-1.1", R"({"type":"phone.revoke","bind":"no-such-phone"})", {"no-such-phone"}},
    };
    expect_reads<Request::PhoneRevoke>(revokes);
}

TEST(LinkRequests, Rejected) {
    // A missing required member is named in the message. A wrong type names only the expected
    // type. As elsewhere, neither kind of fault carries a position.
    static const ErrorRow rows[] = {
        {"computer-2.1", R"({"type":"computer.prepare","restart":true})", "missing field `enabled`"},
        {"computer-2.2", R"({"type":"computer.prepare","enabled":null})",
         "invalid type: null, expected a boolean"},
        {"computer-2.3", R"({"type":"computer.prepare","enabled":"true"})",
         "invalid type: string, expected a boolean"},
        {"computer-2.4", R"({"type":"computer.prepare","enabled":true,"restart":null})",
         "invalid type: null, expected a boolean"},
        {"harness-2.1", R"({"type":"harness.prepare","requestId":5})",
         "invalid type: integer `5`, expected a string"},
        {"session-2.1", R"({"type":"vesmark.session","expiresAt":-1})",
         "invalid value: integer `-1`, expected u64"},
        {"session-2.2", R"({"type":"vesmark.session","expiresAt":1.5})",
         "invalid type: floating point `1.5`, expected u64"},
        {"session-2.3", R"({"type":"vesmark.session","expiresAt":"1700000000"})",
         "invalid type: string, expected u64"},
        {"session-2.4", R"({"type":"vesmark.session","accessToken":5})",
         "invalid type: integer `5`, expected a string"},
        {"phone-token-2.1", R"({"type":"phone.token","accessToken":null})",
         "invalid type: null, expected a string"},
        {"phone-token-2.2", R"({"type":"phone.token"})", "missing field `accessToken`"},
        {"phone-token-2.3", R"({"type":"phone.token","accessToken":7})",
         "invalid type: integer `7`, expected a string"},
        {"phone-decide-2.1", R"({"type":"phone.decide","allow":"true"})",
         "invalid type: string, expected a boolean"},
        {"phone-decide-2.2", R"({"type":"phone.decide"})", "missing field `allow`"},
        {"phone-revoke-2.1", R"({"type":"phone.revoke"})", "missing field `bind`"},
        {"phone-revoke-2.2", R"({"type":"phone.revoke","bind":null})",
         "invalid type: null, expected a string"},
    };
    expect_errors(rows);
}

// A token sent where another key belongs never reaches the error text. (A
// wrong wire name is shown only when it is a short plain word, which an
// access token never is.)
TEST(LinkRequests, TokensStayOutOfErrors) {
    // Each line puts the same token where the reader fails: as a boolean, as a u64, inside an
    // array where a string belongs, as the tag, and as two array values where phone.token takes
    // one.
    const char* lines[] = {
        R"({"type":"phone.decide","allow":"eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxIn0.secret"})",
        R"({"type":"vesmark.session","expiresAt":"eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxIn0.secret"})",
        R"({"type":"phone.token","accessToken":["eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxIn0.secret"]})",
        R"({"type":"eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxIn0.secret"})",
        R"(["phone.token","eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxIn0.secret","eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxIn0.secret"])",
    };
    for (const char* line : lines) {
        SCOPED_TRACE(line);
        auto r = Request::from_line(line);
        ASSERT_FALSE(r.ok());
        // Type faults name only the kind of value, like `string` in session-2.3, never its text. A
        // refused tag is shown by byte count. So neither searched piece of the token may appear in
        // any message.
        EXPECT_EQ(r.error().message.find("secret"), std::string::npos) << r.error().message;
        EXPECT_EQ(r.error().message.find("eyJ"), std::string::npos) << r.error().message;
    }
}

}  // namespace
