// What the account tests share: a fake account service on 127.0.0.1 that
// answers by a handler the test sets and records every request, a clock
// whose sleeps advance its time at once, an engine input over a pipe, and a
// worker context whose outlets record what the worker sent.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "account/service.h"
#include "account/session.h"
#include "os/engine/engine.h"

namespace account_test {

using namespace std::chrono_literals;

// One request as the fake received it, along with the virtual time when it arrived.
struct Seen {
    std::string method;
    std::string target;  // path and query as sent
    std::string apikey;
    std::string authorization;
    std::string content_type;
    std::string body;
    account::Instant at;  // the test clock's time when it came
};

struct Reply {
    int status = 200;
    std::string body;
};

// A clock whose sleep adds to the virtual time at once instead of blocking, and records each
// duration for longest_sleep().
class FakeClock final : public account::Clock {
public:
    // The clock starts at the real steady time, so instants compare sensibly with code that reads
    // the real clock.
    FakeClock() : t_(std::chrono::steady_clock::now()) {}
    account::Instant now() const override {
        std::lock_guard lock(mu_);
        return t_;
    }
    // The hook is copied under the lock and called after the lock is released. That way a hook can
    // call now() without deadlocking on the same mutex.
    void sleep(account::Duration d) const override {
        std::function<void(account::Instant)> hook;
        account::Instant at;
        {
            std::lock_guard lock(mu_);
            sleeps_.push_back(d);
            t_ += d;
            at = t_;
            hook = on_sleep;
        }
        if (hook) hook(at);
    }
    account::Duration longest_sleep() const {
        std::lock_guard lock(mu_);
        account::Duration m{};
        for (auto d : sleeps_) m = std::max(m, d);
        return m;
    }
    std::function<void(account::Instant)> on_sleep;  // set before the worker runs

private:
    // These members are mutable because the Clock interface makes now() and sleep() const, yet
    // sleep must still advance and record.
    mutable std::mutex mu_;
    mutable account::Instant t_;
    mutable std::vector<account::Duration> sleeps_;
};

// An HTTP server on a free loopback port that runs on its own thread. It records every request,
// and answers each one by the handler set at that moment, or with 404 when no handler is set.
class FakeAccountService {
public:
    using Handler = std::function<Reply(const Seen&, int index)>;

    explicit FakeAccountService(std::shared_ptr<FakeClock> clock = nullptr) : clock_(std::move(clock)) {
        // The index is the number of requests recorded earlier, so the first request gets 0.
        auto handle = [this](const httplib::Request& request, httplib::Response& response) {
            Seen seen{request.method,
                      request.target,
                      request.get_header_value("apikey"),
                      request.get_header_value("Authorization"),
                      request.get_header_value("Content-Type"),
                      request.body,
                      clock_ ? clock_->now() : account::Instant{}};
            // The handler is copied under the lock and called outside it. A handler that blocks,
            // like stall(), therefore doesn't stop the test from calling seen() or on().
            Handler h;
            int index = 0;
            {
                std::lock_guard lock(mu_);
                index = static_cast<int>(seen_.size());
                seen_.push_back(seen);
                h = handler_;
            }
            Reply reply = h ? h(seen, index) : Reply{404, "{}"};
            response.status = reply.status;
            response.set_content(reply.body, "application/json");
        };
        server_.Post(".*", handle);
        server_.Get(".*", handle);
        // bind_to_any_port lets the system pick the port. The constructor then polls for up to 30
        // s until the listening thread reports the server running, so the first request isn't sent
        // before it listens.
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        auto deadline = std::chrono::steady_clock::now() + 30s;
        while (!server_.is_running() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(1ms);
    }
    // release() comes first so a handler held in stall() returns; stop() and join() would
    // otherwise wait on it.
    ~FakeAccountService() {
        release();
        server_.stop();
        thread_.join();
    }
    FakeAccountService(const FakeAccountService&) = delete;
    FakeAccountService& operator=(const FakeAccountService&) = delete;

    void on(Handler h) {
        std::lock_guard lock(mu_);
        handler_ = std::move(h);
    }
    std::vector<Seen> seen() {
        std::lock_guard lock(mu_);
        return seen_;
    }
    std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }
    account::Service service() const {
        account::Service s;
        s.auth_base = base() + "/auth/v1";
        s.key = "anon-key";
        s.host = "127.0.0.1";
        return s;
    }
    // A handler that holds the request until the test ends.
    Reply stall() {
        std::unique_lock lock(stall_mu_);
        // The wait is capped at 20 s, so a test that never calls release() still lets the server
        // thread finish.
        stall_cv_.wait_for(lock, 20s, [&] { return released_; });
        return {200, "{}"};
    }
    void release() {
        {
            std::lock_guard lock(stall_mu_);
            released_ = true;
        }
        stall_cv_.notify_all();
    }

private:
    std::shared_ptr<FakeClock> clock_;
    httplib::Server server_;
    std::thread thread_;
    int port_ = 0;
    std::mutex mu_;
    Handler handler_;
    std::vector<Seen> seen_;
    std::mutex stall_mu_;
    std::condition_variable stall_cv_;
    bool released_ = false;
};

// A reply body with the tokens and a lifetime.
inline std::string token_reply(const std::string& access, const std::string& refresh, int expires_in = 3600,
                               const std::string& email = "ada@example.com") {
    // The values are pasted in without escaping, so they must not contain quotes or backslashes.
    return R"({"access_token":")" + access + R"(","refresh_token":")" + refresh + R"(","expires_in":)" +
           std::to_string(expires_in) + R"(,"user":{"email":")" + email + R"("}})";
}

// An engine input over a pipe; the test reads the lines written so far.
struct PipeInput {
    // The pipe's write end is given to this engine input, so what the worker writes can be read
    // back from `read_fd`.
    os::EngineInput input{std::make_shared<os::InputSlot>(), std::make_shared<os::Handshake>()};
    int read_fd = -1;

