// The account service against a fake service on 127.0.0.1 with a test clock:
// the token request (request line, headers, bodies, reply reading and
// failure texts), the password sign-in, the restore, publishing, the
// keep-fresh loop's timing and endings, and the sign-out request.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include "account/session_flows.h"
#include "account/token_request.h"
#include "account_support.h"

namespace {

using namespace account_test;
using account::Instant;

std::string text_of(const pv::Result<os::AccountSession>& r) {
    return r.ok() ? "session " + r->access_token : r.error().message;
}

// The fake environment returns `url` for PYRVANE_ACCOUNT_URL and `key` for any other name asked
// for, so each case sets both settings at once.
TEST(AccountService, FromTheEnvironment) {
    struct Case {
        const char* name;
        const char* url;
        const char* key;
        std::string base;
        std::string unavailable;  // empty: usable
    };
    // A setting is the whole reason: no advice about the network.
    const std::string unset = "Can't reach Vesmark's sign-in service: PYRVANE_ACCOUNT_URL is not set";
    const Case cases[] = {
        {"unset", nullptr, "k", "", unset},
        {"empty", "", "k", "", unset},
        {"https", "https://acct.example.com", "k", "https://acct.example.com/auth/v1", ""},
        {"trailing slash", "https://acct.example.com/", "k", "https://acct.example.com/auth/v1", ""},
        {"loopback http", "http://127.0.0.1:9999", "k", "http://127.0.0.1:9999/auth/v1", ""},
        {"plain http elsewhere", "http://acct.example.com", "k", "http://acct.example.com/auth/v1",
         "Can't reach Vesmark's sign-in service: PYRVANE_ACCOUNT_URL must be an https address, or http to "
         "this computer"},
        {"no key", "https://acct.example.com", nullptr, "https://acct.example.com/auth/v1",
         "Can't reach Vesmark's sign-in service: PYRVANE_ACCOUNT_KEY is not set"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto s = account::service_from_env([&](const char* name) -> const char* {
            return std::string_view(name) == "PYRVANE_ACCOUNT_URL" ? c.url : c.key;
        });
        EXPECT_EQ(s.auth_base, c.base);
        EXPECT_EQ(s.unavailable ? s.unavailable->full_text() : "", c.unavailable);
    }
}

// Each case reads one reply body at a fixed instant and compares the email and the whole seconds
// until expiry, or the error text.
TEST(AccountService, ReadingTheReply) {
    const Instant now{};
    struct Case {
        const char* name;
        std::string body;
        std::string want;  // "error: ..." or "<email>|<seconds>"
    };
    // The pinned lifetimes are these: 0 is raised to 60, 100000 is lowered to 86400, 120 is kept,
    // and a negative, textual or missing lifetime gives 3600, as does 3600.5. A null or missing
    // email gives "Vesmark account", while an empty string is kept as empty.
    const Case cases[] = {
        {"expires_in 0", R"({"access_token":"a","refresh_token":"r","expires_in":0})", "Vesmark account|60"},
        {"expires_in 100000", R"({"access_token":"a","refresh_token":"r","expires_in":100000})",
         "Vesmark account|86400"},
        {"expires_in 3600.5", R"({"access_token":"a","refresh_token":"r","expires_in":3600.5})",
         "Vesmark account|3600"},
        {"expires_in -5", R"({"access_token":"a","refresh_token":"r","expires_in":-5})",
         "Vesmark account|3600"},
        {"expires_in as text", R"({"access_token":"a","refresh_token":"r","expires_in":"60"})",
         "Vesmark account|3600"},
        {"no expires_in", R"({"access_token":"a","refresh_token":"r"})", "Vesmark account|3600"},
        {"expires_in 120", R"({"access_token":"a","refresh_token":"r","expires_in":120})",
         "Vesmark account|120"},
        {"email", R"({"access_token":"a","refresh_token":"r","user":{"email":"ada@example.com"}})",
         "ada@example.com|3600"},
        {"email null", R"({"access_token":"a","refresh_token":"r","user":{"email":null}})",
         "Vesmark account|3600"},
        {"email missing", R"({"access_token":"a","refresh_token":"r","user":{}})", "Vesmark account|3600"},
        {"email empty", R"({"access_token":"a","refresh_token":"r","user":{"email":""}})", "|3600"},
        {"empty tokens", R"({"access_token":"","refresh_token":""})", "Vesmark account|3600"},
        {"no refresh token", R"({"access_token":"a"})", "error: missing refresh token"},
        {"refresh token not text", R"({"access_token":"a","refresh_token":5})",
         "error: missing refresh token"},
        {"no tokens", R"({"expires_in":60})", "error: missing access token"},
        {"an array", R"([1,2])", "error: missing access token"},
        {"not JSON", "<html>", "error: expected value at line 1 column 1"},
        {"truncated", R"({"access_token":"secret-tok)",
         "error: EOF while parsing a string at line 1 column 27"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = account::read_token_reply(c.body, now);
        std::string got =
            r.ok() ? r->email + "|" +
                         std::to_string(
                             std::chrono::duration_cast<std::chrono::seconds>(r->expires_at - now).count())
                   : "error: " + r.error().full_text();
        EXPECT_EQ(got, c.want);
        // A failed read must never echo token text from the body, even when the parser stops
        // inside that token.
        if (!r.ok()) {
            EXPECT_EQ(r.error().full_text().find("secret-tok"), std::string::npos);
        }
    }
}

// A port on 127.0.0.1 that nothing listens on.
int closed_port() {
    // Binding to port 0 lets the kernel pick a free loopback port, and getsockname reads which one
    // it picked. Closing the socket then leaves that port with no listener, so a connection to it
    // is refused.
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(fd);
    return ntohs(a.sin_port);
}

// One password request is checked: the tokens and email come from the reply, expiry is the fake
// clock's now plus expires_in, and the request carries the key, no bearer and a JSON body with
// sorted keys.
TEST(AccountTokenRequest, RequestLineHeadersAndBody) {
    auto clock = std::make_shared<FakeClock>();
    FakeAccountService fake(clock);
    fake.on([](const Seen&, int) { return Reply{200, token_reply("acc-1", "ref-1", 3600)}; });
    pv::json::Sorted body{{"password", "pw"}, {"email", "a@b.c"}};
    auto r = account::token_request(fake.service(), "password", body, *clock);
    ASSERT_TRUE(r.ok()) << r.failure.error.full_text();
    EXPECT_EQ(r.session->access_token, "acc-1");
    EXPECT_EQ(r.session->refresh_token, "ref-1");
    EXPECT_EQ(r.session->email, "ada@example.com");
    EXPECT_EQ(r.session->expires_at, clock->now() + 3600s);
    auto seen = fake.seen();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].method, "POST");
    EXPECT_EQ(seen[0].target, "/auth/v1/token?grant_type=password");
    EXPECT_EQ(seen[0].apikey, "anon-key");
    EXPECT_EQ(seen[0].authorization, "");
    EXPECT_EQ(seen[0].content_type, "application/json");
    EXPECT_EQ(seen[0].body, R"({"email":"a@b.c","password":"pw"})");

