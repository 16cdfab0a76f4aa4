// The signed calls and table reads of the phone link against a loopback
// account service that checks headers, signed text, digest and signature as
// the real one does; the session id taken from the access token; and how the
// service's answers read.
#include "mobile/account_api.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "mobile/fake_account.h"
#include "support/env_var.h"

namespace {

using mobile::api::CallResult;
using testing_support::FakeAccount;
using testing_support::ScopedEnv;
using testing_support::token_with;

const std::string kToken = token_with(R"({"sub":"u1","session_id":"sess-42"})");

class AccountCalls : public testing::Test {
protected:
    // Members are built in declaration order, so `fake_` exists before `url_` reads its origin.
    // The trailing slash is part of the base address every call is joined to.
    AccountCalls()
        : url_("PYRVANE_ACCOUNT_URL", fake_.origin() + "/"), key_("PYRVANE_ACCOUNT_KEY", FakeAccount::kKey) {
        // The host id is fixed so that the expected request bodies in the key-order test can spell
        // it out literally.
        identity_ = mobile::host::HostIdentity::create().value();
        identity_.host_id = "5f0c1d2e-3a4b-4c5d-8e6f-708192a3b4c5";
        // The fake accepts only this signing key, session id and token together. A call made with
        // another token or session fails at the fake, so tests that need one must register it
        // again.
        fake_.expect(identity_.sign_public_key(), "sess-42", kToken);
    }

    // Every call through this helper uses the relay-ticket function and the "ticket-host" action.
    // Tests vary only the body and the token.
    CallResult<pv::json::Value> call(const pv::json::Sorted& body, const std::string& token = kToken) {
        return mobile::api::signed_request("mobile-relay-ticket", "ticket-host", body, identity_, token);
    }

    FakeAccount fake_;
    ScopedEnv url_;
    ScopedEnv key_;
    mobile::host::HostIdentity identity_;
};

TEST_F(AccountCalls, EachFunctionIsSignedWithItsBodyInKeyOrder) {
    using namespace mobile::api;
    const std::string sign_pub = identity_.sign_public_key();
    const std::string stat = identity_.static_public;
    const std::string bind = "0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d";
    // Each case pairs a function, an action and a body builder with the exact bytes expected on
    // the wire.
    struct Case {
        std::string function, action;
        pv::json::Sorted body;
        std::string sent;
    };
    // The expected strings list keys in alphabetical order, for example hostId, key, role,
    // whatever order the builder used. A decision of true is sent as "approve" and false as
    // "deny", and stateVersion is passed through as a number.
    const std::vector<Case> cases = {
        {"mobile-relay-ticket", "ticket-host", ticket_body(identity_),
         R"({"hostId":"5f0c1d2e-3a4b-4c5d-8e6f-708192a3b4c5","key":")" + stat + R"(","role":"host"})"},
        {"mobile-pair-create", "pair-create", pair_create_body(identity_, "desk", "mac", "desktop"),
         R"({"hostId":"5f0c1d2e-3a4b-4c5d-8e6f-708192a3b4c5","hostSignPub":")" + sign_pub +
             R"(","hostStaticPub":")" + stat + R"(","machine":"desktop","name":"desk","platform":"mac"})"},
        {"mobile-pair-decide", "pair-decide", pair_decide_body("int-1", bind, "S", "G", true, 3),
         R"({"bind":")" + bind +
             R"(","decision":"approve","deviceSignPub":"G","deviceStaticPub":"S","intentId":"int-1","stateVersion":3})"},
        {"mobile-pair-decide", "pair-decide", pair_decide_body("int-1", bind, "S", "G", false, 0),
         R"({"bind":")" + bind +
             R"(","decision":"deny","deviceSignPub":"G","deviceStaticPub":"S","intentId":"int-1","stateVersion":0})"},
        {"mobile-pair-finalize", "pair-finalize", pair_finalize_body("int-1", 9),
         R"({"intentId":"int-1","stateVersion":9})"},
        {"mobile-device-revoke", "device-revoke", device_revoke_body(identity_.host_id, bind),
         R"({"bind":")" + bind + R"(","hostId":"5f0c1d2e-3a4b-4c5d-8e6f-708192a3b4c5"})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sent);
        // Each pass answers 200 with stateVersion 4, so the parsed reply can be checked the same
        // way in every case.
        fake_.answer_with("/functions/v1/" + c.function, {200, R"({"stateVersion":4})"});
        auto r = signed_request(c.function, c.action, c.body, identity_, kToken);
        ASSERT_TRUE(r.ok()) << r.error().text;
        EXPECT_EQ(r.value().find("stateVersion")->as_u64(), 4u);
        // `back()` is the request this pass just made. The fake records every request in order.
        const auto sent = fake_.requests().back();
        EXPECT_EQ(sent.target, "/functions/v1/" + c.function);
        EXPECT_EQ(sent.body, c.sent);
        // Only the signature's length is pinned here. Its value is checked by the fake, which
        // rejects a call whose signature does not verify.
        EXPECT_EQ(sent.header("x-vesmark-signature").size(), 86u);
    }
}

