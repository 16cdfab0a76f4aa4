/*
 * Runs ensure_installed on a thread of its own and waits for its result until a deadline, handing
 * the result over through a shared one-shot slot.
 */
#include "harness/install_thread.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>

#include "harness/ensure.h"
#include "runtime/spawn.h"

namespace harness {

namespace {

// The one-shot channel between the install thread and its waiter.
struct Outcome {
    std::mutex mu;
    std::condition_variable cv;
    std::optional<pv::Result<HarnessProgram>> result;  // guarded by mu
};

}  // namespace

pv::Result<HarnessProgram> start_install_thread(std::chrono::steady_clock::time_point deadline) {
    if (auto found = program_paths()) return *found;
    // Shared ownership keeps the slot alive for the thread after a caller that timed out has
    // returned.
    auto outcome = std::make_shared<Outcome>();
    const bool started = runtime::try_spawn_thread("harness install", [outcome] {
        pv::Result<HarnessProgram> r = ensure_installed();
        std::lock_guard lock(outcome->mu);
        outcome->result.emplace(std::move(r));
        outcome->cv.notify_all();
    });
    // When no thread can be started, the caller gets the same still-downloading text as on a
    // timeout.
    if (!started) return pv::Error(std::string(kStillDownloadingText));
    std::unique_lock lock(outcome->mu);
    // The predicate covers spurious wakeups and a result stored before the wait begins.
    if (!outcome->cv.wait_until(lock, deadline, [&] { return outcome->result.has_value(); }))
        return pv::Error(std::string(kStillDownloadingText));
    // Reached only with the result set, and still under the lock.
    return std::move(*outcome->result);
}

}  // namespace harness