    // The refresh grant goes through the same token endpoint; `seen[1]` is the second request the
    // fake recorded.
    auto refreshed = account::refresh_session(fake.service(), "ref-1", *clock);
    ASSERT_TRUE(refreshed.ok());
    seen = fake.seen();
    EXPECT_EQ(seen[1].target, "/auth/v1/token?grant_type=refresh_token");
    EXPECT_EQ(seen[1].body, R"({"refresh_token":"ref-1"})");
}

TEST(AccountTokenRequest, Failures) {
    auto clock = std::make_shared<FakeClock>();
    FakeAccountService fake(clock);
    // Statuses 400 to 403 give the "check your email and password" text and count as a bad
    // request; 404, 429 and the 5xx statuses give the "problem" text and don't.
    const std::string refused =
        "Vesmark sign-in failed; check your email and password: the service answered with "
        "status ";
    const std::string problem =
        "Vesmark's sign-in service had a problem; try again in a minute: the service answered with status ";
    struct Case {
        const char* name;
        Reply reply;
        std::string text;
        bool bad_request;
    };
    // The service's error_description or msg replaces the bare status, except when it repeats the
    // email that was sent or holds a control character. The size cases place the limit at exactly
    // 1<<20 bytes: one more byte is refused before parsing, while a body of exactly that size is
    // parsed.
    const Case cases[] = {
        {"400", {400, "{}"}, refused + "400", true},
        // The service's own words, in place of the bare status.
        {"400 with the service's text",
         {400, R"({"error":"invalid_grant","error_description":"Invalid login credentials"})"},
         "Vesmark sign-in failed; check your email and password: Invalid login credentials",
         true},
        {"422 with a message",
         {422, R"({"code":422,"msg":"Email not confirmed"})"},
         "Vesmark's sign-in service had a problem; try again in a minute: Email not confirmed",
         false},
        {"400 repeating what was sent",
         {400, R"({"error_description":"no user ada@example.com"})"},
         refused + "400",
         true},
        {"400 with a control character", {400, "{\"msg\":\"bad\\u0007\"}"}, refused + "400", true},
        {"401", {401, "{}"}, refused + "401", true},
        {"402", {402, "{}"}, refused + "402", true},
        {"403", {403, "{}"}, refused + "403", true},
        {"404", {404, "{}"}, problem + "404", false},
        {"429", {429, "{}"}, problem + "429", false},
        {"500", {500, "{}"}, problem + "500", false},
        {"503", {503, "down"}, problem + "503", false},
        {"not JSON", {200, "<html>hi</html>"}, "expected value at line 1 column 1", false},
        {"over 1 MiB",
         {200, std::string((1 << 20) + 1, ' ')},
         "the answer is larger than 1048576 bytes",
         false},
        {"exactly 1 MiB of JSON",
         {200, "{}" + std::string((1 << 20) - 2, ' ')},
         "missing access token",
         false},
        {"missing tokens", {200, R"({"access_token":"a"})"}, "missing refresh token", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Capturing `c` by reference is enough, since each request finishes before the loop moves
        // to the next case.
        fake.on([&](const Seen&, int) { return c.reply; });
        auto r = account::token_request(fake.service(), "password",
                                        pv::json::Sorted{{"email", "ada@example.com"}}, *clock);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.failure.error.full_text(), c.text);
        EXPECT_EQ(account::is_bad_request_error(r.failure), c.bad_request);
    }
}

