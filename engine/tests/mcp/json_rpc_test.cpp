// The JSON-RPC line transport over pipes: framing and the transport's own
// answers, long requests on their own threads with cancellation, and calls
// made from our side.
#include "mcp/json_rpc.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;
using mcp::Incoming;
using mcp::Reply;
using mcp::Sorted;

// One direction of bytes.
struct Pipe {
    int fd[2] = {-1, -1};
    Pipe() { EXPECT_EQ(::pipe(fd), 0); }
    ~Pipe() {
        close_read();
        close_write();
    }
    void close_read() {
        if (fd[0] >= 0) ::close(fd[0]);
        fd[0] = -1;
    }
    void close_write() {
        if (fd[1] >= 0) ::close(fd[1]);
        fd[1] = -1;
    }
    void write(const std::string& bytes) const {
        ASSERT_EQ(::write(fd[1], bytes.data(), bytes.size()), ssize_t(bytes.size()));
    }
};

// Lines read from a descriptor with a deadline.
struct LineReader {
    int fd;
    std::string buf;
    std::optional<std::string> next(std::chrono::milliseconds within = 5s) {
        const auto until = std::chrono::steady_clock::now() + within;
        for (;;) {
            const std::size_t lf = buf.find('\n');
            if (lf != std::string::npos) {
                std::string line = buf.substr(0, lf);
                buf.erase(0, lf + 1);
                return line;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                until - std::chrono::steady_clock::now());
            if (left.count() <= 0) return std::nullopt;
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return std::nullopt;
            char chunk[4096];
            const ssize_t n = ::read(fd, chunk, sizeof chunk);
            if (n <= 0) return std::nullopt;
            buf.append(chunk, static_cast<std::size_t>(n));
        }
    }
};

// Answers "echo" with its params at once, "quick" on its own thread at once,
// and "slow" on its own thread once cancelled or after 5 s; "throws" throws
// on its own thread; "cancel" notifications cancel the request named.
struct TestHandler : mcp::Handler {
    bool runs_long(const Incoming& r) override {
        return r.method == "slow" || r.method == "quick" || r.method == "throws";
    }
    Reply answer(const Incoming& r, std::stop_token cancel) override {
        if (r.method == "echo" || r.method == "quick") return Reply::ok(r.params);
        if (r.method == "throws") throw std::runtime_error("broken handler");
        if (r.method == "slow") {
            std::mutex m;
            std::condition_variable_any cv;
            std::unique_lock lock(m);
            const bool stopped =
                cv.wait_for(lock, cancel, 5s, [] { return false; }) || cancel.stop_requested();
            return Reply::ok(Sorted{{"stopped", stopped}});
        }
        return Reply::fail(mcp::kMethodNotFound, r.method);
    }
    void notified(const Incoming& n, mcp::Connection& conn) override {
        if (n.method == "cancel") conn.cancel(n.params["id"]);
    }
};

struct JsonRpcServer : ::testing::Test {
    Pipe in, out;
    mcp::Connection conn{in.fd[0], out.fd[1]};
    std::thread reader;
    LineReader lines{out.fd[0], {}};
    pv::Status ended;

    void SetUp() override {
        reader = std::thread([this] { ended = conn.run(std::make_shared<TestHandler>()); });
    }
    void TearDown() override {
        in.close_write();
        reader.join();
    }
};