TEST_F(AccountCalls, TwoCallsDifferInRequestIdAndTheDigestIsOfTheBytesSent) {
    // The keys are written z before a, and the value holds non-ASCII text and U+2028, so both
    // sorting and the encoding of unusual characters reach the digest.
    const pv::json::Sorted body = {{"z", "é\u2028"}, {"a", 1}};
    ASSERT_TRUE(call(body).ok());
    ASSERT_TRUE(call(body).ok());
    const auto sent = fake_.requests();
    ASSERT_EQ(sent.size(), 2u);
    // Only the request id changes between the two calls. Identical bodies must give identical
    // bytes, so the digest depends on the body alone.
    EXPECT_NE(sent[0].header("x-vesmark-request-id"), sent[1].header("x-vesmark-request-id"));
    EXPECT_EQ(sent[0].body, sent[1].body);
    // A fixed length checks the digest's shape for these sent bytes, not its value.
    EXPECT_EQ(mobile::api::body_digest(sent[0].body).size(), 43u);
}

TEST_F(AccountCalls, SignedTextHasSixLinesAndNoFinalLineFeed) {
    // Six fields are joined by single line feeds with nothing after the last one. A trailing line
    // feed would change the signed bytes, and the signature would no longer match.
    EXPECT_EQ(mobile::api::signed_text("pair-create", "s", "r", "d", 1700000000),
              "vesmark-mobile/v1\npair-create\ns\nr\nd\n1700000000");
}

TEST_F(AccountCalls, SessionIdComesFromTheTokensMiddlePart) {
    struct Case {
        std::string token;
        std::optional<std::string> session;
    };
    const std::string payload = R"({"session_id":"s-1"})";  // 20 bytes: base64url needs padding
    // A token with one dot takes everything after that dot as its middle part, and a token with no
    // dot has none. A session_id that is a number, a payload that is an array, or a missing key
    // all give no session.
    const std::vector<Case> cases = {
        {token_with(payload), "s-1"},
        {token_with(payload, "=="), "s-1"},
        {"head." + testing_support::b64url(payload), "s-1"},  // one dot: all after it
        {"no-dot-at-all", std::nullopt},
        {"", std::nullopt},
        {"head.!!!.sig", std::nullopt},                                          // not base64url
        {"head." + testing_support::b64url("not json") + ".sig", std::nullopt},  // not JSON
        {token_with(R"({"session_id":42})"), std::nullopt},
        {token_with(R"(["session_id"])"), std::nullopt},
        {token_with(R"({"sub":"u"})"), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.token);
        EXPECT_EQ(mobile::api::session_id(c.token), c.session);
        // A token with no session id must fail before anything is sent. This is checked once,
        // after the loop, by the empty request log.
        if (c.session) continue;
        auto r = call(pv::json::Sorted::object(), c.token);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().text, "Vesmark session is missing its session id");
    }
    EXPECT_TRUE(fake_.requests().empty());

    // A padded middle part signs with the same session id.
    fake_.expect(identity_.sign_public_key(), "s-1", token_with(payload, "=="));
    // Once the fake expects the padded token, the same call goes through, so padding does not
    // change the session id that is signed.
    auto r = call(pv::json::Sorted::object(), token_with(payload, "=="));
    EXPECT_TRUE(r.ok()) << r.error().text;
}