// Three ways of getting no reply: nothing listens on the port, the service holds the request past
// a one-second limit, and the service is marked unavailable. The first two give the "can't reach"
// text with the host, which is not a bad request; the third returns the unavailable error's text
// unchanged.
TEST(AccountTokenRequest, NoReply) {
    auto clock = std::make_shared<FakeClock>();
    const std::string cant =
        "Can't reach Vesmark's sign-in service (127.0.0.1); check your internet connection: ";
    {
        account::Service s;
        s.auth_base = "http://127.0.0.1:" + std::to_string(closed_port()) + "/auth/v1";
        s.key = "k";
        s.host = "127.0.0.1";
        auto r = account::token_request(s, "password", pv::json::Sorted::object(), *clock);
        ASSERT_FALSE(r.ok());
        EXPECT_TRUE(r.failure.error.full_text().starts_with(cant)) << r.failure.error.full_text();
        EXPECT_FALSE(account::is_bad_request_error(r.failure));
    }
    {
        FakeAccountService fake(clock);
        // The handler blocks inside the fake's server thread until release(), so the client gives
        // up at `s.limit`.
        fake.on([&](const Seen&, int) { return fake.stall(); });
        auto s = fake.service();
        s.limit = 1s;
        auto r = account::token_request(s, "password", pv::json::Sorted::object(), *clock);
        ASSERT_FALSE(r.ok());
        EXPECT_TRUE(r.failure.error.full_text().starts_with(cant)) << r.failure.error.full_text();
        // This lets the held handler return at once instead of waiting out its 20 s, so the fake's
        // destructor can stop the server promptly.
        fake.release();
    }
    {
        account::Service s;
        s.unavailable = pv::Error("no address");
        auto r = account::token_request(s, "password", pv::json::Sorted::object(), *clock);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.failure.error.full_text(), "no address");
    }
}

