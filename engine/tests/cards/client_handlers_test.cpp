// The card-pipe client spawner: at most 32 handlers at once, a 33rd client
// closed at once without a reply, its place free again once any handler ends.
#include "cards/client_handlers.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Both ends of a connected local socket.
struct Pair {
    int client = -1;
    int server = -1;
    Pair() {
        int fds[2];
        EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
        client = fds[0];
        server = fds[1];
    }
    ~Pair() { ::close(client); }  // the spawner owns `server`
    // Everything the client gets until the server side closes.
    std::string read_all() const {
        std::string out;
        char buf[256];
        for (ssize_t n; (n = ::read(client, buf, sizeof buf)) > 0;)
            out.append(buf, static_cast<std::size_t>(n));
        return out;
    }
};

// Handlers that wait until the test lets them answer.
struct Gate {
    std::mutex mu;
    std::condition_variable cv;
    int released = 0;  // handlers allowed to answer
    int started = 0;   // handlers running

    cards::ipc::ConnectionHandler handler(std::string reply) {
        return [this, reply](int) {
            std::unique_lock lock(mu);
            int me = started++;
            cv.notify_all();
            cv.wait(lock, [&] { return released > me; });
            return reply;
        };
    }
    void release(int n) {
        std::lock_guard lock(mu);
        released += n;
        cv.notify_all();
    }
    bool wait_started(int n) {
        std::unique_lock lock(mu);
        return cv.wait_for(lock, 10s, [&] { return started >= n; });
    }
};

TEST(ClientHandlers, AtMostThirtyTwoAtOnce) {
    cards::ipc::HandlerCount count{0};
    Gate gate;
    std::vector<std::unique_ptr<Pair>> busy;
    for (int i = 0; i < 32; ++i) {
        busy.push_back(std::make_unique<Pair>());
        cards::ipc::spawn_client_handler(busy.back()->server, gate.handler("reply " + std::to_string(i)),
                                         count);
    }
    ASSERT_TRUE(gate.wait_started(32));
    EXPECT_EQ(count.load(), 32u);

    // The 33rd finds the connection closed at once, and its handler (with
    // the state it holds) is dropped without running.
    auto state = std::make_shared<int>(1);
    Pair extra;
    cards::ipc::spawn_client_handler(
        extra.server, [state](int) { return std::string("never"); }, count);
    EXPECT_EQ(extra.read_all(), "");
    EXPECT_EQ(count.load(), 32u);
    EXPECT_EQ(state.use_count(), 1);

    // One handler ends: its reply line, then the close; its place is free.
    gate.release(1);
    EXPECT_EQ(busy[0]->read_all(), "reply 0\n");
    for (int i = 0; i < 1000 && count.load() != 31u; ++i) std::this_thread::sleep_for(1ms);
    EXPECT_EQ(count.load(), 31u);
    Pair next;
    cards::ipc::spawn_client_handler(
        next.server, [](int) { return std::string("served"); }, count);
    EXPECT_EQ(next.read_all(), "served\n");

    gate.release(31);
    for (int i = 1; i < 32; ++i) EXPECT_EQ(busy[i]->read_all(), "reply " + std::to_string(i) + "\n");
    for (int i = 0; i < 1000 && count.load() != 0u; ++i) std::this_thread::sleep_for(1ms);
    EXPECT_EQ(count.load(), 0u);
}

TEST(ClientHandlers, AFailingHandlerClosesWithoutAReplyAndFreesItsPlace) {
    cards::ipc::HandlerCount count{0};
    Pair p;
    cards::ipc::spawn_client_handler(
        p.server, [](int) -> std::string { throw std::runtime_error("bad line"); }, count);
    EXPECT_EQ(p.read_all(), "");
    for (int i = 0; i < 1000 && count.load() != 0u; ++i) std::this_thread::sleep_for(1ms);
    EXPECT_EQ(count.load(), 0u);
}

}  // namespace