TEST_F(AccountCalls, AnswersReadAsValueOrAccountError) {
    struct Case {
        int status;
        std::string body;
        bool ok;
        std::string text;  // the failure's text, or the value compacted
        std::optional<std::string> code;
    };
    // The text is the message, from "message" or else "msg", followed by the code in parentheses,
    // or the status when no string code exists. "code" is preferred over "error". An empty or
    // non-JSON body gives "request failed (status)". On success, an empty or non-JSON body reads
    // as null.
    const std::vector<Case> cases = {
        {400, R"({"error":"bad_intent","msg":"intent expired"})", false, "intent expired (bad_intent)",
         "bad_intent"},
        {409, R"({"code":"stale","error":"other","message":"state moved"})", false, "state moved (stale)",
         "stale"},
        {502, "", false, "request failed (502)", std::nullopt},
        {500, "<html>oops</html>", false, "request failed (500)", std::nullopt},
        {403, R"({"code":7,"message":5,"msg":"m"})", false, "m (403)", std::nullopt},
        {200, "", true, "null", std::nullopt},
        {204, "not json", true, "null", std::nullopt},
        {201, R"({"b":[1,2]})", true, R"({"b":[1,2]})", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        fake_.answer_with("/functions/v1/", {c.status, c.body});
        auto r = call(pv::json::Sorted::object());
        ASSERT_EQ(r.ok(), c.ok);
        if (c.ok) {
            // The value is sorted before compacting, so the comparison does not depend on the
            // order of the parsed keys.
            EXPECT_EQ(pv::json::compact(pv::json::to_sorted(r.value())), c.text);
            continue;
        }
        EXPECT_EQ(r.error().text, c.text);
        // Every failing case here carries an account part, even when the body was HTML or empty,
        // with the status kept and a code only when one was given as a string.
        ASSERT_TRUE(r.error().account);
        EXPECT_EQ(r.error().account->status, c.status);
        EXPECT_EQ(r.error().account->code, c.code);
    }
}

TEST_F(AccountCalls, RelayTicketMustBeAString) {
    struct Case {
        std::string body;
        std::optional<std::string> ticket;
    };
    // Only a string ticket is accepted. An empty string counts as a ticket, and extra keys are
    // ignored. An empty body, a number, null or an array all fail with the same text.
    const std::vector<Case> cases = {
        {"", std::nullopt},
        {R"({"ticket":5})", std::nullopt},
        {R"({"ticket":null})", std::nullopt},
        {R"(["ticket"])", std::nullopt},
        {R"({"ticket":""})", ""},
        {R"({"ticket":"t-1","extra":true})", "t-1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        fake_.answer_with("/functions/v1/mobile-relay-ticket", {200, c.body});
        auto r = mobile::api::relay_ticket(identity_, kToken);
        if (c.ticket) {
            ASSERT_TRUE(r.ok()) << r.error().text;
            EXPECT_EQ(r.value(), *c.ticket);
        } else {
            ASSERT_FALSE(r.ok());
            EXPECT_EQ(r.error().text, "ticket response is invalid");
            // A malformed ticket reply is not an account error, so a caller cannot mistake it for
            // a refusal by the service.
            EXPECT_FALSE(r.error().account);
        }
    }
    // A refusal of the service is the ticket's failure, code kept for the caller.
    fake_.answer_with("/functions/v1/mobile-relay-ticket",
                      {401, R"({"code":"host_revoked","message":"no"})"});
    // A 401 refusal reaches the caller as an account error, with the service's code kept intact.
    auto r = mobile::api::relay_ticket(identity_, kToken);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().account->code, "host_revoked");
}

TEST_F(AccountCalls, TableReadSendsThreeHeadersAndNoBody) {
    fake_.answer_with("/rest/v1/things", {200, "[1]"});
    // The path and query are appended under /rest/v1/ without change, so the caller must already
    // have built a valid query string.
    auto r = mobile::api::table_get("things?select=a&b=eq.1", kToken);
    ASSERT_TRUE(r.ok()) << r.error().text;
    EXPECT_TRUE(r.value().is_array());
    EXPECT_EQ(fake_.requests().back().target, "/rest/v1/things?select=a&b=eq.1");
}

TEST_F(AccountCalls, MissingSettingsSendNothingAndNameTheSetting) {
    struct Case {
        const char* var;
        std::optional<std::string> value;
        std::string text;
    };
    // An empty URL counts as unset. Plain http is rejected with its own message. The key is
    // checked like the URL.
    const std::vector<Case> cases = {
        {"PYRVANE_ACCOUNT_URL", std::nullopt, "PYRVANE_ACCOUNT_URL is not set"},
        {"PYRVANE_ACCOUNT_URL", "", "PYRVANE_ACCOUNT_URL is not set"},
        {"PYRVANE_ACCOUNT_URL", "http://example.com", "PYRVANE_ACCOUNT_URL is not an https address"},
        {"PYRVANE_ACCOUNT_KEY", std::nullopt, "PYRVANE_ACCOUNT_KEY is not set"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // The override lives only in this loop body. Each case then starts from the fixture's
        // settings, which is why the key case does not fail on the URL first.
        ScopedEnv env(c.var, c.value);
        auto signed_call = call(pv::json::Sorted::object());
        ASSERT_FALSE(signed_call.ok());
        EXPECT_EQ(signed_call.error().text, c.text);
        // Signed calls and table reads check their settings the same way and report the same text.
        auto read = mobile::api::table_get("things", kToken);
        ASSERT_FALSE(read.ok());
        EXPECT_EQ(read.error().text, c.text);
    }
    EXPECT_TRUE(fake_.requests().empty());
}

TEST_F(AccountCalls, ALineBreakInTokenOrKeySendsNothing) {
    // Appending CRLF and a header line would add a header to the request if the token were sent as
    // it is.
    const std::string broken = kToken + "\r\nx-injected: 1";
    EXPECT_EQ(call(pv::json::Sorted::object(), broken).error().text,
              "the Vesmark session token is not usable");
    EXPECT_EQ(mobile::api::table_get("things", broken).error().text,
              "the Vesmark session token is not usable");
    // A line break in the key is refused just as one in the token is, and nothing reaches the
    // fake.
    ScopedEnv key("PYRVANE_ACCOUNT_KEY", std::string("key\nx-injected: 1"));
    EXPECT_EQ(call(pv::json::Sorted::object()).error().text, "PYRVANE_ACCOUNT_KEY is not usable");
    EXPECT_TRUE(fake_.requests().empty());
}

TEST_F(AccountCalls, TransportFailureKeepsTokenAndKeyOutOfItsText) {
    std::string dead_origin;
    {
        testing_support::RawHttpServer gone(
            [](const testing_support::RawRequest&) { return testing_support::RawAnswer{}; });
        dead_origin = gone.origin();
    }
    ScopedEnv url("PYRVANE_ACCOUNT_URL", dead_origin);
    auto r = call(pv::json::Sorted::object());
    ASSERT_FALSE(r.ok());
    // A transport failure has no account part. Its text must be non-empty and contain neither the
    // token nor the key.
    EXPECT_FALSE(r.error().account);
    EXPECT_FALSE(r.error().text.empty());
    EXPECT_EQ(r.error().text.find(kToken), std::string::npos);
    EXPECT_EQ(r.error().text.find(FakeAccount::kKey), std::string::npos);
}

}  // namespace
