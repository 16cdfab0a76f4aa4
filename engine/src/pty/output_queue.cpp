/*
 * A bounded per-subscriber chunk queue. push appends under the mutex and wakes the waiting pop. A
 * drop, close or receiver_gone ends it, and pop drains what is left only after a close.
 */
#include "pty/output_queue.h"

#include <utility>

namespace pty {

OutputQueue::Push OutputQueue::push(Chunk chunk) {
    std::lock_guard lock(mu_);
    if (receiver_gone_ || dropped_ || closed_) return Push::gone;
    const std::size_t size = chunk ? chunk->size() : 0;
    // The limit counts queued bytes, not chunks: with the 16 MiB default, 15 MiB waiting plus a 2
    // MiB chunk drops the subscriber.
    if (bytes_ + size > max_bytes_) {
        dropped_ = true;
        chunks_.clear();
        bytes_ = 0;
        // The hook is cleared before it is called, so it runs at most once.
        if (interrupt_) std::exchange(interrupt_, nullptr)();
        cv_.notify_all();
        return Push::overflow;
    }
    bytes_ += size;
    chunks_.push_back(std::move(chunk));
    cv_.notify_one();
    return Push::queued;
}

void OutputQueue::close() {
    std::lock_guard lock(mu_);
    closed_ = true;
    cv_.notify_all();
}

std::optional<Chunk> OutputQueue::pop() {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] { return dropped_ || !chunks_.empty() || closed_; });
    // A drop discards queued chunks at once, while a close still hands out what was queued before
    // it.
    if (dropped_ || chunks_.empty()) return std::nullopt;
    Chunk c = std::move(chunks_.front());
    chunks_.pop_front();
    bytes_ -= c ? c->size() : 0;
    return c;
}

void OutputQueue::receiver_gone() {
    std::lock_guard lock(mu_);
    receiver_gone_ = true;
    chunks_.clear();
    bytes_ = 0;
    interrupt_ = nullptr;
}

void OutputQueue::set_interrupt(std::function<void()> hook) {
    std::lock_guard lock(mu_);
    if (!dropped_) interrupt_ = std::move(hook);
}

void OutputQueue::clear_interrupt() {
    std::lock_guard lock(mu_);
    interrupt_ = nullptr;
}

bool OutputQueue::dropped() const {
    std::lock_guard lock(mu_);
    return dropped_;
}

std::size_t OutputQueue::queued_bytes() const {
    std::lock_guard lock(mu_);
    return bytes_;
}

}  // namespace pty
