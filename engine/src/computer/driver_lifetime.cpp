/*
 * Keeps this engine's single driver record behind slot_mu and coordinates starts, stops and
 * revocations with the lock file. A start takes the lock as a StartLock, counted in start_holds
 * under owner_mu, and start_into_slot moves that lock into the record, so check_lock_owner can
 * tell a start of this engine still under way from another engine holding the lock. Stops first
 * ask the driver to stop, then poll for its exit, then end the process. Revocation acts on the
 * slot's driver or, when there is none, inspects the lock and socket for a leftover driver.
 */
#include "computer/driver_lifetime.h"

#include <cstdio>
#include <mutex>
#include <thread>
#include <utility>

#include "common/folders.h"
#include "computer/driver_endpoint.h"
#include "computer/driver_install.h"
#include "computer/gate.h"
#include "platform/support.h"

namespace computer {

namespace fs = std::filesystem;

namespace {

constexpr const char* kOtherEngine = "Another engine owns app access; stopping is unconfirmed";
constexpr const char* kProgramMissing =
    "The previous driver is reachable but its program is missing; stopping is unconfirmed";
constexpr const char* kNotConfirmed =
    "The previous app-access driver did not confirm stopping; app access remains held";

// A start's hold of the lock file begins and ends, and check_lock_owner
// looks at the lock, under owner_mu. Lock order: slot_mu, then owner_mu.
std::mutex owner_mu;
// Goes up in lock_driver_for_start and down when a StartLock is dropped or moved into the slot,
// each time under owner_mu.
int start_holds = 0;  // StartLocks that hold the lock; guarded by owner_mu
std::mutex slot_mu;
std::optional<DriverRecord> slot;  // guarded by slot_mu

// Ends the process if it still runs and lets go of the lock.
pv::Status end_process(DriverRecord& record) {
    // A process that has already exited is not signalled; an error reading its state is returned
    // without ending it.
    const bool gone = PV_TRY(record.process.exited());
    if (gone) return pv::ok();
    PV_TRY(record.process.terminate());
    return record.process.wait();
}

}  // namespace

void put_driver(DriverRecord record) {
    std::lock_guard<std::mutex> lock(slot_mu);
    slot = std::move(record);
}

std::optional<DriverRecord> take_driver() {
    std::lock_guard<std::mutex> lock(slot_mu);
    return std::exchange(slot, std::nullopt);
}

bool slot_driver_running() {
    std::lock_guard<std::mutex> lock(slot_mu);
    if (!slot) return false;
    pv::Result<bool> gone = slot->process.exited();
    // A state that cannot be read counts as running, so an unknown driver is not treated as gone.
    return !gone.ok() || !*gone;
}

bool slot_driver_ended() {
    std::lock_guard<std::mutex> lock(slot_mu);
    if (!slot) return false;
    pv::Result<bool> gone = slot->process.exited();
    // Unlike slot_driver_running, a state that cannot be read counts as not ended here.
    return gone.ok() && *gone;
}

OwnDriverLook look_at_own_driver(const fs::path& program) {
    std::lock_guard<std::mutex> lock(slot_mu);
    OwnDriverLook look;
    if (!slot) return look;
    pv::Result<bool> gone = slot->process.exited();
    const bool running = !gone.ok() || !*gone;
    // "status" runs while slot_mu is held, so other slot operations wait up to kStatusLimit.
    if (running && driver_status(program)) {
        look.serving = true;
        return look;
    }
    // A driver that ended or failed "status" goes to the caller still holding its lock, to be
    // stopped outside the mutex.
    look.stale = std::exchange(slot, std::nullopt);
    return look;
}

StartLock::StartLock(StartLock&& other) noexcept : lock_(std::exchange(other.lock_, std::nullopt)) {}

// Only a StartLock that still owns the lock lowers the count, so moved-from and stored ones leave
// start_holds alone.
StartLock::~StartLock() {
    if (!lock_) return;
    std::lock_guard<std::mutex> guard(owner_mu);
    lock_.reset();
    --start_holds;
}

pv::Result<std::optional<StartLock>> lock_driver_for_start() {
    // owner_mu covers both the lock attempt and the increment, so check_lock_owner never finds the
    // file locked by this engine while start_holds is still zero.
    std::lock_guard<std::mutex> guard(owner_mu);
    DriverLock lock = PV_TRY(lock_driver(driver_lock_path()));
    if (lock.held_elsewhere()) return std::optional<StartLock>();
    ++start_holds;
    return std::optional<StartLock>(StartLock(std::move(*lock.lock)));
}

pv::Result<bool> start_into_slot(const std::function<bool()>& wanted,
                                 const std::function<pv::Result<DriverProcess>()>& start, StartLock lock) {
    std::lock_guard<std::mutex> guard(slot_mu);
    // wanted is checked under slot_mu, the mutex stop_driver_for_generation also takes. A stop for
    // a newer generation therefore either runs first, making this return false, or runs after and
    // finds the stored driver.
    if (!wanted()) return false;
    // When start fails, PV_TRY returns and the StartLock's destructor lets go of the lock and
    // lowers the count.
    DriverProcess process = PV_TRY(start());
    std::lock_guard<std::mutex> owner(owner_mu);
    // The slot assignment, the lock's move and the decrement happen together under owner_mu, so
    // the hold passes from start_holds to the record with no gap.
    slot = DriverRecord{std::move(process), std::move(*lock.lock_)};
    lock.lock_.reset();
    --start_holds;
    return true;
}

pv::Status stop_driver(DriverRecord record) {
    // The stop command's outcome is ignored; the exit poll below decides.
    if (std::optional<fs::path> program = driver_program()) (void)driver_stop(*program, kOwnStopLimit);
    const auto until = std::chrono::steady_clock::now() + kExitWait;
    for (;;) {
        const bool gone = PV_TRY(record.process.exited());
        // With a 100 ms poll and a 3 s wait, the process is checked about 30 times before it is
        // ended by force.
        if (gone || std::chrono::steady_clock::now() >= until) break;
        std::this_thread::sleep_for(kExitPoll);
    }
    return end_process(record);  // the record, and with it the lock, goes here
}

pv::Result<bool> revoke_driver() {
    std::optional<DriverRecord> record = take_driver();
    if (!record) return check_lock_owner();
    bool confirmed = false;
    if (std::optional<fs::path> program = driver_program()) confirmed = driver_revoke(*program);
    // The process is ended even when revocation was not confirmed; only a failure to end it
    // becomes an error.
    PV_TRY(end_process(*record));
    return confirmed;
}

pv::Result<bool> revoke_previous(const fs::path& program, const fs::path& socket) {
    // Nothing listening means there is nothing to revoke or stop.
    if (PV_TRY(confirm_stopped(socket))) return true;
    const bool revoked = driver_revoke(program);
    // Revocation is tried before the stop; its result is returned only once the stop is confirmed.
    const run::HelperOutput stopped = PV_TRY(driver_stop(program, kStopLimit));
    if (stopped.status != 0) return pv::Error(kNotConfirmed);
    // A zero exit alone is not enough; the socket must also be found dead.
    if (!PV_TRY(confirm_stopped(socket))) return pv::Error(kNotConfirmed);
    return revoked;
}

pv::Result<bool> check_lock_owner() {
    PV_TRY(pv::make_dirs(platform::support_dir()));
    // owner_mu covers only the lock attempt and the start_holds check; it is let go before the
    // socket probe and the stop, which may take seconds.
    std::unique_lock<std::mutex> owner(owner_mu);
    DriverLock lock = PV_TRY(lock_driver(driver_lock_path()));
    if (lock.held_elsewhere()) {
        // A start of ours holding the file has already been overtaken, so it will store no driver
        // and nothing is left to stop.
        if (start_holds > 0) return true;  // an overtaken start of ours
        return pv::Error(kOtherEngine);
    }
    owner.unlock();
    const fs::path socket = driver_socket_path();
    // This engine now holds the lock, so a driver still answering on the socket belongs to no
    // running engine.
    if (PV_TRY(confirm_stopped(socket))) return true;
    std::optional<fs::path> program = driver_program();
    if (!program) return pv::Error(kProgramMissing);
    return revoke_previous(*program, socket);
}  // the lock is let go here

pv::Status stop_driver_for_generation(std::uint64_t generation) {
    std::unique_lock<std::mutex> lock(slot_mu);
    // The generation is checked under slot_mu, as start_into_slot checks wanted, so this stop and
    // a start cannot interleave.
    if (!generation_is_current(generation)) return pv::ok();
    std::optional<DriverRecord> record = std::exchange(slot, std::nullopt);
    if (!record) {
        PV_TRY(check_lock_owner());
        return pv::ok();
    }
    // slot_mu is let go before the slow stop, once the record has left the slot.
    lock.unlock();
    return stop_driver(std::move(*record));
}

void stop_driver_at_exit() {
    std::optional<DriverRecord> record = take_driver();
    if (!record) return;
    pv::Status stopped = stop_driver(std::move(*record));
    if (!stopped.ok()) {
        const std::string line =
            "pyrvane-engine: driver cleanup unconfirmed: " + stopped.error().full_text() + "\n";
        std::fputs(line.c_str(), stderr);
    }
}

void stop_driver_before_removal() {
    stop_driver_at_exit();
    // Also reaches a driver this engine has no record of, such as one left by an earlier run,
    // without checking that it stopped.
    if (std::optional<fs::path> program = driver_program()) (void)driver_stop(*program, kStopLimit);
}

}  // namespace computer
