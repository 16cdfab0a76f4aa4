// The app-access gate: the engine's one switch that pauses and continues the
// agents' use of the computer (the driver, card tools, launches and typed
// deliveries) and tells a driver start whether it is still the current one.
//
// The gate keeps no files; the pause that must outlive the engine is stored
// by task control and put back with pause_and_drain at start.
//
// Threads: any thread. The state lives under one mutex, held only for the few
// reads and writes of one operation. `drain_lock` guards no data: each
// operation that acts for the user holds it shared (gate_shared) while it
// checks the gate and acts, and a pause takes it exclusively once, which waits
// for them. A thread that holds it shared must never pause: the program stops
// with a message rather than wait for itself.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <shared_mutex>

namespace computer {

class AppAccessGate;

// Held by one operation for as long as it checks the gate and acts.
class [[nodiscard]] GateShared {
public:
    explicit GateShared(AppAccessGate& gate);
    GateShared(GateShared&& other) noexcept;
    GateShared(const GateShared&) = delete;
    GateShared& operator=(const GateShared&) = delete;
    GateShared& operator=(GateShared&&) = delete;
    ~GateShared();

private:
    AppAccessGate* gate_;  // null once moved from
};

class AppAccessGate {
public:
    // Whether app access is paused.
    bool app_access_held() const;

    // Whether `generation` is still the gate's generation.
    bool generation_is_current(std::uint64_t generation) const;

    // Whether a driver step begun under `generation` may act: the gate is
    // active, not held (unless `allow_while_held`), and nothing changed since.
    bool gate_allows(std::uint64_t generation, bool allow_while_held) const;

    // Switches computer use on or off; never makes a held gate active. Returns
    // the new generation.
    std::uint64_t set_gate_active(bool on);

    // Starts a continue: moves the epoch, then marks the gate active while it
    // stays held. Returns the generation the continue runs under.
    std::uint64_t begin_resume();

    // Ends the continue begun under `generation`: clears `held` when nothing
    // changed the gate since (same generation, still active). False when a
    // pause or a setting change came first; `held` then stays set.
    bool finish_resume(std::uint64_t generation);

    // Pauses app access, then waits until every operation that held the gate
    // shared when the pause began has finished.
    void pause_and_drain();

    // Takes the drain lock shared for one operation.
    GateShared gate_shared() { return GateShared(*this); }

    // The epoch: moves at every pause and every start of a continue.
    std::uint64_t access_epoch() const { return epoch_.load(); }

private:
    friend class GateShared;

    mutable std::mutex mu_;
    bool active_ = false;  // computer use is on and a driver may run; guarded by mu_
    bool held_ = false;    // app access is paused; guarded by mu_
    std::uint64_t generation_ =
        0;  // moves at each change of active or held but finish_resume; guarded by mu_
    std::atomic<std::uint64_t> epoch_{0};  // moves at each pause and each start of a continue
    std::shared_mutex drain_lock_;         // held shared by operations in flight; guards no data
};

// The engine's one gate, for the life of the process.
AppAccessGate& gate();

// The operations on the engine's gate.
bool app_access_held();
bool generation_is_current(std::uint64_t generation);
bool gate_allows(std::uint64_t generation, bool allow_while_held);
std::uint64_t set_gate_active(bool on);
std::uint64_t begin_resume();
bool finish_resume(std::uint64_t generation);
void pause_and_drain();
GateShared gate_shared();
std::uint64_t access_epoch();

}  // namespace computer
