// The worker channel: worker and long-lived threads post messages, the UI
// thread takes them each frame. Every post also asks the window loop for a
// frame, so a result shows without waiting for the next timed frame; this
// wake takes the place of a pump thread between two channels.
//
// Threads: senders (cheap copies) from any thread; the channel itself, which
// receives, on the UI thread only. Dropping the channel closes it: later
// sends fail and their messages are dropped.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace app {

template <class T>
class Channel {
    struct State {
        std::mutex mu;
        std::deque<T> queue;
        bool closed = false;
        std::function<void()> wake;
    };

public:
    class Sender {
    public:
        Sender() = default;
        // Queues the message and wakes the UI; false when the channel is gone.
        bool send(T message) const {
            if (!state_) return false;
            std::function<void()> wake;
            {
                std::lock_guard lock(state_->mu);
                if (state_->closed) return false;
                state_->queue.push_back(std::move(message));
                wake = state_->wake;
            }
            if (wake) wake();
            return true;
        }

    private:
        friend class Channel;
        explicit Sender(std::shared_ptr<State> state) : state_(std::move(state)) {}
        std::shared_ptr<State> state_;
    };

    explicit Channel(std::function<void()> wake = {}) : state_(std::make_shared<State>()) {
        state_->wake = std::move(wake);
    }
    Channel(const Channel&) = delete;
    Channel& operator=(const Channel&) = delete;
    ~Channel() {
        std::lock_guard lock(state_->mu);
        state_->closed = true;
        state_->queue.clear();
        state_->wake = nullptr;
    }

    Sender sender() const { return Sender(state_); }

    std::optional<T> try_receive() {
        std::lock_guard lock(state_->mu);
        if (state_->queue.empty()) return std::nullopt;
        T message = std::move(state_->queue.front());
        state_->queue.pop_front();
        return message;
    }

private:
    std::shared_ptr<State> state_;
};

}  // namespace app
