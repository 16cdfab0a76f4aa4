/*
 * Starts this engine's driver under start_mu, one step at a time. It installs the program under
 * install_mu, keeps a driver of its own that already serves, and stops one that no longer does.
 * Then it takes the start lock, clears a driver left by an earlier engine, starts the server into
 * the slot, and polls until it serves. wanted() asks the gate again before each step that has an
 * effect, so a start the user no longer wants returns superseded rather than an error. Once the
 * lock has been handed to the slot, the driver stays there, even when the wait for it fails.
 */
#include "computer/driver_start.h"

#include <filesystem>
#include <mutex>
#include <thread>
#include <utility>

#include "common/folders.h"
#include "computer/driver_endpoint.h"
#include "computer/driver_install.h"
#include "computer/driver_lifetime.h"
#include "computer/gate.h"
#include "platform/background_child.h"
#include "platform/local_socket.h"
#include "platform/support.h"

namespace computer {

namespace fs = std::filesystem;

namespace {

constexpr const char* kOtherCopy =
    "another copy of Vesmark Pyrvane is using Cua Driver. Quit it, then turn this back on";
constexpr const char* kStoppedAsItStarted =
    "Cua Driver stopped as it started (see cua-driver.log in Pyrvane's support folder)";
constexpr const char* kDidNotStart =
    "Cua Driver didn't start (see cua-driver.log in Pyrvane's support folder)";

std::mutex start_mu;    // held for a whole start
std::mutex install_mu;  // held while the program is looked up and installed

// The driver's server, as our child in a session of its own.
pv::Result<DriverProcess> start_server(const fs::path& program, const fs::path& socket) {
    platform::BackgroundSpec spec;
    spec.program = program.string();
    spec.args = {"serve",   "--socket",        socket.string(), "--pid-file", driver_pid_path().string(),
                 "--grant", "existing-profile"};
    spec.env = {{"DO_NOT_TRACK", "1"}};
    spec.log = driver_log_path();
    pv::Result<platform::BackgroundChild> child = platform::BackgroundChild::start(spec);
    if (!child.ok()) return std::move(child).error().context("starting Cua Driver");
    // The pid and pidfd move into a DriverProcess, whose destructor leaves the driver running.
    platform::HandedOverChild handed = std::move(child).value().hand_over();
    return DriverProcess(handed.pid, std::move(handed.pidfd));
}

// Takes cua-driver.lock, trying for kLockWait while another engine holds it.
// None when the start stopped being wanted meanwhile.
pv::Result<std::optional<StartLock>> take_lock(const std::function<bool()>& wanted) {
    const auto until = std::chrono::steady_clock::now() + kLockWait;
    for (;;) {
        // The gate is asked before each try, so a change during the wait gives none (superseded)
        // instead of the busy error.
        if (!wanted()) return std::optional<StartLock>();
        std::optional<StartLock> lock = PV_TRY(lock_driver_for_start());
        if (lock) return lock;
        // With kLockWait 10 s and kLockRetry 250 ms, this gives up after about 40 tries.
        if (std::chrono::steady_clock::now() >= until) return pv::Error(kOtherCopy);
        std::this_thread::sleep_for(kLockRetry);
    }
}

// Waits for the started driver to serve.
pv::Result<DriverStart> wait_until_serving(const fs::path& program, const std::function<bool()>& wanted) {
    const auto until = std::chrono::steady_clock::now() + kServeWait;
    for (;;) {
        // A serving driver still gives superseded when the gate moved on while it started up.
        if (driver_status(program)) return wanted() ? DriverStart::serving : DriverStart::superseded;
        if (!wanted()) return DriverStart::superseded;  // the driver stays in the slot
        // The started child ended before it served, so further waiting is pointless.
        if (slot_driver_ended()) return pv::Error(kStoppedAsItStarted);
        // With kServeWait 15 s and kServeCheck 250 ms, this takes about 60 looks.
        if (std::chrono::steady_clock::now() >= until) return pv::Error(kDidNotStart);
        std::this_thread::sleep_for(kServeCheck);
    }
}

}  // namespace

pv::Result<DriverStart> ensure_driver(std::uint64_t generation, bool allow_while_held) {
    std::lock_guard<std::mutex> whole(start_mu);
    // The generation and the flag are captured by value, so each later ask compares against the
    // same generation.
    const std::function<bool()> wanted = [=] { return gate_allows(generation, allow_while_held); };
    if (!wanted()) return DriverStart::superseded;

    fs::path program;
    {
        std::lock_guard<std::mutex> install(install_mu);
        program = PV_TRY(install_if_missing());
    }
    if (!wanted()) return DriverStart::superseded;

    OwnDriverLook own = look_at_own_driver(program);
    // Nothing is locked or started when this engine's driver already serves.
    if (own.serving) return DriverStart::serving;
    // A driver of this engine that no longer serves is stopped first; a failed stop ends the start
    // with its error.
    if (own.stale) PV_TRY(stop_driver(std::move(*own.stale)));

    PV_TRY(pv::make_dirs(platform::support_dir()));
    const fs::path socket = driver_socket_path();
    {
        std::optional<StartLock> lock = PV_TRY(take_lock(wanted));
        if (!lock) return DriverStart::superseded;
        // From here every way out that does not store the driver drops the lock.
        PV_TRY(revoke_previous(program, socket));
        PV_TRY(platform::ensure_socket_dir(socket.parent_path()));
        // The lock moves into the slot with the driver; false means the gate moved on before the
        // server was started.
        const bool started = PV_TRY(start_into_slot(
            wanted, [&] { return start_server(program, socket); }, std::move(*lock)));
        if (!started) return DriverStart::superseded;
    }
    // The lock now lives in the slot, so leaving this block does not drop it.
    return wait_until_serving(program, wanted);
}

}  // namespace computer