TEST_F(JsonRpcServer, TransportAnswers) {
    struct Row {
        const char* name;
        std::string input;     // one line, without its line feed
        const char* expected;  // the one line answered
    };
    static const Row rows[] = {
        {"parse-1 not json", "nope",
         R"({"error":{"code":-32700,"message":"Parse error"},"id":null,"jsonrpc":"2.0"})"},
        {"parse-2 not utf-8", "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"echo\xff\"}",
         R"({"error":{"code":-32700,"message":"Parse error"},"id":null,"jsonrpc":"2.0"})"},
        {"parse-3 cut off", R"({"jsonrpc":"2.0","id":1,)",
         R"({"error":{"code":-32700,"message":"Parse error"},"id":null,"jsonrpc":"2.0"})"},
        {"batch-1", R"([{"jsonrpc":"2.0","id":1,"method":"echo"}])",
         R"({"error":{"code":-32600,"message":"Batches are not supported"},"id":null,"jsonrpc":"2.0"})"},
        {"batch-2 empty", "[]",
         R"({"error":{"code":-32600,"message":"Batches are not supported"},"id":null,"jsonrpc":"2.0"})"},
        {"invalid-1 empty object", "{}",
         R"({"error":{"code":-32600,"message":"Invalid Request"},"id":null,"jsonrpc":"2.0"})"},
        {"invalid-2 not an object", "7",
         R"({"error":{"code":-32600,"message":"Invalid Request"},"id":null,"jsonrpc":"2.0"})"},
        {"invalid-3 version 1.0", R"({"jsonrpc":"1.0","id":3,"method":"echo"})",
         R"({"error":{"code":-32600,"message":"Invalid Request"},"id":3,"jsonrpc":"2.0"})"},
        {"invalid-4 fractional id", R"({"jsonrpc":"2.0","id":3.5,"method":"echo"})",
         R"({"error":{"code":-32600,"message":"Invalid Request"},"id":null,"jsonrpc":"2.0"})"},
        {"invalid-5 method a number", R"({"jsonrpc":"2.0","id":"x","method":7})",
         R"({"error":{"code":-32600,"message":"Invalid Request"},"id":"x","jsonrpc":"2.0"})"},
        {"invalid-6 params a number", R"({"jsonrpc":"2.0","id":-1,"method":"echo","params":5})",
         R"({"error":{"code":-32600,"message":"Invalid Request"},"id":-1,"jsonrpc":"2.0"})"},
        {"invalid-7 null id", R"({"jsonrpc":"2.0","id":null,"method":"echo"})",
         R"({"error":{"code":-32600,"message":"Invalid Request"},"id":null,"jsonrpc":"2.0"})"},
        {"invalid-8 result and error", R"({"jsonrpc":"2.0","id":4,"result":{},"error":{"code":1}})",
         R"({"error":{"code":-32600,"message":"Invalid Request"},"id":4,"jsonrpc":"2.0"})"},
        {"echo-1 crlf", "{\"jsonrpc\":\"2.0\",\"id\":\"e\",\"method\":\"echo\",\"params\":{\"a\":[1]}}\r",
         R"({"id":"e","jsonrpc":"2.0","result":{"a":[1]}})"},
        {"echo-2 no params", R"({"jsonrpc":"2.0","id":18446744073709551615,"method":"echo"})",
         R"({"id":18446744073709551615,"jsonrpc":"2.0","result":null})"},
        {"unknown-1", R"({"jsonrpc":"2.0","id":9,"method":"nothing/here"})",
         R"({"error":{"code":-32601,"message":"nothing/here"},"id":9,"jsonrpc":"2.0"})"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // An empty line and a notification before each row are answered with nothing.
        in.write("\n\r\n{\"jsonrpc\":\"2.0\",\"method\":\"note\"}\n" + row.input + "\n");
        EXPECT_EQ(lines.next(), row.expected);
    }
}

TEST_F(JsonRpcServer, LongRequestsRunBesideTheOthersAndCancelledOnesGoUnanswered) {
    in.write(R"({"jsonrpc":"2.0","id":1,"method":"slow"})"
             "\n");
    in.write(R"({"jsonrpc":"2.0","id":2,"method":"slow"})"
             "\n");
    in.write(R"({"jsonrpc":"2.0","id":1,"method":"slow"})"
             "\n");
    EXPECT_EQ(lines.next(),
              R"({"error":{"code":-32600,"message":"Request id already in use"},"id":1,"jsonrpc":"2.0"})");
    in.write(R"({"jsonrpc":"2.0","id":3,"method":"echo","params":[]})"
             "\n");
    EXPECT_EQ(lines.next(), R"({"id":3,"jsonrpc":"2.0","result":[]})");
    EXPECT_EQ(conn.in_progress(), 2u);
    // Cancelling request 1 stops it and drops its answer; request 2 goes on.
    in.write(R"({"jsonrpc":"2.0","method":"cancel","params":{"id":1}})"
             "\n");
    EXPECT_EQ(lines.next(1s), std::nullopt);
    EXPECT_EQ(conn.in_progress(), 1u);
    EXPECT_FALSE(conn.cancel(Sorted(1)));
    EXPECT_FALSE(conn.cancel(Sorted("2")));  // ids compare by type and value
    EXPECT_TRUE(conn.cancel(Sorted(2)));
    EXPECT_EQ(lines.next(1s), std::nullopt);
    EXPECT_EQ(conn.in_progress(), 0u);
}

// The owner closes the output once nothing is in progress, so a long
// request counts until its answer is out, not only until it is answered.
TEST_F(JsonRpcServer, ALongRequestIsInProgressUntilItsAnswerIsWritten) {
    // Fill the output pipe, so that the answer's write waits.
    const int flags = ::fcntl(out.fd[1], F_GETFL);
    ASSERT_EQ(::fcntl(out.fd[1], F_SETFL, flags | O_NONBLOCK), 0);
    const std::string filler(4096, 'f');
    std::size_t filled = 0;
    for (ssize_t n; (n = ::write(out.fd[1], filler.data(), filler.size())) > 0;) filled += std::size_t(n);
    ASSERT_EQ(::fcntl(out.fd[1], F_SETFL, flags), 0);
    in.write(R"({"jsonrpc":"2.0","id":7,"method":"quick"})"
             "\n");
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(conn.in_progress(), 1u);
    // Drained, the pipe takes the answer, and then nothing is in progress.
    std::string drained(filled, '\0');
    for (std::size_t got = 0; got < filled;) {
        const ssize_t n = ::read(out.fd[0], drained.data() + got, filled - got);
        ASSERT_GT(n, 0);
        got += std::size_t(n);
    }
    EXPECT_EQ(lines.next(), R"({"id":7,"jsonrpc":"2.0","result":null})");
    for (int i = 0; i < 100 && conn.in_progress() > 0; ++i) std::this_thread::sleep_for(10ms);
    EXPECT_EQ(conn.in_progress(), 0u);
}

// A long request whose handler fails is answered, and ends: it does not stay
// in progress for ever.
TEST_F(JsonRpcServer, ALongRequestThatThrowsIsAnInternalError) {
    in.write(R"({"jsonrpc":"2.0","id":5,"method":"throws"})"
             "\n");
    EXPECT_EQ(lines.next(), R"({"error":{"code":-32603,"message":"Internal error"},"id":5,"jsonrpc":"2.0"})");
    for (int i = 0; i < 500 && conn.in_progress() > 0; ++i) std::this_thread::sleep_for(10ms);
    EXPECT_EQ(conn.in_progress(), 0u);
    in.write(R"({"jsonrpc":"2.0","id":5,"method":"quick"})"
             "\n");
    EXPECT_EQ(lines.next(), R"({"id":5,"jsonrpc":"2.0","result":null})");
}

TEST_F(JsonRpcServer, AnOverlongLineIsAnsweredOnceAndSkipped) {
    std::thread writer([this] {
        std::string big = R"({"jsonrpc":"2.0","id":1,"method":"echo","params":")";
        big.append(mcp::kMaxLineBytes, 'x');
        in.write(big + "\"}\n" + R"({"jsonrpc":"2.0","id":2,"method":"echo"})" + "\n");
    });
    // 16 MiB through a pipe: generous deadlines, as a busy machine may take seconds.
    EXPECT_EQ(lines.next(60s),
              R"({"error":{"code":-32700,"message":"Parse error"},"id":null,"jsonrpc":"2.0"})");
    EXPECT_EQ(lines.next(60s), R"({"id":2,"jsonrpc":"2.0","result":null})");
    writer.join();
}

