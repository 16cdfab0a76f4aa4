// The loop's message channel: bounded sends refused when full, sends refused
// once the receiver is gone, and the receiver told when every sender is gone.
#include "runtime/channel.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>

namespace {

using namespace std::chrono_literals;
using runtime::RecvStatus;
using runtime::SendOutcome;

// With capacity 2, a third send reports full at once instead of blocking; one try_recv frees a
// slot, and messages come out in the order sent.
TEST(Channel, BoundedChannelRefusesWithoutWaiting) {
    auto [tx, rx] = runtime::make_channel<int>(2);
    EXPECT_EQ(tx.send(1), SendOutcome::sent);
    EXPECT_EQ(tx.send(2), SendOutcome::sent);
    EXPECT_EQ(tx.send(3), SendOutcome::full);
    EXPECT_EQ(rx.try_recv(), 1);
    EXPECT_EQ(tx.send(4), SendOutcome::sent);
    EXPECT_EQ(rx.try_recv(), 2);
    EXPECT_EQ(rx.try_recv(), 4);
    // try_recv on an empty queue gives nullopt without waiting.
    EXPECT_EQ(rx.try_recv(), std::nullopt);
}

TEST(Channel, UnboundedChannelTakesEverything) {
    // Without a capacity the channel is unbounded: all 10000 sends succeed and come back in order.
    auto [tx, rx] = runtime::make_channel<int>();
    for (int i = 0; i < 10000; ++i) ASSERT_EQ(tx.send(i), SendOutcome::sent);
    for (int i = 0; i < 10000; ++i) ASSERT_EQ(rx.try_recv(), i);
}

TEST(Channel, ClosedReceiverRefusesAndDropsWaitingMessages) {
    auto [tx, rx] = runtime::make_channel<std::shared_ptr<int>>();
    auto held = std::make_shared<int>(7);
    tx.send(held);
    EXPECT_EQ(held.use_count(), 2);
    // Closing the receiver destroys the queued copy, so the count drops from 2 to 1.
    rx.close();
    EXPECT_EQ(held.use_count(), 1);
    EXPECT_EQ(tx.send(held), SendOutcome::closed);
    // A default-made Sender belongs to no channel and always reports closed.
    EXPECT_EQ(runtime::Sender<int>{}.send(1), SendOutcome::closed);
}

TEST(Channel, ReceiverSeesEverySenderGoOnlyAfterTheQueueIsEmpty) {
    auto [tx, rx] = runtime::make_channel<int>();
    auto copy = tx;
    tx.send(1);
    // One sender is dropped but its copy lives, so an empty queue gives timed_out, not
    // disconnected.
    tx.reset();
    std::optional<int> got;
    EXPECT_EQ(rx.recv_until(std::chrono::steady_clock::now() + 10ms, got), RecvStatus::message);
    EXPECT_EQ(got, 1);
    EXPECT_EQ(rx.recv_until(std::chrono::steady_clock::now() + 10ms, got), RecvStatus::timed_out);
    copy.send(2);
    copy = runtime::Sender<int>{};  // the last sender goes by assignment
    // The queued 2 is still delivered after the last sender is gone; only then does recv give
    // nullopt.
    EXPECT_EQ(rx.recv(), 2);
    EXPECT_EQ(rx.recv(), std::nullopt);
    // A disconnected channel returns at once despite the one-hour deadline.
    EXPECT_EQ(rx.recv_until(std::chrono::steady_clock::now() + 1h, got), RecvStatus::disconnected);
}

TEST(Channel, WaitingReceiverWakesForAMessageFromAnotherThread) {
    auto [tx, rx] = runtime::make_channel<int>();
    std::thread t([tx = std::move(tx)]() mutable {
        std::this_thread::sleep_for(20ms);
        tx.send(5);
    });
    std::optional<int> got;
    EXPECT_EQ(rx.recv_until(std::chrono::steady_clock::now() + 30s, got), RecvStatus::message);
    EXPECT_EQ(got, 5);
    t.join();
    // The sender was moved into the thread's lambda and was destroyed with it, which leaves no
    // sender.
    EXPECT_EQ(rx.recv(), std::nullopt);  // the thread's sender is gone
}

}  // namespace
