// The lifetime of the driver: the slot that holds the record of the driver
// this engine started (its process and the lock on cua-driver.lock, held for
// as long as the record exists), and the only operations that end a driver.
// Each says so when it cannot confirm that the driver is gone: a driver left
// running keeps the agents' access to the apps alive.
//
// A driver of another engine of the same user shows as a lock held by another
// process; a driver whose engine died shows as a free lock with a socket that
// answers, and is ended by revoke_previous.
//
// Threads: any. The slot mutex is held only to look at or change the record,
// except that stop_driver_for_generation runs check_lock_owner under it, and
// look_at_own_driver and start_into_slot run "status" and the start under it.
// A second mutex covers a start's hold of the lock file (StartLock) and
// check_lock_owner's look at it; lock order: the slot mutex, then that one.
// The lock file excludes other engines, not other threads of this one.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>

#include "common/result.h"
#include "computer/driver_process.h"
#include "platform/exclusive_file_lock.h"

namespace computer {

// How often a stopping driver is asked whether it ended, and for how long.
constexpr std::chrono::milliseconds kExitPoll{100};
constexpr std::chrono::seconds kExitWait{3};

// The driver this engine started. Ending a record ends its hold of the lock.
struct DriverRecord {
    DriverProcess process;
    platform::ExclusiveFileLock lock;  // on cua-driver.lock
};

// Puts the record of a driver just started into the slot; a record already
// there is ended (not stopped) in its place: the start takes the old one out
// first.
void put_driver(DriverRecord record);

// Takes the record out of the slot; the slot is empty afterwards.
std::optional<DriverRecord> take_driver();

// True when the slot holds a driver whose process has not ended (or whose
// state cannot be read).
bool slot_driver_running();

// True when the slot holds a driver whose process has ended; false when the
// slot is empty or its driver runs (or cannot be asked).
bool slot_driver_ended();

// What a start finds of this engine's own driver, under the slot mutex.
struct OwnDriverLook {
    bool serving = false;               // it runs and "status" succeeded: nothing to start
    std::optional<DriverRecord> stale;  // it ended or does not answer: taken out, for the caller to stop
};

// Looks at this engine's driver under the slot mutex (running "status" with
// `program` when its process runs; a state that cannot be read counts as
// running). An empty slot gives neither.
OwnDriverLook look_at_own_driver(const std::filesystem::path& program);

// cua-driver.lock as a start of this engine holds it before its driver is
// stored. Whoever checks the lock owner meanwhile has moved the gate past
// that start's generation, so the start will store no driver:
// check_lock_owner counts such a hold as this engine's own, not another
// engine's. Dropping it lets go of the lock.
class StartLock {
public:
    StartLock(StartLock&& other) noexcept;
    StartLock& operator=(StartLock&&) = delete;
    StartLock(const StartLock&) = delete;
    StartLock& operator=(const StartLock&) = delete;
    ~StartLock();

private:
    friend pv::Result<std::optional<StartLock>> lock_driver_for_start();
    friend pv::Result<bool> start_into_slot(const std::function<bool()>&,
                                            const std::function<pv::Result<DriverProcess>()>&, StartLock);
    explicit StartLock(platform::ExclusiveFileLock lock) : lock_(std::move(lock)) {}
    std::optional<platform::ExclusiveFileLock> lock_;  // none once stored or moved from
};

// Tries cua-driver.lock once for a start, without waiting: none when another
// holds it. Errors: those of lock_driver.
pv::Result<std::optional<StartLock>> lock_driver_for_start();

// Under the slot mutex: when `wanted` still says yes, runs `start` and puts
// its driver, with the lock, into the slot (a record still there is ended,
// not stopped, in its place). False when not wanted: nothing ran and the
// lock is let go. The error of `start` is returned (the lock is let go).
pv::Result<bool> start_into_slot(const std::function<bool()>& wanted,
                                 const std::function<pv::Result<DriverProcess>()>& start, StartLock lock);

// Ends this engine's driver: "stop" (3 s) when the program is known, then up
// to 3 s for the process to end, then SIGKILL to its group and a wait. The
// lock is let go whatever happens. Failure: the system's error of the
// queries, the kill or the wait.
pv::Status stop_driver(DriverRecord record);

// Revokes every grant of this engine's driver and ends it; with no driver of
// this engine, check_lock_owner. True when the revocation was confirmed.
pv::Result<bool> revoke_driver();

// Ends a driver left by another or an earlier engine on `socket`. True when
// nothing answered there, or when its sessions were revoked and it is gone;
// false when it is gone but the revocation was not confirmed. Errors: those
// of confirm_stopped, the stop's run, and "The previous app-access driver did
// not confirm stopping; app access remains held".
pv::Result<bool> revoke_previous(const std::filesystem::path& program, const std::filesystem::path& socket);

// With no driver of this engine: makes sure no driver of this support folder
// is left serving. A lock held by a start of this engine (StartLock) counts
// as nothing left. Errors: "Another engine owns app access; stopping is
// unconfirmed" (another holds the lock; nothing is touched), "The previous
// driver is reachable but its program is missing; stopping is unconfirmed",
// those of the folder, lock_driver and revoke_previous. The lock is let go
// before it returns.
pv::Result<bool> check_lock_owner();

// When `generation` is the gate's current one: stops this engine's driver,
// or runs check_lock_owner when there is none. Otherwise does nothing.
pv::Status stop_driver_for_generation(std::uint64_t generation);

// Ends this engine's driver, if any, as the serving engine ends; an
// unconfirmed stop is written to standard error as "pyrvane-engine: driver
// cleanup unconfirmed: " with the error and its causes.
void stop_driver_at_exit();

// Before the support folder is removed: stop_driver_at_exit, then, when the
// program is known, "stop" (5 s) for whatever driver serves this support
// folder. Its outcome is not reported.
void stop_driver_before_removal();

}  // namespace computer