TEST(AccountKeepFresh, RenewalIsDueAtHalfTheCappedTimeLeft) {
    const Instant t{};
    struct Case {
        account::Duration left;
        account::Duration after;
    };
    // Each pair is the time left on the token and the wait before renewal: for example, 10 s gives
    // 5 s and 85 s gives 42.5 s, an hour gives 3480 s, and zero or a past expiry gives no wait.
    const Case cases[] = {{10s, 5s}, {100s, 50s}, {3600s, 3480s}, {60s, 30s},
                          {0s, 0s},  {-5s, 0s},   {85s, 42500ms}};
    for (const auto& c : cases) EXPECT_EQ(account::renewal_due(t, t + c.left) - t, c.after) << c.left.count();
}

// One keep-fresh run over the fake service: the fake's handler scripts the
// replies; the run ends when the generation moves at `stop_at` (virtual).
struct Loop {
    // All requests and sleeps use this virtual clock, so a run over hours of lifetime finishes at
    // once.
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    FakeAccountService fake{clock};
    PipeInput pipe;
    Outbox out;
    Instant start = clock->now();
    // The counter starts at 1 to match the context's generation 1. Storing any other value makes
    // the worker's generation stale, and that ends the loop.
    std::shared_ptr<std::atomic<std::uint64_t>> counter = std::make_shared<std::atomic<std::uint64_t>>(1);
    account::WorkerContext ctx = context(out, pipe, clock, counter);

    // The hook runs after each virtual sleep. Once the clock reaches `start + d`, it moves the
    // counter to 2 so the loop stops at its next check.
    void stop_after(account::Duration d) {
        clock->on_sleep = [this, d](Instant at) {
            if (at >= start + d) counter->store(2);
        };
    }
    std::vector<double> request_times() {
        std::vector<double> out;
        // Request times are given in seconds from `start`, as doubles, so that half-second
        // renewals like 157.5 can be compared exactly.
        for (const auto& s : fake.seen()) out.push_back(std::chrono::duration<double>(s.at - start).count());
        return out;
    }
    account::AccountSession session(account::Duration left) {
        return account::AccountSession{"acc-0", "ref-0", "ada@example.com", start + left};
    }
};

// An hour token is renewed at 3480 s and again 3480 s later; stopping at 7060 s allows exactly two
// renewals. Each renewal sends the refresh token from the previous reply.
TEST(AccountKeepFresh, RenewsAnHourTokenEvery3480Seconds) {
    Loop l;
    l.fake.on([](const Seen&, int i) {
        return Reply{200, token_reply("acc-" + std::to_string(i + 1), "ref-" + std::to_string(i + 1))};
    });
    l.stop_after(3480s * 2 + 100s);
    account::keep_fresh(l.ctx, l.fake.service(), l.session(3600s));
    EXPECT_EQ(l.request_times(), (std::vector<double>{3480, 6960}));
    auto seen = l.fake.seen();
    EXPECT_EQ(seen[0].body, R"({"refresh_token":"ref-0"})");
    EXPECT_EQ(seen[1].body, R"({"refresh_token":"ref-1"})");
    EXPECT_EQ(l.out.stored, (std::vector<std::optional<std::string>>{"ref-1", "ref-2"}));
    ASSERT_EQ(l.out.accounts.size(), 2u);
    // Each publish writes two engine lines, a phone.token line and then a vesmark.session line
    // with the expiry, so two renewals give four lines.
    EXPECT_EQ(text_of(l.out.accounts[1]), "session acc-2");
    const auto lines = l.pipe.lines();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], R"({"accessToken":"acc-1","type":"phone.token"})");
    EXPECT_TRUE(lines[1].starts_with(R"({"accessToken":"acc-1","expiresAt":)")) << lines[1];
    EXPECT_TRUE(lines[1].ends_with(R"(,"type":"vesmark.session"})")) << lines[1];
    // The sleeps are made in steps of at most a second; this is what lets a moved generation end a
    // long wait quickly.
    EXPECT_LE(l.clock->longest_sleep(), account::Duration(1s));
}