TEST_F(JsonRpcServer, TheEndOfInputEndsRunWithSuccess) {
    in.write(R"({"jsonrpc":"2.0","id":1,"method":"echo"})");  // a last line without a line feed
    in.close_write();
    EXPECT_EQ(lines.next(), R"({"id":1,"jsonrpc":"2.0","result":null})");
    reader.join();
    EXPECT_TRUE(ended.ok());
    reader = std::thread([] {});
}

// Long requests that hold until a gate opens, counting how many run at once.
struct GateHandler : mcp::Handler {
    std::mutex m;
    std::condition_variable cv;
    bool open = false;
    int running = 0, most = 0;  // under m

    bool runs_long(const Incoming&) override { return true; }
    Reply answer(const Incoming& r, std::stop_token) override {
        std::unique_lock lock(m);
        most = std::max(most, ++running);
        cv.notify_all();
        cv.wait(lock, [&] { return open; });
        --running;
        return Reply::ok(r.params);
    }
    void notified(const Incoming&, mcp::Connection&) override {}
    // Waits until `n` run at once; false after 10 s.
    bool wait_running(int n) {
        std::unique_lock lock(m);
        return cv.wait_for(lock, 10s, [&] { return running == n; });
    }
    void let_through() {
        std::lock_guard lock(m);
        open = true;
        cv.notify_all();
    }
};

std::size_t threads_now() {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/task")) ++n;
    return n;
}

