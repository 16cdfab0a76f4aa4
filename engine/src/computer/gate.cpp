#include "computer/gate.h"

#include <cstdio>
#include <cstdlib>

namespace computer {

namespace {

// Shared guards this thread holds, on any gate.
thread_local int t_shared_held = 0;

}  // namespace

// [SECTION] the shared guard

GateShared::GateShared(AppAccessGate& gate) : gate_(&gate) {
    gate_->drain_lock_.lock_shared();
    ++t_shared_held;
}

GateShared::GateShared(GateShared&& other) noexcept : gate_(other.gate_) { other.gate_ = nullptr; }

GateShared::~GateShared() {
    if (!gate_) return;
    gate_->drain_lock_.unlock_shared();
    --t_shared_held;
}

// [SECTION] the gate

bool AppAccessGate::app_access_held() const {
    std::lock_guard lock(mu_);
    return held_;
}

bool AppAccessGate::generation_is_current(std::uint64_t generation) const {
    std::lock_guard lock(mu_);
    return generation == generation_;
}

bool AppAccessGate::gate_allows(std::uint64_t generation, bool allow_while_held) const {
    std::lock_guard lock(mu_);
    return active_ && (allow_while_held || !held_) && generation == generation_;
}

std::uint64_t AppAccessGate::set_gate_active(bool on) {
    std::lock_guard lock(mu_);
    active_ = on && !held_;
    return ++generation_;
}

std::uint64_t AppAccessGate::begin_resume() {
    // The epoch moves before the state, so a launch or delivery that began
    // before the continue never acts on the state it saw.
    epoch_.fetch_add(1);
    std::lock_guard lock(mu_);
    active_ = true;
    held_ = true;
    return ++generation_;
}

bool AppAccessGate::finish_resume(std::uint64_t generation) {
    std::lock_guard lock(mu_);
    if (generation != generation_ || !active_) return false;
    held_ = false;
    return true;
}

void AppAccessGate::pause_and_drain() {
    if (t_shared_held > 0) {
        // Taking the drain lock would wait for this very thread.
        std::fputs("pyrvane-engine: app access paused by a thread inside a gated operation\n", stderr);
        std::abort();
    }
    {
        std::lock_guard lock(mu_);
        active_ = false;
        held_ = true;
        ++generation_;
        epoch_.fetch_add(1);
    }
    // Returns once every operation that held the lock shared has let go; those
    // that come later see `held` and refuse.
    std::unique_lock drain(drain_lock_);
}

// [SECTION] the engine's gate

AppAccessGate& gate() {
    static AppAccessGate the_gate;
    return the_gate;
}

bool app_access_held() { return gate().app_access_held(); }
bool generation_is_current(std::uint64_t generation) { return gate().generation_is_current(generation); }
bool gate_allows(std::uint64_t generation, bool allow_while_held) {
    return gate().gate_allows(generation, allow_while_held);
}
std::uint64_t set_gate_active(bool on) { return gate().set_gate_active(on); }
std::uint64_t begin_resume() { return gate().begin_resume(); }
bool finish_resume(std::uint64_t generation) { return gate().finish_resume(generation); }
void pause_and_drain() { gate().pause_and_drain(); }
GateShared gate_shared() { return gate().gate_shared(); }
std::uint64_t access_epoch() { return gate().access_epoch(); }

}  // namespace computer
