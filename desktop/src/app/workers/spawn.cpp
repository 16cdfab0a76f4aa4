/*
 * Starts each worker body on a detached thread and aborts the program if the thread cannot be
 * created.
 */
#include "app/workers/spawn.h"

#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <thread>

namespace worker {

void spawn(std::function<void()> body) {
    try {
        std::thread(std::move(body)).detach();
    } catch (const std::system_error&) {
        std::fputs("failed to spawn thread\n", stderr);
        std::abort();
    }
}

}  // namespace worker
