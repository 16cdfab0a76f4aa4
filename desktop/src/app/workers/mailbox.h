// The command channel of a long-lived worker: many senders, one receiver
// that blocks until a command comes or every sender is gone.
//
// Threads: senders on any thread; the receiver on the worker's thread.
#pragma once

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace worker {

template <class T>
class Mailbox {
    struct State {
        std::mutex mu;
        std::condition_variable cv;
        std::deque<T> queue;
        bool senders_gone = false;
        bool receiver_gone = false;
    };
    // Shared by every copy of one sender; the last copy's end closes the box.
    struct Link {
        std::shared_ptr<State> state;
        ~Link() {
            {
                std::lock_guard lock(state->mu);
                state->senders_gone = true;
            }
            state->cv.notify_all();
        }
    };

public:
    class Sender {
    public:
        Sender() = default;
        // False when the receiver is gone (the command is dropped).
        bool send(T command) const {
            if (!link_) return false;
            State& s = *link_->state;
            {
                std::lock_guard lock(s.mu);
                if (s.receiver_gone) return false;
                s.queue.push_back(std::move(command));
            }
            s.cv.notify_one();
            return true;
        }
        explicit operator bool() const { return link_ != nullptr; }

    private:
        friend class Mailbox;
        explicit Sender(std::shared_ptr<Link> link) : link_(std::move(link)) {}
        std::shared_ptr<Link> link_;
    };

    class Receiver {
    public:
        Receiver(Receiver&&) noexcept = default;
        ~Receiver() {
            if (!state_) return;
            std::lock_guard lock(state_->mu);
            state_->receiver_gone = true;
            state_->queue.clear();
        }
        // The next command; none once every sender is gone and nothing is queued.
        std::optional<T> receive() {
            std::unique_lock lock(state_->mu);
            state_->cv.wait(lock, [&] { return !state_->queue.empty() || state_->senders_gone; });
            if (state_->queue.empty()) return std::nullopt;
            T command = std::move(state_->queue.front());
            state_->queue.pop_front();
            return command;
        }

    private:
        friend class Mailbox;
        explicit Receiver(std::shared_ptr<State> state) : state_(std::move(state)) {}
        std::shared_ptr<State> state_;
    };

    // A new box: its first sender and its receiver.
    static std::pair<Sender, Receiver> open() {
        auto state = std::make_shared<State>();
        auto link = std::make_shared<Link>();
        link->state = state;
        return {Sender(std::move(link)), Receiver(std::move(state))};
    }
};

}  // namespace worker
