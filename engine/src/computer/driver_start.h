// Starting this engine's computer-use driver for one generation of the
// app-access gate: installed, owned (cua-driver.lock held for the driver's
// whole life) and serving on its socket. The user may change their mind
// while a start waits (a download, the lock, the driver's start-up), so every
// step that has an effect first asks the gate whether the start is still
// wanted; a start that is not is superseded, never failed.
//
// The driver runs as our child: `serve --socket <socket> --pid-file
// <support>/cua-driver.pid --grant existing-profile` with DO_NOT_TRACK=1, in
// a session (and process group) of its own, standard input on the null
// device, standard output and error appended to cua-driver.log in the
// support folder (the null device when the log cannot be opened).
//
// Threads: any. Two process-wide mutexes of the start alone: the start mutex,
// held for the whole call (two starts never overlap), and the install mutex,
// held while the program is looked up and, when missing, installed. Lock
// order: start mutex, install mutex, then the driver slot's mutex (taken only
// for its short looks, see driver_lifetime.h).
#pragma once

#include <chrono>
#include <cstdint>

#include "common/result.h"

namespace computer {

constexpr std::chrono::seconds kLockWait{10};          // for another engine to let go of the lock
constexpr std::chrono::milliseconds kLockRetry{250};   // between two tries of the lock
constexpr std::chrono::seconds kServeWait{15};         // for the started driver to serve
constexpr std::chrono::milliseconds kServeCheck{250};  // between two looks at it

// How a start ended when it did not fail.
enum class DriverStart {
    serving,     // this engine's driver serves (it already did, or it was started)
    superseded,  // the gate moved on: the caller has nothing to report
};

// Makes sure this engine's driver serves, for `generation`; `allow_while_held`
// lets a continue start it while app access is still held. Errors:
// - those of the installation (driver_install.h);
// - the stop's error of an earlier driver of this engine that no longer
//   serves;
// - "another copy of Vesmark Pyrvane is using Cua Driver. Quit it, then turn
//   this back on" when another engine holds the lock for kLockWait;
// - "opening Cua Driver's lock" or "locking Cua Driver" with the system error;
// - those of revoke_previous (a driver an earlier engine left behind);
// - "starting Cua Driver" with the system error as the cause;
// - "Cua Driver stopped as it started (see cua-driver.log in Pyrvane's
//   support folder)" when the driver ends before it serves;
// - "Cua Driver didn't start (see cua-driver.log in Pyrvane's support
//   folder)" after kServeWait (the driver stays in the slot).
pv::Result<DriverStart> ensure_driver(std::uint64_t generation, bool allow_while_held);

}  // namespace computer
