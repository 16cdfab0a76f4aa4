// The browser sign-in on the real callback port 54547 of 127.0.0.1 and ::1
// (CTest runs these one at a time under one resource lock): a fake opener
// records the authorize address, the test's own client plays the browser, and
// a fake account service takes the code exchange.
#include "account/browser_sign_in.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <regex>

#include "account/callback_page.h"
#include "account/callback_request.h"
#include "account/session_flows.h"
#include "account_support.h"
#include "common/base64url.h"
#include "common/sha256.h"
#include "platform/tcp_owner.h"

namespace {

using namespace account_test;

constexpr const char* kLogo = "data:image/png;base64,QUJD";

namespace fs = std::filesystem;

// The callback port, or port 0 (the system picks one), on the loopback
// address of the family.
sockaddr_storage loopback(int family, std::uint16_t port = account::kCallbackPort) {
    sockaddr_storage s{};
    if (family == AF_INET) {
        auto& a = reinterpret_cast<sockaddr_in&>(s);
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    } else {
        auto& a = reinterpret_cast<sockaddr_in6&>(s);
        a.sin6_family = AF_INET6;
        a.sin6_port = htons(port);
        a.sin6_addr = in6addr_loopback;
    }
    return s;
}

socklen_t size_of(int family) { return family == AF_INET ? sizeof(sockaddr_in) : sizeof(sockaddr_in6); }

// A client socket already bound to a port of its own, so that the tables can
// list it before it connects.
struct Client {
    int fd = -1;
    sockaddr_storage end{};
    explicit Client(int family) : fd(::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_storage any = loopback(family, 0);
        socklen_t len = sizeof end;
        if (::bind(fd, reinterpret_cast<sockaddr*>(&any), size_of(family)) != 0 ||
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&end), &len) != 0) {
            ::close(fd);
            fd = -1;
        }
    }
    // Connects to the callback port; the connected descriptor, or -1.
    int connect() {
        const sockaddr_storage to = loopback(end.ss_family);
        if (fd < 0 || ::connect(fd, reinterpret_cast<const sockaddr*>(&to), size_of(end.ss_family)) != 0) {
            if (fd >= 0) ::close(fd);
            return -1;
        }
        timeval tv{10, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        return fd;
    }
};

int connect_port(int family = AF_INET) { return Client(family).connect(); }

// Reads until the server closes the connection (or 10 s pass).
std::string read_all(int fd) {
    std::string answer;
    char buf[4096];
    ssize_t n;
    while ((n = ::recv(fd, buf, sizeof buf, 0)) > 0) answer.append(buf, static_cast<std::size_t>(n));
    return answer;
}

// Sends the bytes as the browser would and reads the whole answer.
std::string browse_on(int fd, const std::string& request) {
    EXPECT_GE(fd, 0);
    if (fd < 0) return {};
    (void)::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    std::string answer = read_all(fd);
    ::close(fd);
    return answer;
}

std::string browse(const std::string& request, int family = AF_INET) {
    return browse_on(connect_port(family), request);
}

std::string request_for(const std::string& target) {
    return "GET " + target + " HTTP/1.1\r\nHost: localhost:54547\r\n\r\n";
}

