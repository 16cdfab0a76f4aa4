// Starting the engine's worker threads. A thread is started without a name and
// let go at once (never joined); its body runs inside a catch-all, so no
// exception ever leaves a thread of the engine.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

namespace serve {

// Runs `body`, logging what escapes it ("{what} ended: {reason}") instead of
// letting it out.
void run_guarded(std::string_view what, const std::function<void()>& body) noexcept;

// Writes "Error: failed to spawn thread" and ends the process with status 1,
// without static destructors (other threads may be running).
[[noreturn]] void spawn_failed() noexcept;

// Runs `body` (a callable, moved in; it may be move-only) on a new detached
// thread under run_guarded. When the system cannot make a thread the program
// stops through spawn_failed.
template <class F>
void spawn_thread(std::string_view what, F&& body) {
    try {
        std::thread([name = std::string(what), b = std::forward<F>(body)]() mutable noexcept {
            run_guarded(name, [&] { b(); });
        }).detach();
    } catch (...) {
        spawn_failed();
    }
}

}  // namespace serve
