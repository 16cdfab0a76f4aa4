// What every operation on one running driver shares: the socket it serves
// on, the lock file whose holder owns the driver of this support folder, the
// driver's command line with its three commands (status, stop, revoke), and
// the check that its socket is gone.
//
// The socket is the local socket "vesmark-pyrvane-cua-" + 64 hex digits (the
// SHA-256 of the support folder's path, lower-cased) in the socket folder of
// platform/local_socket.h, shortened there when too long; the driver is given
// its absolute path. Every engine of one user computes the same socket.
//
// Threads: any; nothing is kept between calls.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/result.h"
#include "platform/exclusive_file_lock.h"
#include "run/run_helper.h"

namespace computer {

constexpr std::chrono::seconds kStatusLimit{5};   // status
constexpr std::chrono::seconds kRevokeLimit{5};   // revoke
constexpr std::chrono::seconds kStopLimit{5};     // stop of a driver left by another engine
constexpr std::chrono::seconds kOwnStopLimit{3};  // stop of this engine's own driver

// The pipe name: "vesmark-pyrvane-cua-" and the digest of the support folder.
std::string driver_pipe_name();
std::string driver_pipe_name(const std::filesystem::path& support);

// The absolute path of the driver's socket.
std::filesystem::path driver_socket_path();

// cua-driver.lock, cua-driver.log and cua-driver.pid in the support folder.
std::filesystem::path driver_lock_path();
std::filesystem::path driver_log_path();
std::filesystem::path driver_pid_path();

// The program with `args` and DO_NOT_TRACK=1.
run::Command driver_command(const std::filesystem::path& program, std::vector<std::string> args);

// Runs one command with "--socket" and the socket path after `args`.
pv::Result<run::HelperOutput> run_driver_command(const std::filesystem::path& program,
                                                 std::vector<std::string> args,
                                                 std::chrono::nanoseconds limit);

// True when "status" ran and exited with 0; a run that fails is false.
bool driver_status(const std::filesystem::path& program);

// True when "revoke" "--all" ran and exited with 0 (the revocation is confirmed).
bool driver_revoke(const std::filesystem::path& program);

// Runs "stop" within `limit`; the caller judges the outcome.
pv::Result<run::HelperOutput> driver_stop(const std::filesystem::path& program,
                                          std::chrono::nanoseconds limit);

// The lock on cua-driver.lock: taken, or held by another open (another
// engine). Errors: "opening Cua Driver's lock" or "locking Cua Driver" with
// the system error as the cause.
struct DriverLock {
    std::optional<platform::ExclusiveFileLock> lock;  // none when another holds it
    bool held_elsewhere() const { return !lock.has_value(); }
};
pv::Result<DriverLock> lock_driver(const std::filesystem::path& path);

// One look at the driver's socket: true (stopped) when nobody is there
// (ENOENT or ECONNREFUSED), false (reachable) when it accepts a connection.
// Any other failure: "Cannot verify that the app-access endpoint stopped"
// with the probe's error as the cause.
pv::Result<bool> confirm_stopped(const std::filesystem::path& socket);

}  // namespace computer
