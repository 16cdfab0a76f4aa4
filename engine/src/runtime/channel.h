// A message channel between threads: many senders, one receiver, unbounded or
// bounded. A bounded channel never makes its sender wait: a send that finds it
// full is refused. The receiver learns when every sender is gone; senders learn
// when the receiver is gone (its waiting messages are dropped with it).
//
// Threads: Sender and Receiver handles may live on different threads; each
// handle itself is used by one thread at a time (copy a Sender to share it).
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace runtime {

namespace channel_detail {

template <class T>
struct State {
    explicit State(std::size_t cap) : capacity(cap) {}
    std::mutex mu;
    std::condition_variable ready;  // a message came, or the last sender went
    std::deque<T> queue;            // guarded by mu
    const std::size_t capacity;     // most waiting messages; 0 for no limit
    std::size_t senders = 0;        // live Sender handles; guarded by mu
    bool receiver_alive = true;     // guarded by mu
};

}  // namespace channel_detail

// What became of a send.
enum class SendOutcome {
    sent,    // the message is in the channel
    full,    // a bounded channel held its most messages; the message was dropped
    closed,  // the receiver is gone; the message was dropped
};

template <class T>
class Sender {
public:
    Sender() = default;  // sends nothing: every send is `closed`
    explicit Sender(std::shared_ptr<channel_detail::State<T>> s) : s_(std::move(s)) { attach(); }
    Sender(const Sender& o) : s_(o.s_) { attach(); }
    Sender(Sender&& o) noexcept : s_(std::move(o.s_)) {}
    Sender& operator=(Sender o) noexcept {
        std::swap(s_, o.s_);
        return *this;
    }
    ~Sender() { reset(); }

    // Puts the message in the channel without waiting.
    SendOutcome send(T message) {
        if (!s_) return SendOutcome::closed;
        {
            std::lock_guard lock(s_->mu);
            if (!s_->receiver_alive) return SendOutcome::closed;
            if (s_->capacity != 0 && s_->queue.size() >= s_->capacity) return SendOutcome::full;
            s_->queue.push_back(std::move(message));
        }
        s_->ready.notify_one();
        return SendOutcome::sent;
    }

    // Lets go of the channel; the receiver sees the last sender go.
    void reset() {
        if (!s_) return;
        bool last = false;
        {
            std::lock_guard lock(s_->mu);
            last = --s_->senders == 0;
        }
        if (last) s_->ready.notify_all();
        s_.reset();
    }

    explicit operator bool() const { return s_ != nullptr; }

private:
    void attach() {
        if (!s_) return;
        std::lock_guard lock(s_->mu);
        ++s_->senders;
    }

    std::shared_ptr<channel_detail::State<T>> s_;
};

// What a wait on the receiver gave.
enum class RecvStatus {
    message,       // a message was taken
    timed_out,     // the deadline passed with no message
    disconnected,  // no message waits and every sender is gone
};

template <class T>
class Receiver {
public:
    Receiver() = default;
    explicit Receiver(std::shared_ptr<channel_detail::State<T>> s) : s_(std::move(s)) {}
    Receiver(Receiver&&) noexcept = default;
    Receiver& operator=(Receiver&& o) noexcept {
        if (this != &o) {
            close();
            s_ = std::move(o.s_);
        }
        return *this;
    }
    Receiver(const Receiver&) = delete;
    Receiver& operator=(const Receiver&) = delete;
    ~Receiver() { close(); }

    // Waits without a limit. None once every sender is gone and nothing waits.
    std::optional<T> recv() {
        std::unique_lock lock(s_->mu);
        s_->ready.wait(lock, [&] { return !s_->queue.empty() || s_->senders == 0; });
        return take(lock);
    }

    // Waits until the deadline at the latest; `out` receives the message.
    RecvStatus recv_until(std::chrono::steady_clock::time_point deadline, std::optional<T>& out) {
        std::unique_lock lock(s_->mu);
        bool woke =
            s_->ready.wait_until(lock, deadline, [&] { return !s_->queue.empty() || s_->senders == 0; });
        if (!woke) return RecvStatus::timed_out;
        out = take(lock);
        return out ? RecvStatus::message : RecvStatus::disconnected;
    }

    // Takes a waiting message without waiting.
    std::optional<T> try_recv() {
        std::unique_lock lock(s_->mu);
        return take(lock);
    }

    // Drops the receiving end: later sends are refused, waiting messages are dropped.
    void close() {
        if (!s_) return;
        std::deque<T> dropped;  // destroyed outside the lock: a message may hold a Sender of this channel
        {
            std::lock_guard lock(s_->mu);
            s_->receiver_alive = false;
            dropped.swap(s_->queue);
        }
        s_.reset();
    }

private:
    std::optional<T> take(std::unique_lock<std::mutex>&) {
        if (s_->queue.empty()) return std::nullopt;
        std::optional<T> m(std::move(s_->queue.front()));
        s_->queue.pop_front();
        return m;
    }

    std::shared_ptr<channel_detail::State<T>> s_;
};

// A new channel; `capacity` 0 makes it unbounded.
template <class T>
std::pair<Sender<T>, Receiver<T>> make_channel(std::size_t capacity = 0) {
    auto state = std::make_shared<channel_detail::State<T>>(capacity);
    return {Sender<T>(state), Receiver<T>(state)};
}

}  // namespace runtime