std::string get(const std::string& target, int family = AF_INET) {
    return browse(request_for(target), family);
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

TEST(BrowserSignIn, AnsweredOnBothLoopbackAddresses) {
    for (int family : {AF_INET, AF_INET6}) {
        SCOPED_TRACE(family == AF_INET ? "127.0.0.1" : "::1");
        Flow f;
        f.start();
        f.wait_opened();
        // While the flow waits, nobody else can listen on the other address.
        for (int other : {AF_INET, AF_INET6}) {
            int squatter = ::socket(other, SOCK_STREAM | SOCK_CLOEXEC, 0);
            const int on = 1;
            ::setsockopt(squatter, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
            if (other == AF_INET6) ::setsockopt(squatter, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
            const sockaddr_storage a = loopback(other);
            EXPECT_NE(::bind(squatter, reinterpret_cast<const sockaddr*>(&a), size_of(other)), 0);
            ::close(squatter);
        }
        EXPECT_EQ(get("/favicon.ico", family), kRefusal);
        EXPECT_EQ(get("/callback?code=on-" + std::to_string(family), family),
                  page_answer("200 OK", std::nullopt));
        ASSERT_TRUE(f.wait_result());
        EXPECT_EQ(f.result(), "session acc-1");
        f.finish();
        ASSERT_EQ(f.fake.seen().size(), 1u);
        EXPECT_TRUE(f.fake.seen()[0].body.starts_with(R"({"auth_code":"on-)" + std::to_string(family)));
    }
}

// Writes a fake tcp table (tcp, or tcp6 for IPv6) that lists each client's
// socket, connected to the callback port, as owned by its uid.
void list_owners(const fs::path& root, const std::vector<std::pair<const Client*, uid_t>>& rows) {
    std::ofstream tcp(root / "tcp"), tcp6(root / "tcp6");
    for (std::ofstream* t : {&tcp, &tcp6})
        *t << "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout "
              "inode\n";
    int n = 0;
    for (const auto& [client, uid] : rows) {
        const int family = client->end.ss_family;
        (family == AF_INET ? tcp : tcp6)
            << "   " << n++ << ": " << platform::proc_net_endpoint(client->end) << " "
            << platform::proc_net_endpoint(loopback(family)) << " 01 00000000:00000000 00:00000000 00000000 "
            << uid << " 0 1 1\n";
    }
}

// Whether the server closed the connection without a byte of answer (an
// end of stream, or a reset for the request it never read).
bool closed_unanswered(int fd) {
    char byte;
    const ssize_t n = ::recv(fd, &byte, 1, 0);
    return n == 0 || (n < 0 && errno == ECONNRESET);
}

TEST(BrowserSignIn, AnotherUsersConnectionIsClosedUnread) {
    // The owners come from a fake table: the first client belongs to another
    // uid, the second is not listed at all, the third is ours.
    const fs::path root = fs::temp_directory_path() / ("pv-sign-in-owners-" + std::to_string(::getpid()));
    for (int family : {AF_INET, AF_INET6}) {
        SCOPED_TRACE(family == AF_INET ? "127.0.0.1" : "::1");
        fs::create_directories(root);
        Flow f;
        f.parts.proc_net = root;
        f.start();
        f.wait_opened();
        Client foreign(family), unlisted(family), ours(family);
        list_owners(root, {{&foreign, ::geteuid() + 1}, {&ours, ::geteuid()}});
        // Read, either would end the sign-in with its text on the account card.
        for (Client* c : {&foreign, &unlisted}) {
            const int fd = c->connect();
            ASSERT_GE(fd, 0);
            const std::string request = request_for("/callback?error_description=Injected");
            (void)::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
            EXPECT_TRUE(closed_unanswered(fd));
            ::close(fd);
        }
        EXPECT_EQ(f.result(), "nothing");
        EXPECT_EQ(browse_on(ours.connect(), request_for("/callback?code=mine")),
                  page_answer("200 OK", std::nullopt));
        ASSERT_TRUE(f.wait_result());
        EXPECT_EQ(f.result(), "session acc-1");
        f.finish();
        ASSERT_EQ(f.fake.seen().size(), 1u);
        EXPECT_TRUE(f.fake.seen()[0].body.starts_with(R"({"auth_code":"mine",)"));
        fs::remove_all(root);
    }
}

TEST(BrowserSignIn, ASecondUidIsRefusedOnBothAddresses) {
    // The real tables, and a real second user: a child process that drops
    // to nobody (root only) sends a code and an error on both addresses.
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as a second user";
    Flow f;
    f.start();
    f.wait_opened();
    int report[2];
    ASSERT_EQ(::pipe(report), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The child of a threaded process: the ids change through the bare
        // system calls, for this one thread, which is all the child has.
        constexpr long kNobody = 65534;
        if (::syscall(SYS_setgroups, 0, nullptr) != 0 ||
            ::syscall(SYS_setresgid, kNobody, kNobody, kNobody) != 0 ||
            ::syscall(SYS_setresuid, kNobody, kNobody, kNobody) != 0)
            ::_exit(2);
        char answered = 'n';
        for (int family : {AF_INET, AF_INET6}) {
            for (const char* target : {"/callback?code=stolen", "/callback?error_description=Injected"}) {
                const int fd = connect_port(family);
                if (fd < 0) ::_exit(3);
                const std::string request = request_for(target);
                (void)::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
                if (!closed_unanswered(fd)) answered = 'y';
                ::close(fd);
            }
        }
        (void)::write(report[1], &answered, 1);
        ::_exit(0);
    }
    ::close(report[1]);
    char answered = '?';
    EXPECT_EQ(::read(report[0], &answered, 1), 1);
    ::close(report[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(answered, 'n');
    EXPECT_EQ(f.result(), "nothing");
    EXPECT_EQ(get("/callback?code=mine", AF_INET6), page_answer("200 OK", std::nullopt));
    ASSERT_TRUE(f.wait_result());
    EXPECT_EQ(f.result(), "session acc-1");
    f.finish();
    ASSERT_EQ(f.fake.seen().size(), 1u);
    EXPECT_TRUE(f.fake.seen()[0].body.starts_with(R"({"auth_code":"mine",)"));
}

// A clock that stands still unless moved (its sleeps only yield): no read
// limit runs out while the test does not say so.
class StillClock final : public account::Clock {
public:
    account::Instant now() const override { return t_; }
    void sleep(account::Duration) const override { std::this_thread::sleep_for(1ms); }

private:
    const account::Instant t_ = std::chrono::steady_clock::now();
};

TEST(BrowserSignIn, SilentConnectionsDoNotHoldOffTheCallback) {
    // More silent connections than are kept: the oldest are closed at once,
    // the rest stay within their read limit, and the browser's callback, sent
    // after all of them, is answered while none of their limits has run out.
    Flow f(std::make_shared<StillClock>());
    f.start();
    f.wait_opened();
    const std::size_t silent_count = account::kConnectionsAtOnce + 2;
    std::vector<int> silent;
    for (std::size_t i = 0; i < silent_count; ++i) {
        silent.push_back(connect_port());
        ASSERT_GE(silent.back(), 0);
    }
    EXPECT_EQ(get("/callback?code=through"), page_answer("200 OK", std::nullopt));
    ASSERT_TRUE(f.wait_result());
    EXPECT_EQ(f.result(), "session acc-1");
    EXPECT_TRUE(closed_unanswered(silent[0]));
    EXPECT_TRUE(closed_unanswered(silent[1]));
    f.finish();
    for (int fd : silent) ::close(fd);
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
    EXPECT_EQ(connect_port(), -1);  // the port is free again, on both addresses
    EXPECT_EQ(connect_port(AF_INET6), -1);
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
    for (int family : {AF_INET, AF_INET6}) {
        // The port is taken on one of the two addresses (by someone who got
        // there first): the flow does not go on with the other alone.
        SCOPED_TRACE(family == AF_INET ? "127.0.0.1" : "::1");
        // Address reuse as the flow's own: only the listening socket keeps it out.
        int taken = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int on = 1;
        ::setsockopt(taken, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        if (family == AF_INET6) ::setsockopt(taken, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
        const sockaddr_storage a = loopback(family);
        ASSERT_EQ(::bind(taken, reinterpret_cast<const sockaddr*>(&a), size_of(family)), 0);
        ASSERT_EQ(::listen(taken, 1), 0);
        Flow f;
        f.start();
        f.thread.join();
        ::close(taken);
        EXPECT_EQ(f.out.accounts.at(0).error().message,
                  "Sign-in callback port 54547 is already in use: Address already in use");
        EXPECT_FALSE(f.opened);
        EXPECT_EQ(f.pipe.lines(), (std::vector<std::string>{kNoSessionLines[0], kNoSessionLines[1]}));
        EXPECT_EQ(connect_port(AF_INET), -1);  // nothing of the flow is left listening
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
