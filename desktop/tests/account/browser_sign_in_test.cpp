// The browser sign-in on the real callback port 127.0.0.1:54547 (CTest runs
// these one at a time under one resource lock): a fake opener records the
// authorize address, the test's own client plays the browser, and a fake
// account service takes the code exchange.
#include "account/browser_sign_in.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <regex>

#include "account/callback_page.h"
#include "account/callback_request.h"
#include "account/session_flows.h"
#include "account_support.h"
#include "common/base64url.h"
#include "common/sha256.h"

namespace {

using namespace account_test;

constexpr const char* kLogo = "data:image/png;base64,QUJD";

int connect_port() {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(account::kCallbackPort);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    timeval tv{10, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    return fd;
}

// Sends the bytes as the browser would and reads the whole answer.
std::string browse(const std::string& request) {
    int fd = connect_port();
    EXPECT_GE(fd, 0);
    if (fd < 0) return {};
    (void)::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    std::string answer;
    char buf[4096];
    ssize_t n;
    while ((n = ::recv(fd, buf, sizeof buf, 0)) > 0) answer.append(buf, static_cast<std::size_t>(n));
    ::close(fd);
    return answer;
}

std::string get(const std::string& target) {
    return browse("GET " + target + " HTTP/1.1\r\nHost: localhost:54547\r\n\r\n");
}

std::string page_answer(const char* status, const std::optional<std::string>& error) {
    return account::http_answer(status, account::callback_page(error, std::string(kLogo)));
}

const std::string kRefusal = page_answer("400 Bad Request", std::string(account::kNotOurLink));

// One browser sign-in on a thread of its own.
struct Flow {
    std::shared_ptr<const account::Clock> clock;
    FakeAccountService fake;
    PipeInput pipe;
    Outbox out;
    std::shared_ptr<std::atomic<std::uint64_t>> counter = std::make_shared<std::atomic<std::uint64_t>>(1);
    account::WorkerContext ctx;
    std::mutex mu;
    std::condition_variable cv;
    std::optional<std::string> opened;
    pv::Status open_result = pv::ok();
    account::BrowserParts parts;
    std::thread thread;
    std::atomic<bool> done{false};

    explicit Flow(std::shared_ptr<const account::Clock> c = account::system_clock()) : clock(std::move(c)) {
        ctx = context(out, pipe, clock, counter);
        parts.logo = kLogo;
        parts.open = [this](const std::string& address) {
            std::lock_guard lock(mu);
            opened = address;
            cv.notify_all();
            return open_result;
        };
        fake.on([](const Seen&, int) { return Reply{200, token_reply("acc-1", "ref-1")}; });
    }
    ~Flow() {
        counter->store(99);
        if (thread.joinable()) thread.join();
    }
    void start(const std::string& provider = "google") {
        thread = std::thread([this, provider] {
            account::sign_in_with_browser(ctx, fake.service(), provider, parts);
            done = true;
        });
    }
    // Waits for the browser to be asked to open; the address.
    std::string wait_opened() {
        std::unique_lock lock(mu);
        EXPECT_TRUE(cv.wait_for(lock, 20s, [&] { return opened.has_value(); }));
        return opened.value_or("");
    }
    // Waits for the first account result (or the flow's end).
    bool wait_result() {
        for (auto until = std::chrono::steady_clock::now() + 20s; std::chrono::steady_clock::now() < until;) {
            if (out.account_count() > 0 || done) return true;
            std::this_thread::sleep_for(5ms);
        }
        return false;
    }
    // Ends the keep-fresh loop and the thread.
    void finish() {
        counter->fetch_add(1);
        thread.join();
    }
    std::string result() {
        std::lock_guard lock(out.mu);
        if (out.accounts.empty()) return "nothing";
        return out.accounts[0].ok() ? "session " + out.accounts[0]->access_token
                                    : out.accounts[0].error().message;
    }
};

TEST(BrowserSignIn, CodeIsExchangedWithTheVerifier) {
    Flow f;
    f.start("github");
    const std::string address = f.wait_opened();
    std::smatch m;
    ASSERT_TRUE(
        std::regex_match(address, m,
                         std::regex(R"((.*)/auth/v1/authorize\?provider=github&redirect_to=http%3A%2F%2F)"
                                    R"(localhost%3A54547%2Fcallback&code_challenge=([A-Za-z0-9_-]{43}))"
                                    R"(&code_challenge_method=s256)")))
        << address;
    EXPECT_EQ(m[1].str(), f.fake.base());
    const std::string challenge = m[2].str();

    EXPECT_EQ(get("/favicon.ico"), kRefusal);
    EXPECT_EQ(get("/callback?code=abc"), page_answer("200 OK", std::nullopt));
    ASSERT_TRUE(f.wait_result());
    EXPECT_EQ(f.result(), "session acc-1");
    f.finish();

    auto seen = f.fake.seen();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].target, "/auth/v1/token?grant_type=pkce");
    EXPECT_EQ(seen[0].apikey, "anon-key");
    std::smatch b;
    ASSERT_TRUE(std::regex_match(seen[0].body, b,
                                 std::regex(R"re(\{"auth_code":"abc","code_verifier":"([0-9a-f]{64})"\})re")))
        << seen[0].body;
    const auto digest = pv::sha256(b[1].str());
    EXPECT_EQ(pv::base64url_encode(std::span<const std::uint8_t>(digest)), challenge);
    EXPECT_EQ(f.out.stored, (std::vector<std::optional<std::string>>{"ref-1"}));
    const auto lines = f.pipe.lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], R"({"accessToken":"acc-1","type":"phone.token"})");
}

