/*
 * Writes timestamped debug lines to standard error while PYRVANE_DEBUG is set. debug_line checks
 * the variable on every call and takes the shared start instant. Then, under one mutex, it
 * measures the elapsed seconds, formats the line and writes it, so lines from different threads
 * never interleave.
 */
#include "model/debug_log.h"

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace model {

namespace {

std::mutex g_mu;  // one line at a time

// Loops because a write may take fewer bytes than asked. An interrupted call is retried, while any
// other failure or a zero-byte write drops the rest of the line.
void write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;  // nowhere to report a failed debug line
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

}  // namespace

std::chrono::steady_clock::time_point start_instant() {
    static const std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    return start;
}

bool debug_enabled() { return std::getenv("PYRVANE_DEBUG") != nullptr; }

std::string format_debug_line(double seconds, std::string_view message) {
    char head[48];
    std::snprintf(head, sizeof head, "pyrvane %8.2fs: ", seconds);
    std::string line = head;
    line.append(message);
    line.push_back('\n');
    return line;
}

void debug_line(std::string_view message) {
    if (!debug_enabled()) return;
    const auto start = start_instant();
    std::lock_guard lock(g_mu);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    write_all(STDERR_FILENO, format_debug_line(seconds, message));
}

}  // namespace model
