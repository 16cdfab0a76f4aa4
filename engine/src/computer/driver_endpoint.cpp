/*
 * Derives the socket name from a digest of the support folder's path, builds and runs the driver's
 * commands with that socket appended, and interprets lock and socket probes. Because the name
 * depends only on the folder path, engines sharing a support folder reach the same driver. The
 * lock helper separates "held by another" from real failures, and the socket check turns
 * connection errors into stopped or reachable.
 */
#include "computer/driver_endpoint.h"

#include <cerrno>
#include <utility>

#include "common/sha256.h"
#include "common/utf8.h"
#include "computer/driver_probe.h"
#include "platform/hex.h"
#include "platform/local_socket.h"
#include "platform/support.h"

namespace computer {

namespace fs = std::filesystem;

namespace {

constexpr const char* kPipePrefix = "vesmark-pyrvane-cua-";

// Only A to Z are lowered; every other byte, including UTF-8 multibyte sequences, passes
// unchanged, so paths that differ only in ASCII letter case give the same digest.
std::string lower_ascii(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

}  // namespace

std::string driver_pipe_name() { return driver_pipe_name(platform::support_dir()); }

std::string driver_pipe_name(const fs::path& support) {
    std::string name = kPipePrefix;
    // The path is made valid UTF-8 and lowered before hashing; the 32-byte digest adds 64 hex
    // characters after the prefix.
    platform::append_hex(pv::sha256(lower_ascii(pv::utf8_lossy(support.string()))), name);
    return name;
}

fs::path driver_socket_path() { return platform::socket_path(platform::socket_dir(), driver_pipe_name()); }

fs::path driver_lock_path() { return platform::support_dir() / "cua-driver.lock"; }
fs::path driver_log_path() { return platform::support_dir() / "cua-driver.log"; }
fs::path driver_pid_path() { return platform::support_dir() / "cua-driver.pid"; }

run::Command driver_command(const fs::path& program, std::vector<std::string> args) {
    run::Command command;
    command.program = program.string();
    command.args = std::move(args);
    // Only DO_NOT_TRACK is set on the command; every driver command here, and the install's
    // telemetry call, is built through this function.
    command.env = {{"DO_NOT_TRACK", "1"}};
    return command;
}

pv::Result<run::HelperOutput> run_driver_command(const fs::path& program, std::vector<std::string> args,
                                                 std::chrono::nanoseconds limit) {
    // The socket flag goes after the command's own arguments, so {"stop"} runs as "stop --socket
    // <path>".
    args.push_back("--socket");
    args.push_back(driver_socket_path().string());
    return run::run_helper(driver_command(program, std::move(args)), limit);
}

bool driver_status(const fs::path& program) {
    pv::Result<run::HelperOutput> out = run_driver_command(program, {"status"}, kStatusLimit);
    // A failed run and a nonzero exit both count as not serving; the difference is not kept.
    return out.ok() && out->status == 0;
}

bool driver_revoke(const fs::path& program) {
    pv::Result<run::HelperOutput> out = run_driver_command(program, {"revoke", "--all"}, kRevokeLimit);
    return out.ok() && out->status == 0;
}

pv::Result<run::HelperOutput> driver_stop(const fs::path& program, std::chrono::nanoseconds limit) {
    return run_driver_command(program, {"stop"}, limit);
}

pv::Result<DriverLock> lock_driver(const fs::path& path) {
    platform::ExclusiveFileLock::Step failed = platform::ExclusiveFileLock::Step::open;
    pv::Result<platform::ExclusiveFileLock> lock = platform::ExclusiveFileLock::try_acquire(path, failed);
    if (lock.ok()) return DriverLock{std::move(lock).value()};
    const int err = lock.error().sys_errno;
    // Only EWOULDBLOCK at the lock step means another holder; an open failure or any other lock
    // error is reported with the step that failed.
    if (failed == platform::ExclusiveFileLock::Step::lock && err == EWOULDBLOCK) return DriverLock{};
    return pv::Error::from_errno(failed == platform::ExclusiveFileLock::Step::open
                                     ? "opening Cua Driver's lock"
                                     : "locking Cua Driver",
                                 err);
}

pv::Result<bool> confirm_stopped(const fs::path& socket) {
    pv::Status probe = probe_driver_socket(socket);
    if (probe.ok()) return false;
    const int err = probe.error().sys_errno;
    // ENOENT means no socket file and ECONNREFUSED means a file nobody listens on; both count as
    // stopped.
    if (err == ENOENT || err == ECONNREFUSED) return true;
    return std::move(probe).error().context("Cannot verify that the app-access endpoint stopped");
}

}  // namespace computer