// A 401 while the token still has time left is not final: the run retries, and the later success
// is posted as the only account outcome.
TEST(AccountKeepFresh, RefusedBeforeExpiryIsRetried) {
    Loop l;
    l.fake.on([](const Seen&, int i) {
        return i == 0 ? Reply{401, "{}"} : Reply{200, token_reply("acc-2", "ref-2")};
    });
    l.stop_after(158s);
    account::keep_fresh(l.ctx, l.fake.service(), l.session(200s));
    EXPECT_EQ(l.request_times(), (std::vector<double>{100, 157.5}));
    ASSERT_EQ(l.out.accounts.size(), 1u);
    EXPECT_EQ(text_of(l.out.accounts[0]), "session acc-2");
}

// A refusal once the token has expired ends the session. The app gets the refusal text with a
// session-expired prefix, the engine gets the two no-session lines, and the saved token is left
// alone.
TEST(AccountKeepFresh, RefusedAfterExpiryEndsTheSession) {
    Loop l;
    l.fake.on([](const Seen&, int) { return Reply{401, "{}"}; });
    account::keep_fresh(l.ctx, l.fake.service(), l.session(-1s));
    EXPECT_EQ(l.request_times(), (std::vector<double>{0}));
    ASSERT_EQ(l.out.accounts.size(), 1u);
    EXPECT_EQ(
        text_of(l.out.accounts[0]),
        "Session expired; sign in again: Vesmark sign-in failed; check your email and password: the service "
        "answered with status 401");
    EXPECT_EQ(l.pipe.lines(), (std::vector<std::string>{kNoSessionLines[0], kNoSessionLines[1]}));
    EXPECT_TRUE(l.out.stored.empty());
}

// After expiry, a service error is neither reported nor final: the run retries every 30 s, here at
// 0, 30, 60 and 90 until the stop at 95 s.
TEST(AccountKeepFresh, ServiceTroubleAfterExpiryIsRetriedEvery30Seconds) {
    Loop l;
    l.fake.on([](const Seen&, int) { return Reply{503, "{}"}; });
    l.stop_after(95s);
    account::keep_fresh(l.ctx, l.fake.service(), l.session(-1s));
    EXPECT_EQ(l.request_times(), (std::vector<double>{0, 30, 60, 90}));
    EXPECT_TRUE(l.out.accounts.empty());
    EXPECT_TRUE(l.pipe.lines().empty());
}

// With an hour token, renewal is due at 3480 s, so stopping at 1000.5 s comes before any request.
// The clock ends no more than a second past the stop, which shows the wait checked the generation
// at least once a second.
TEST(AccountKeepFresh, AMovedGenerationEndsTheWaitWithinASecond) {
    Loop l;
    l.fake.on([](const Seen&, int) { return Reply{200, token_reply("acc-1", "ref-1")}; });
    l.stop_after(1000500ms);
    account::keep_fresh(l.ctx, l.fake.service(), l.session(3600s));
    EXPECT_TRUE(l.fake.seen().empty());
    EXPECT_LE(l.clock->now() - l.start, account::Duration(1001500ms));
    EXPECT_TRUE(l.pipe.lines().empty());
    EXPECT_TRUE(l.out.accounts.empty());
    EXPECT_TRUE(l.out.stored.empty());
}

