/*
 * Handles the failure paths around worker threads: it turns an escaped exception into text, logs
 * what a guarded body throws, and reports a thread that could not be made.
 */
#include "runtime/spawn.h"

#include <unistd.h>

#include <cstdio>
#include <exception>

#include "runtime/event_writer.h"

namespace runtime {

std::string exception_text(std::exception_ptr e) {
    try {
        std::rethrow_exception(std::move(e));
    } catch (const std::exception& x) {
        return x.what();
    } catch (...) {
        return "unknown failure";
    }
}

void run_guarded(std::string_view what, const std::function<void()>& body) noexcept {
    try {
        body();
    } catch (const std::exception& e) {
        // The log call can itself throw, and run_guarded is noexcept, so that exception is
        // swallowed too.
        try {
            log_line("{} ended: {}", what, e.what());
        } catch (...) {
        }
    } catch (...) {
        try {
            log_line("{} ended: unknown failure", what);
        } catch (...) {
        }
    }
}

void spawn_refused(std::string_view what) noexcept {
    try {
        log_line("{}: failed to spawn thread", what);
    } catch (...) {
    }
}

void spawn_failed() noexcept {
    write_stderr_line("Error: failed to spawn thread");
    // _exit skips static destructors and stdio's own flushing, so every stream is flushed first.
    std::fflush(nullptr);
    _exit(1);
}

}  // namespace runtime
