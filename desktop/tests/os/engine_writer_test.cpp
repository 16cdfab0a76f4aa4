/*
 * Tests what gets written to an engine's input: the account-session lines, JSON lines with sorted
 * keys, and how writes behave with a stale generation, a missing handshake, a closed or broken
 * pipe, and many threads at once. PipeInput sets an EngineInput's shared slot to the write end of
 * a pipe, and a reader thread collects everything written until close() releases the write end.
 * greet() marks engine 1 as having sent a good hello, which account sends need before they write.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <set>
#include <sstream>
#include <thread>

#include "common/json/reader.h"
#include "os/engine/engine.h"

namespace {

using namespace std::chrono_literals;

// An engine input over a pipe whose other end the test reads whole.
struct PipeInput {
    // The slot and handshake are shared pointers, so the write functions and this test see the
    // same pipe and readiness.
    os::EngineInput input{std::make_shared<os::InputSlot>(), std::make_shared<os::Handshake>()};
    int read_fd = -1;
    std::string got;
    std::thread reader;

    PipeInput() {
        int fds[2];
        EXPECT_EQ(::pipe(fds), 0);
        read_fd = fds[0];
        input.input->pipe = platform::OwnedFd(fds[1]);
        // Reads until end-of-file. got is only read after the join in close(), so the two threads
        // never touch it at the same time.
        reader = std::thread([this] {
            char buf[4096];
            ssize_t n;
            while ((n = ::read(read_fd, buf, sizeof buf)) > 0) got.append(buf, static_cast<std::size_t>(n));
        });
    }
    void greet() {
        input.handshake->begin(1);
        input.handshake->hello(1, true);
    }
    // Resetting the slot's pipe is the only way the reader sees end-of-file, and it also leaves
    // the input without a pipe for later writes.
    std::string close() {
        input.input->pipe.reset();
        reader.join();
        ::close(read_fd);
        return got;
    }
};

TEST(AccountLines, ByteForByte) {
    auto now = std::chrono::system_clock::time_point(std::chrono::seconds(1700000000) + 400ms);
    auto steady = std::chrono::steady_clock::now();
    struct Case {
        std::optional<os::AccountSession> session;
        std::vector<std::string> lines;
    };
    // now is 1700000000.4 seconds. expiresAt is the remaining time added to now, cut to whole
    // seconds: 3600 s gives 1700003600. An expiry already past, or exactly at the steady
    // reference, gives now's whole second, 1700000000. Keys are sorted and the token is escaped as
    // JSON.
    const Case cases[] = {
        {os::AccountSession{"tok", steady + 3600s},
         {"{\"accessToken\":\"tok\",\"type\":\"phone.token\"}\n",
          "{\"accessToken\":\"tok\",\"expiresAt\":1700003600,\"type\":\"vesmark.session\"}\n"}},
        {os::AccountSession{"tok", steady - 10s},
         {"{\"accessToken\":\"tok\",\"type\":\"phone.token\"}\n",
          "{\"accessToken\":\"tok\",\"expiresAt\":1700000000,\"type\":\"vesmark.session\"}\n"}},
        {os::AccountSession{"a\"b\nc", steady},
         {"{\"accessToken\":\"a\\\"b\\nc\",\"type\":\"phone.token\"}\n",
          "{\"accessToken\":\"a\\\"b\\nc\",\"expiresAt\":1700000000,\"type\":\"vesmark.session\"}\n"}},
        {std::nullopt, {"{\"type\":\"phone.stop\"}\n", "{\"type\":\"vesmark.session\"}\n"}},
    };
    for (const auto& c : cases) EXPECT_EQ(os::account_lines(c.session, now, steady), c.lines);
}

TEST(AccountSession, StaleGenerationAndMissingHandshake) {
    PipeInput pipe;
    std::atomic<std::uint64_t> current{2};
    int handed = 0;
    // Generation 1 is older than the current 2, so nothing is written, the result is ok(false),
    // and the hand-over callback does not run.
    auto stale = os::send_account_session(pipe.input, 1, current, std::nullopt, [&] { ++handed; });
    ASSERT_TRUE(stale.ok());
    EXPECT_FALSE(*stale);
    EXPECT_EQ(handed, 0);

    auto early = os::send_account_session(pipe.input, 2, current, std::nullopt, [&] { ++handed; });
    ASSERT_FALSE(early.ok());
    EXPECT_EQ(early.error().message, "engine handshake unavailable");
    EXPECT_EQ(handed, 1);  // the hand-over ran all the same

    pipe.greet();
    auto sent = os::send_account_session(pipe.input, 2, current, std::nullopt, [&] { ++handed; });
    ASSERT_TRUE(sent.ok());
    EXPECT_TRUE(*sent);
    EXPECT_EQ(handed, 2);
    EXPECT_EQ(pipe.close(), "{\"type\":\"phone.stop\"}\n{\"type\":\"vesmark.session\"}\n");
}

TEST(EngineInput, WriteLineKeysInByteOrderAndClosedPipes) {
    PipeInput pipe;
    auto v = *pv::json::parse(R"({"type":"x","requestId":7,"a":"\n"})");
    ASSERT_TRUE(os::write_line(pipe.input, v).ok());
    // Keys come out in byte order (a, requestId, type), and the newline inside the value is
    // escaped, so the line has only its final newline.
    EXPECT_EQ(pipe.close(), "{\"a\":\"\\n\",\"requestId\":7,\"type\":\"x\"}\n");
    // close() has already reset the slot's pipe, so the input has no pipe left to write to.
    auto none = os::write_line(pipe.input, v);
    ASSERT_FALSE(none.ok());
    EXPECT_EQ(none.error().message, "engine input unavailable");

    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    ::close(fds[0]);
    os::EngineInput broken{std::make_shared<os::InputSlot>(), std::make_shared<os::Handshake>()};
    broken.input->pipe = platform::OwnedFd(fds[1]);
    // With SIGPIPE ignored, writing to a pipe with no reader fails with EPIPE instead of ending
    // the process.
    os::ignore_broken_pipes();
    auto refused = os::write_line(broken, v);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().sys_errno, EPIPE);
}

TEST(EngineInput, EightThreadsWriteWholeLinesAndAdjacentAccountPairs) {
    PipeInput pipe;
    pipe.greet();
    std::atomic<std::uint64_t> current{1};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i) {
                // Even iterations send one 3000-byte request line. Odd ones send an account
                // session, which writes two lines. Each thread therefore writes 100 + 2 × 100 =
                // 300 lines, 2400 in total.
                if (i % 2 == 0) {
                    auto v = *pv::json::parse("{\"type\":\"req\",\"requestId\":\"" + std::to_string(t) + "-" +
                                              std::to_string(i) + "\",\"pad\":\"" + std::string(3000, 'p') +
                                              "\"}");
                    ASSERT_TRUE(os::write_line(pipe.input, v).ok());
                } else {
                    os::AccountSession s{"t" + std::to_string(t), std::chrono::steady_clock::now() + 60s};
                    ASSERT_TRUE(os::send_account_session(pipe.input, 1, current, s).ok());
                }
            }
        });
    }
    for (auto& th : threads) th.join();
    std::istringstream in(pipe.close());
    std::string line, previous;
    int lines = 0;
    std::set<std::string> requests;
    while (std::getline(in, line)) {
        ++lines;
        ASSERT_EQ(line.front(), '{');
        ASSERT_EQ(line.back(), '}');
        if (line.find("\"vesmark.session\"") != std::string::npos) {
            // The text up to the first comma is the accessToken field, and the token has no comma
            // in it. Adding the phone.token type rebuilds the line that must come just before, so
            // the two lines of a session are never split by another thread's line.
            auto token = line.substr(0, line.find(',')) + ",\"type\":\"phone.token\"}";
            EXPECT_EQ(previous, token);
        } else if (line.find("\"req\"") != std::string::npos) {
            requests.insert(line.substr(line.find("requestId")));
        }
        previous = line;
    }
    EXPECT_EQ(lines, 8 * (100 + 200));
    // 8 threads × 100 requests, all with distinct ids, so any line that was lost or merged changes
    // this count.
    EXPECT_EQ(requests.size(), 800u);
}

}  // namespace