TEST(BrowserSignIn, RefusalsKeepTheServerWaiting) {
    Flow f;
    f.start();
    f.wait_opened();
    const std::string long_code(4097, 'c');
    struct Case {
        const char* name;
        std::string request;
        std::string answer;
    };
    const Case cases[] = {
        {"two codes", "GET /callback?code=a&code=b HTTP/1.1\r\n\r\n", kRefusal},
        {"empty code", "GET /callback?code= HTTP/1.1\r\n\r\n", kRefusal},
        {"4097-byte code", "GET /callback?code=" + long_code + " HTTP/1.1\r\n\r\n", kRefusal},
        {"blank error", "GET /callback?error=%20%20&error_description= HTTP/1.1\r\n\r\n", kRefusal},
        {"favicon", "GET /favicon.ico HTTP/1.1\r\n\r\n", kRefusal},
        {"POST", "POST /callback?code=abc HTTP/1.1\r\nContent-Length: 0\r\n\r\n", kRefusal},
        {"HEAD", "HEAD /callback?code=abc HTTP/1.1\r\n\r\n", kRefusal},
        {"malformed", "hello there\r\n", kRefusal},
        {"not UTF-8", "GET /callback?code=\xFF\xFE HTTP/1.1\r\n\r\n", kRefusal},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(browse(c.request), c.answer);
    }
    // Past the one read of 8192 bytes the answer may be cut by the reset
    // that closing an unread connection sends; the wait goes on all the same.
    const std::string oversized = browse("GET /x" + std::string(20000, 'a') + " HTTP/1.1\r\n\r\n");
    EXPECT_TRUE(kRefusal.starts_with(oversized));
    // A connection that closes at once, and one that stays silent (a
    // browser's pre-connection): closed without an answer, the wait goes on.
    ::close(connect_port());
    {
        int silent = connect_port();
        ASSERT_GE(silent, 0);
        char byte;
        const auto before = std::chrono::steady_clock::now();
        EXPECT_EQ(::recv(silent, &byte, 1, 0), 0);  // the server closes it after 2 s
        EXPECT_GE(std::chrono::steady_clock::now() - before, 1500ms);
        ::close(silent);
    }
    EXPECT_EQ(f.result(), "nothing");
    EXPECT_TRUE(f.pipe.lines().empty());
    // The LF-only request line of a real callback is read as the CR LF one.
    EXPECT_EQ(browse("GET /callback?code=xyz HTTP/1.1\nHost: x\n\n"), page_answer("200 OK", std::nullopt));
    ASSERT_TRUE(f.wait_result());
    EXPECT_EQ(f.result(), "session acc-1");
    f.finish();
    ASSERT_EQ(f.fake.seen().size(), 1u);
    EXPECT_TRUE(f.fake.seen()[0].body.starts_with(R"({"auth_code":"xyz",)"));
}