// A burst of long requests runs on a bounded number of threads; the rest wait
// their turn and are all answered, except one cancelled while it waited,
// which never runs.
TEST(JsonRpcBurst, LongRequestsBeyondTheThreadsWaitTheirTurn) {
    Pipe in, out;
    constexpr std::size_t kThreads = 3;
    constexpr int kBurst = 40;
    mcp::Connection conn(in.fd[0], out.fd[1], kThreads);
    auto handler = std::make_shared<GateHandler>();
    const std::size_t before = threads_now();
    std::thread reader([&] { (void)conn.run(handler); });
    std::string burst;
    for (int id = 1; id <= kBurst; ++id)
        burst += R"({"jsonrpc":"2.0","id":)" + std::to_string(id) + R"(,"method":"gate","params":[)" +
                 std::to_string(id) + "]}\n";
    in.write(burst);
    ASSERT_TRUE(handler->wait_running(int(kThreads)));
    for (int i = 0; i < 1000 && conn.in_progress() < std::size_t(kBurst); ++i)
        std::this_thread::sleep_for(10ms);
    ASSERT_EQ(conn.in_progress(), std::size_t(kBurst));
    // The reader and the answering threads, no more.
    EXPECT_LE(threads_now(), before + 1 + kThreads);
    EXPECT_TRUE(conn.cancel(Sorted(kBurst)));

    handler->let_through();
    LineReader lines{out.fd[0], {}};
    std::set<std::string> answered;
    for (int i = 1; i < kBurst; ++i) {
        auto line = lines.next(10s);
        ASSERT_TRUE(line.has_value()) << "answers so far: " << answered.size();
        answered.insert(*line);
    }
    for (int id = 1; id < kBurst; ++id)
        EXPECT_TRUE(answered.count(R"({"id":)" + std::to_string(id) + R"(,"jsonrpc":"2.0","result":[)" +
                                   std::to_string(id) + "]}"))
            << id;
    for (int i = 0; i < 1000 && conn.in_progress() > 0; ++i) std::this_thread::sleep_for(10ms);
    EXPECT_EQ(conn.in_progress(), 0u);
    EXPECT_EQ(lines.next(50ms), std::nullopt);  // the cancelled one: settled, never written
    {
        std::lock_guard lock(handler->m);
        EXPECT_EQ(handler->most, int(kThreads));
    }
    in.close_write();
    reader.join();
}

// Our own calls: two connections facing each other.
TEST(JsonRpcCalls, AnsweredUnansweredAndEnded) {
    Pipe a_to_b, b_to_a;
    mcp::Connection a(b_to_a.fd[0], a_to_b.fd[1]);
    mcp::Connection b(a_to_b.fd[0], b_to_a.fd[1]);
    std::thread ta([&] { (void)a.run(std::make_shared<TestHandler>()); });
    std::thread tb([&] { (void)b.run(std::make_shared<TestHandler>()); });

    auto echoed = a.call("echo", Sorted{{"x", 1}}, 5s);
    ASSERT_TRUE(echoed.ok()) << echoed.error().full_text();
    EXPECT_EQ(pv::json::compact(*echoed->result), R"({"x":1})");

    auto unknown = a.call("nothing", nullptr, 5s);
    ASSERT_TRUE(unknown.ok());
    EXPECT_TRUE(unknown->is_error());
    EXPECT_EQ(unknown->error.code, mcp::kMethodNotFound);
    EXPECT_EQ(unknown->error.message, "nothing");

    auto late = a.call("slow", nullptr, 200ms);
    ASSERT_FALSE(late.ok());
    EXPECT_EQ(late.error().message, "no answer within 200 ms");

    // The peer's answer to the call that gave up is dropped; new calls still work.
    EXPECT_TRUE(b.cancel(Sorted(3)));
    EXPECT_TRUE(a.call("echo", nullptr, 5s).ok());

    // b's output ends: a's reader ends and waiting calls fail.
    std::thread slow([&] {
        auto r = a.call("slow", nullptr, 10s);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().message, "the connection ended");
    });
    std::this_thread::sleep_for(200ms);
    EXPECT_TRUE(b.cancel(Sorted(5)));  // b then never writes to the descriptor closed below
    a_to_b.close_write();
    tb.join();
    b_to_a.close_write();
    ta.join();
    slow.join();
    auto after = a.call("echo", nullptr, 1s);
    ASSERT_FALSE(after.ok());
    EXPECT_EQ(after.error().message, "the connection ended");
}

}  // namespace