    explicit PipeInput(bool greeted = true) {
        int fds[2];
        // The read end is non-blocking, so lines() returns as soon as the pipe is drained instead
        // of waiting for more.
        EXPECT_EQ(::pipe2(fds, O_CLOEXEC | O_NONBLOCK), 0);
        read_fd = fds[0];
        input.input->pipe = platform::OwnedFd(fds[1]);
        // Generation 1 of the handshake is begun, and the hello is given only when `greeted` is
        // true. The unanswered case is the one where publishing can't write engine lines.
        input.handshake->begin(1);
        if (greeted) input.handshake->hello(1, true);
    }
    ~PipeInput() { ::close(read_fd); }
    // Every line written since the last call.
    std::vector<std::string> lines() {
        char buf[4096];
        ssize_t n;
        while ((n = ::read(read_fd, buf, sizeof buf)) > 0) pending_.append(buf, static_cast<std::size_t>(n));
        std::vector<std::string> out;
        std::size_t nl;
        while ((nl = pending_.find('\n')) != std::string::npos) {
            out.push_back(pending_.substr(0, nl));
            pending_.erase(0, nl + 1);
        }
        return out;
    }

private:
    std::string pending_;
};

// What a worker sent besides the engine lines.
struct Outbox {
    std::mutex mu;
    // Each entry is one hand-over to the key store, where nullopt asks it to delete the saved
    // token.
    std::vector<std::optional<std::string>> stored;        // key-store hand-overs
    std::vector<pv::Result<os::AccountSession>> accounts;  // AccountResult
    std::vector<std::string> notices;

    std::size_t account_count() {
        std::lock_guard lock(mu);
        return accounts.size();
    }
};

// A worker context of generation 1 over the pipe, recording into the outbox.
inline account::WorkerContext context(Outbox& out, PipeInput& pipe,
                                      std::shared_ptr<const account::Clock> clock,
                                      std::shared_ptr<std::atomic<std::uint64_t>> counter = nullptr) {
    account::WorkerContext ctx;
    // The lambdas capture the outbox by reference, so the outbox must outlive the context. The
    // worker may post from its own thread, so every record is taken under the outbox's mutex.
    ctx.store = [&out](std::optional<std::string> token) {
        std::lock_guard lock(out.mu);
        out.stored.push_back(std::move(token));
    };
    ctx.post_account = [&out](pv::Result<os::AccountSession> r) {
        std::lock_guard lock(out.mu);
        out.accounts.push_back(std::move(r));
        // The outlets always report delivery, so a worker never sees the app as unreachable.
        return true;
    };
    ctx.post_notice = [&out](std::string text) {
        std::lock_guard lock(out.mu);
        out.notices.push_back(std::move(text));
        return true;
    };
    // Without a shared counter, a new one starts at 1, so generation 1 is current until a test
    // stores another value.
    ctx.counter = counter ? counter : std::make_shared<std::atomic<std::uint64_t>>(1);
    ctx.engine_input = pipe.input;
    ctx.generation = 1;
    ctx.clock = std::move(clock);
    return ctx;
}

// These are the two engine lines written when no session is in force: phone.stop, then a
// vesmark.session line with no token.
inline constexpr const char* kNoSessionLines[] = {R"({"type":"phone.stop"})",
                                                  R"({"type":"vesmark.session"})"};

}  // namespace account_test
