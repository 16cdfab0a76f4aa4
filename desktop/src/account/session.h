// A signed-in session of the maker's account as the account workers hold it,
// the clock they wait on, and what each worker carries.
//
// Threads: a WorkerContext belongs to one worker thread; its counter, engine
// input and outlets are shared with the App and safe from any thread.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "common/result.h"
#include "os/engine/engine.h"

namespace account {

using Instant = std::chrono::steady_clock::time_point;
using Duration = std::chrono::steady_clock::duration;

// One signed-in session. The refresh token stays with the worker and the
// keyring; the App gets the session without it (app_session).
struct AccountSession {
    std::string access_token;   // sent to the engine, used by the sign-out request
    std::string refresh_token;  // for the next renewal; what the keyring keeps
    std::string email;          // as the service reports it; may be empty
    Instant expires_at;         // when the access token runs out (monotonic)
};

// The session as the App and the engine lines take it.
os::AccountSession app_session(const AccountSession& session);

// The workers' clock: the monotonic time, and sleeping. Tests drive one of
// their own.
class Clock {
public:
    virtual ~Clock() = default;
    virtual Instant now() const = 0;
    virtual void sleep(Duration d) const = 0;
};

// The system's monotonic clock and a real sleep.
std::shared_ptr<const Clock> system_clock();

// What an account worker carries (built by the App once per worker).
struct WorkerContext {
    // Hands a refresh token to the key-store worker to keep; none asks it to
    // delete the stored one.
    std::function<void(std::optional<std::string>)> store;
    // Post to the App: the worker's account result, or a notice. False when
    // the App is gone.
    std::function<bool(pv::Result<os::AccountSession>)> post_account;
    std::function<bool(std::string)> post_notice;
    std::shared_ptr<std::atomic<std::uint64_t>> counter;  // the shared account generation
    os::EngineInput engine_input;
    std::uint64_t generation = 0;  // the counter's value when the App started this worker
    bool store_flag = true;        // publishing stores the refresh token (else deletes it)
    std::shared_ptr<const Clock> clock = system_clock();

    // While the counter still equals the generation.
    bool current() const { return counter->load() == generation; }
};

}  // namespace account
