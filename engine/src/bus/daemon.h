// Keeping the bus daemon running: `status` is asked, a daemon that does not
// answer is started (`start`, detached, in a session of its own, its output
// in a fresh vesmark-bus.log of the support folder) and given 8 seconds to
// answer; then the product's scope is listed and created when missing. A
// success is remembered for 60 seconds, in which nothing is run again.
//
// A daemon that can no longer be reached (its log says "already owned"
// while `status` keeps failing) is stopped once per engine process: every
// process of the same program file, started as "<program> start ...", of
// our own user, is killed, and the pass begins again.
//
// The slow path (everything after the 60-second check) runs under one lock,
// so that two callers never both start a daemon, and the second never takes
// the first one's fresh daemon for a stale one: it finds it confirmed.
//
// Threads: any.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "common/result.h"

namespace bus {

inline constexpr std::string_view kDaemonSilentText =
    "Vesmark Bus didn't start (see vesmark-bus.log in Pyrvane's support folder)";
inline constexpr std::string_view kStaleStoppedLine =
    "pyrvane: stopped an Vesmark Bus daemon Pyrvane could no longer reach; starting a new one";

struct DaemonTiming {
    std::chrono::milliseconds confirmed_for{60'000};  // a success is trusted this long
    std::chrono::milliseconds start_wait{8'000};      // for `status` after a start
    std::chrono::milliseconds poll{200};              // between two `status` runs
    std::chrono::milliseconds after_stop{500};        // after stale daemons were killed
};

// One process's memory of the daemon: when it was last confirmed, and
// whether stale daemons were already looked for.
class DaemonKeeper {
public:
    explicit DaemonKeeper(DaemonTiming timing = {}) : timing_(timing) {}

    // Makes sure the daemon answers and the scope exists. Errors: those of
    // program_path, kNotDownloadedText, the folders' errors, "starting
    // Vesmark Bus" (the start's error as cause), kDaemonSilentText, the
    // runner's errors, "couldn't create Pyrvane's Bus scope: <stderr>".
    pv::Status ensure();

    // Whether stale daemons were looked for (at most once).
    bool stale_looked() const { return stale_looked_.load(); }

private:
    bool confirmed_recently();
    pv::Status slow_pass();

    DaemonTiming timing_;
    std::mutex confirm_mu_;
    std::optional<std::chrono::steady_clock::time_point> confirmed_at_;  // guarded by confirm_mu_
    std::mutex slow_mu_;                                                 // held for a whole slow pass
    std::atomic<bool> stale_looked_{false};
};

// The engine's keeper.
pv::Status ensure_daemon();

// What is known of one process for the stale-daemon check.
struct ProcessFacts {
    std::optional<std::filesystem::path> exe;  // its program file
    std::vector<std::string> cmdline;          // its words, program first
    std::optional<uid_t> uid;                  // its owner
};

// A process of `program` (the same file) whose second word is exactly
// "start" and whose user is `ours` (an unknown user is never ours).
bool is_stale_daemon(const ProcessFacts& process, const std::filesystem::path& program, uid_t ours);

// Kills (SIGKILL) every such process of ours; gives how many were killed.
std::size_t stop_stale_daemons(const std::filesystem::path& program);

// Starts `program start` detached in a session of its own, its standard
// output and error in a fresh `log` (discarded when the log cannot be made).
pv::Status start_daemon(const std::filesystem::path& program, const std::filesystem::path& log);

}  // namespace bus
