// The queue of one output subscriber: in order, drained after the end, and
// dropped (with its connection cut) when it falls too far behind.
#include "pty/output_queue.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

using Push = pty::OutputQueue::Push;

pty::Chunk chunk(std::string s) { return std::make_shared<const std::string>(std::move(s)); }

TEST(OutputQueue, InOrderThenDrainedAfterTheEnd) {
    pty::OutputQueue q(100);
    EXPECT_EQ(q.push(chunk("a")), Push::queued);
    EXPECT_EQ(q.push(chunk("bc")), Push::queued);
    EXPECT_EQ(q.queued_bytes(), 3u);
    q.close();
    EXPECT_EQ(q.push(chunk("late")), Push::gone);
    EXPECT_EQ(*q.pop().value(), "a");
    EXPECT_EQ(*q.pop().value(), "bc");
    EXPECT_FALSE(q.pop().has_value());
    EXPECT_FALSE(q.dropped());
}

TEST(OutputQueue, PopWaitsForTheNextChunk) {
    pty::OutputQueue q;
    std::thread pusher([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        q.push(chunk("x"));
    });
    EXPECT_EQ(*q.pop().value(), "x");
    pusher.join();
}

TEST(OutputQueue, OverflowDropsTheSubscriber) {
    pty::OutputQueue q(10);
    int cuts = 0;
    q.set_interrupt([&] { ++cuts; });
    EXPECT_EQ(q.push(chunk("123456")), Push::queued);
    EXPECT_EQ(q.push(chunk("7890")), Push::queued);  // exactly the limit
    EXPECT_EQ(q.push(chunk("!")), Push::overflow);
    EXPECT_EQ(cuts, 1);
    EXPECT_TRUE(q.dropped());
    EXPECT_EQ(q.queued_bytes(), 0u);  // nothing kept for a client that is gone
    EXPECT_FALSE(q.pop().has_value());
    EXPECT_EQ(q.push(chunk("more")), Push::gone);
    EXPECT_EQ(cuts, 1);
}

TEST(OutputQueue, NoCutAfterTheWriterLeft) {
    pty::OutputQueue q(4);
    int cuts = 0;
    q.set_interrupt([&] { ++cuts; });
    q.clear_interrupt();
    EXPECT_EQ(q.push(chunk("12345")), Push::overflow);
    EXPECT_EQ(cuts, 0);

    pty::OutputQueue gone(100);
    gone.push(chunk("abc"));
    gone.receiver_gone();
    EXPECT_EQ(gone.queued_bytes(), 0u);
    EXPECT_EQ(gone.push(chunk("d")), Push::gone);
}

}  // namespace