TEST(BrowserSignIn, AReportedErrorEndsTheFlow) {
    struct Case {
        const char* name;
        std::string target;
        std::string error;
    };
    const Case cases[] = {
        {"description", "/callback?error=access_denied&error_description=User+cancelled", "User cancelled"},
        {"script tag", "/callback?error=%3Cscript%3Ealert(1)%3C%2Fscript%3E", "<script>alert(1)</script>"},
        {"non-ASCII", "/callback?error_description=Zugriff+verweigert+%C3%A4%C3%B6",
         "Zugriff verweigert \xC3\xA4\xC3\xB6"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Flow f;
        f.start();
        f.wait_opened();
        const std::string answer = get(c.target);
        EXPECT_EQ(answer, page_answer("400 Bad Request", c.error));
        EXPECT_EQ(answer.find("<script>"), std::string::npos);
        const std::string body = account::callback_page(c.error, std::string(kLogo));
        EXPECT_NE(answer.find("Content-Length: " + std::to_string(body.size()) + "\r\n"), std::string::npos);
        ASSERT_TRUE(f.wait_result());
        f.thread.join();
        EXPECT_EQ(f.result(), c.error);
        EXPECT_EQ(f.pipe.lines(), (std::vector<std::string>{kNoSessionLines[0], kNoSessionLines[1]}));
        EXPECT_TRUE(f.fake.seen().empty());
    }
}

TEST(BrowserSignIn, CancelEndsTheWaitQuietly) {
    Flow f;
    f.start();
    f.wait_opened();
    const auto before = std::chrono::steady_clock::now();
    f.counter->fetch_add(1);
    f.thread.join();
    EXPECT_LT(std::chrono::steady_clock::now() - before, 1s);  // about one poll
    EXPECT_EQ(f.result(), "nothing");
    EXPECT_TRUE(f.pipe.lines().empty());
    EXPECT_EQ(connect_port(), -1);  // the port is free again
}

TEST(BrowserSignIn, TwoFlowsBackToBack) {
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        Flow f;
        f.start();
        f.wait_opened();
        EXPECT_EQ(get("/callback?code=c" + std::to_string(i)), page_answer("200 OK", std::nullopt));
        ASSERT_TRUE(f.wait_result());
        EXPECT_EQ(f.result(), "session acc-1");
        f.finish();
    }
}

TEST(BrowserSignIn, FailuresBeforeTheWait) {
    {
        // The port is taken.
        // Address reuse as the flow's own: only the listening socket keeps it out.
        int taken = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int on = 1;
        ::setsockopt(taken, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(account::kCallbackPort);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(::bind(taken, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        ASSERT_EQ(::listen(taken, 1), 0);
        Flow f;
        f.start();
        f.thread.join();
        ::close(taken);
        EXPECT_EQ(f.out.accounts.at(0).error().message,
                  "Sign-in callback port 54547 is already in use: Address already in use");
        EXPECT_FALSE(f.opened);
        EXPECT_EQ(f.pipe.lines(), (std::vector<std::string>{kNoSessionLines[0], kNoSessionLines[1]}));
    }
    {
        Flow f;
        f.open_result = pv::Error("Linux couldn't open https://x");
        f.start();
        f.thread.join();
        EXPECT_EQ(f.result(), "Linux couldn't open https://x");
    }
    {
        Flow f;
        f.parts.random = [](std::span<std::uint8_t>) -> pv::Status {
            return pv::Error::from_errno("the system's random source failed", EIO);
        };
        f.start();
        f.thread.join();
        EXPECT_EQ(f.result(), "the system's random source failed: Input/output error");
        EXPECT_FALSE(f.opened);
    }
    {
        Flow f;
        f.ctx.counter->store(1);
        account::Service none;
        none.unavailable =
            pv::Error("Can't reach Vesmark's sign-in service (PYRVANE_ACCOUNT_URL is not set)");
        account::sign_in_with_browser(f.ctx, none, "google", f.parts);
        EXPECT_EQ(f.result(), "Can't reach Vesmark's sign-in service (PYRVANE_ACCOUNT_URL is not set)");
        EXPECT_FALSE(f.opened);
    }
}

TEST(BrowserSignIn, TheExchangeFails) {
    Flow f;
    f.fake.on([](const Seen&, int) { return Reply{401, "{}"}; });
    f.start();
    f.wait_opened();
    EXPECT_EQ(get("/callback?code=abc"), page_answer("200 OK", std::nullopt));
    f.thread.join();
    EXPECT_EQ(f.result(),
              "Vesmark sign-in failed; check your email and password: the service answered with status 401");
    EXPECT_TRUE(f.out.stored.empty());
}

TEST(BrowserSignIn, NoCallbackWithin180Seconds) {
    // The test clock's sleeps pass at once: the 180 s run out after 1800 polls.
    Flow f(std::make_shared<FakeClock>());
    f.start();
    f.thread.join();
    EXPECT_EQ(f.result(), "Sign-in cancelled or timed out");
}

}  // namespace
