// The chunks of program output waiting for one `output` subscriber of a
// hosted session. The output pump pushes and never waits; the subscriber's
// own writer thread takes them in order and writes them to its client.
//
// A subscriber whose client stops reading must not grow the host without
// bound: a queue holds at most its byte limit. A push that would pass it
// drops the subscriber: the queue empties, ends for good, and runs the
// interrupt hook that the writer installed (which cuts the client's
// connection, so a writer blocked in a write returns).
//
// Threads: the pump calls push() and close(); the writer calls pop(),
// set_interrupt(), clear_interrupt() and receiver_gone(). All under one
// mutex; the interrupt hook runs under it too and must not block.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace pty {

// One chunk as read from the program, shared by every subscriber.
using Chunk = std::shared_ptr<const std::string>;

// Bytes one subscriber may have waiting before it is dropped.
constexpr std::size_t kSubscriberQueueBytes = 16u << 20;

class OutputQueue {
public:
    explicit OutputQueue(std::size_t max_bytes = kSubscriberQueueBytes) : max_bytes_(max_bytes) {}

    enum class Push {
        queued,    // the writer will take it
        overflow,  // the subscriber was dropped just now
        gone,      // the subscriber had ended already (its writer left, or it was dropped)
    };

    // Appends a chunk (not copied).
    Push push(Chunk chunk);

    // The sender's end: the writer takes what is queued, then pop() gives none.
    void close();

    // Waits for the next chunk; none once the queue is closed and empty, or
    // the subscriber was dropped.
    std::optional<Chunk> pop();

    // The writer is leaving: later pushes report `gone`, and the queue is freed.
    void receiver_gone();

    // Runs `hook` if the subscriber is dropped, at most once. clear_interrupt()
    // guarantees that it will not run after it returns.
    void set_interrupt(std::function<void()> hook);
    void clear_interrupt();

    // Whether the subscriber was dropped for falling behind.
    bool dropped() const;

    // Bytes waiting now.
    std::size_t queued_bytes() const;

private:
    const std::size_t max_bytes_;
    mutable std::mutex mu_;
    std::condition_variable cv_;
    std::deque<Chunk> chunks_;         // guarded by mu_
    std::size_t bytes_ = 0;            // guarded by mu_: bytes in chunks_
    bool closed_ = false;              // guarded by mu_: no more pushes will come
    bool dropped_ = false;             // guarded by mu_: overflowed
    bool receiver_gone_ = false;       // guarded by mu_: the writer left
    std::function<void()> interrupt_;  // guarded by mu_
};

}  // namespace pty