TEST(AccountPublish, BeforeTheHelloGivesANoticeAndStillStoresAndPosts) {
    auto clock = std::make_shared<FakeClock>();
    // The handshake is begun but never greeted, so engine lines can't be written.
    PipeInput pipe(false);
    Outbox out;
    auto ctx = context(out, pipe, clock);
    const account::AccountSession s{"acc", "ref", "ada@example.com", clock->now() + 3600s};
    // Without the hello, publishing still stores the refresh token and posts the account. It gives
    // a notice in place of the engine lines and still returns true.
    EXPECT_TRUE(account::publish_session(ctx, s));
    EXPECT_EQ(out.notices, std::vector<std::string>{"Phone connection: engine handshake unavailable"});
    EXPECT_EQ(out.stored, (std::vector<std::optional<std::string>>{"ref"}));
    ASSERT_EQ(out.accounts.size(), 1u);
    EXPECT_EQ(out.accounts[0]->access_token, "acc");
    EXPECT_EQ(out.accounts[0]->email, "ada@example.com");
    EXPECT_TRUE(pipe.lines().empty());

    // Not current: nothing at all.
    ctx.counter->store(5);
    EXPECT_FALSE(account::publish_session(ctx, s));
    EXPECT_EQ(out.stored.size(), 1u);
    EXPECT_EQ(out.accounts.size(), 1u);
    EXPECT_EQ(out.notices.size(), 1u);

    // The store flag off asks the store to delete.
    ctx.counter->store(1);
    // With the store flag off, the store receives nullopt instead of the refresh token.
    ctx.store_flag = false;
    EXPECT_TRUE(account::publish_session(ctx, s));
    EXPECT_EQ(out.stored.back(), std::nullopt);
}

// Only the email is trimmed of surrounding whitespace; the password is sent byte for byte. The
// sign-in then goes on into the keep-fresh loop, where a 60 s token is renewed at 30 s.
TEST(AccountPasswordSignIn, TrimsTheEmailNotThePasswordThenKeepsFresh) {
    Loop l;
    l.fake.on([](const Seen&, int) { return Reply{200, token_reply("acc-1", "ref-1", 60)}; });
    l.stop_after(31s);
    account::sign_in_with_password(l.ctx, l.fake.service(), " \t ada@example.com \n", "  pass word  ");
    auto seen = l.fake.seen();
    ASSERT_EQ(seen.size(), 2u);  // the sign-in, and the renewal after 30 s
    EXPECT_EQ(seen[0].target, "/auth/v1/token?grant_type=password");
    EXPECT_EQ(seen[0].body, R"({"email":"ada@example.com","password":"  pass word  "})");
    EXPECT_EQ(l.request_times(), (std::vector<double>{0, 30}));
    const auto lines = l.pipe.lines();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], R"({"accessToken":"acc-1","type":"phone.token"})");
    EXPECT_EQ(l.out.stored.front(), std::optional<std::string>("ref-1"));
}

// A refused sign-in posts its error and writes the no-session lines, but stores nothing.
TEST(AccountPasswordSignIn, AFailureTellsTheEngineAndTheApp) {
    Loop l;
    l.fake.on([](const Seen&, int) { return Reply{400, "{}"}; });
    account::sign_in_with_password(l.ctx, l.fake.service(), "ada@example.com", "wrong");
    ASSERT_EQ(l.out.accounts.size(), 1u);
    EXPECT_EQ(text_of(l.out.accounts[0]),
              "Vesmark sign-in failed; check your email and password: the service answered with status 400");
    EXPECT_EQ(l.pipe.lines(), (std::vector<std::string>{kNoSessionLines[0], kNoSessionLines[1]}));
    EXPECT_TRUE(l.out.stored.empty());

    // Not current any more: nothing goes out.
    Loop stale;
    // Moving the counter before the run makes it stale from the start, so even the failure is
    // dropped.
    stale.counter->store(2);
    stale.fake.on([](const Seen&, int) { return Reply{400, "{}"}; });
    account::sign_in_with_password(stale.ctx, stale.fake.service(), "ada@example.com", "wrong");
    EXPECT_TRUE(stale.out.accounts.empty());
    EXPECT_TRUE(stale.pipe.lines().empty());
}

