// Starting the engine's worker threads. A thread is started without a name and
// let go at once (never joined); its body runs inside a catch-all, so no
// exception ever leaves a thread of the engine.
#pragma once

#include <exception>
#include <functional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

namespace runtime {

// What an escaped exception says: its what(), or "unknown failure".
std::string exception_text(std::exception_ptr e);

// Runs `body`, logging what escapes it ("{what} ended: {reason}") instead of
// letting it out.
void run_guarded(std::string_view what, const std::function<void()>& body) noexcept;

// Writes "Error: failed to spawn thread" and ends the process with status 1,
// without static destructors (other threads may be running).
[[noreturn]] void spawn_failed() noexcept;

// Logs "{what}: failed to spawn thread".
void spawn_refused(std::string_view what) noexcept;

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

// As spawn_thread, for a thread whose work can be answered without it: when
// the system cannot make the thread, "{what}: failed to spawn thread" is
// logged, `body` is dropped without running, and the result is false. A body
// that settles its work from a guard's destructor settles it then.
template <class F>
bool try_spawn_thread(std::string_view what, F&& body) noexcept {
    try {
        std::thread([name = std::string(what), b = std::forward<F>(body)]() mutable noexcept {
            run_guarded(name, [&] { b(); });
        }).detach();
        return true;
    } catch (...) {
        spawn_refused(what);
        return false;
    }
}

}  // namespace runtime