// Each case scripts the saved-token read and the replies for each attempt, then checks when
// requests were made and what was posted first.
TEST(AccountRestore, Outcomes) {
    struct Case {
        const char* name;
        pv::Result<std::optional<std::string>> stored;
        std::vector<Reply> replies;  // by attempt
        std::vector<double> times;   // of the requests
        std::string posted;
    };
    // A missing saved token and an unreadable store fail without any request, and the store's own
    // error text is posted as it is. A refusal posts at once, while service errors are retried
    // every 30 s until an answer arrives.
    const Case cases[] = {
        {"no saved sign-in", std::optional<std::string>(), {}, {}, "No saved Vesmark sign-in"},
        {"store unreadable",
         pv::Error("the keyring couldn't read it (error 2)"),
         {},
         {},
         "the keyring couldn't read it (error 2)"},
        {"refused",
         std::optional<std::string>("ref-0"),
         {{401, "{}"}},
         {0},
         "Vesmark sign-in failed; check your email and password: the service answered with status 401"},
        {"retried every 30 s until it answers",
         std::optional<std::string>("ref-0"),
         {{503, "{}"}, {500, "{}"}, {200, token_reply("acc-1", "ref-1")}},
         {0, 30, 60},
         "session acc-1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Loop l;
        l.fake.on([&](const Seen&, int i) {
            // Attempts past the scripted replies get a 500, so the loop keeps retrying until the
            // stop at 100 s.
            return i < static_cast<int>(c.replies.size()) ? c.replies[i] : Reply{500, "{}"};
        });
        l.stop_after(100s);
        account::restore_saved_session(l.ctx, l.fake.service(), [&] { return c.stored; });
        EXPECT_EQ(l.request_times(), c.times);
        ASSERT_FALSE(l.out.accounts.empty());
        EXPECT_EQ(text_of(l.out.accounts[0]), c.posted);
        // On any failed restore the engine is told there is no session, and the saved token is
        // neither rewritten nor deleted.
        if (!l.out.accounts[0].ok()) {
            EXPECT_EQ(l.pipe.lines(), (std::vector<std::string>{kNoSessionLines[0], kNoSessionLines[1]}));
            EXPECT_TRUE(l.out.stored.empty());  // the stored token is left in place
        }
    }
}

// The 503 at 0 s starts a retry wait, and the generation moves at 10 s. The test shows a request
// still made at 10 s, but its success is neither stored, posted nor written to the engine.
TEST(AccountRestore, AMovedGenerationDuringTheRetryWaitDropsTheNextOutcome) {
    Loop l;
    l.fake.on([](const Seen&, int i) {
        return i == 0 ? Reply{503, "{}"} : Reply{200, token_reply("a", "r")};
    });
    l.stop_after(10s);
    account::restore_saved_session(l.ctx, l.fake.service(), [] {
        return pv::Result<std::optional<std::string>>(std::optional<std::string>("ref"));
    });
    EXPECT_EQ(l.request_times(), (std::vector<double>{0, 10}));
    EXPECT_TRUE(l.out.accounts.empty());
    EXPECT_TRUE(l.out.stored.empty());
    EXPECT_TRUE(l.pipe.lines().empty());
}

// Sign-out is a bodiless POST to logout that carries the access token as a bearer. It takes no
// result back, so a failure can only be seen in what the fake recorded.
TEST(AccountSignOut, PostsLogoutWithTheBearer) {
    FakeAccountService fake;
    fake.on([](const Seen&, int) { return Reply{204, ""}; });
    account::sign_out_request(fake.service(), "acc-9");
    auto seen = fake.seen();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].method, "POST");
    EXPECT_EQ(seen[0].target, "/auth/v1/logout");
    EXPECT_EQ(seen[0].apikey, "anon-key");
    EXPECT_EQ(seen[0].authorization, "Bearer acc-9");
    EXPECT_EQ(seen[0].body, "");
    // A refusal or no service at all changes nothing and reports nothing.
    fake.on([](const Seen&, int) { return Reply{500, ""}; });
    account::sign_out_request(fake.service(), "acc-9");
    account::Service none;
    none.unavailable = pv::Error("unset");
    account::sign_out_request(none, "acc-9");
    // The count stays at 2 because the unavailable service sends no request at all.
    EXPECT_EQ(fake.seen().size(), 2u);
}

}  // namespace
