/*
 * Checks a session name's length and characters, then asks pv::process_alive whether the host
 * process with that number and start time runs under a /proc root. Every overload ends in the one
 * that takes a path: the plain ones pass "/proc", and the record ones pass the Session's name,
 * host_pid and host_start.
 */
#include "pty/session_alive.h"

#include <limits>

#include "common/proc_time.h"
#include "model/pty_records.h"

namespace pty {

namespace {
constexpr std::size_t kMaxSessionName = 64;  // characters
}

bool valid_session_name(std::string_view name) {
    if (name.empty() || name.size() > kMaxSessionName) return false;
    for (char c : name) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
        if (!ok) return false;
    }
    return true;
}

bool session_alive(std::string_view name, std::uint32_t host_pid, std::uint64_t host_start) {
    return session_alive("/proc", name, host_pid, host_start);
}

bool session_alive(const std::filesystem::path& proc_root, std::string_view name, std::uint32_t host_pid,
                   std::uint64_t host_start) {
    if (!valid_session_name(name)) return false;
    // Zero and any number above INT_MAX are refused before the narrowing cast, so a recorded pid
    // such as 4294967295 never reaches process_alive as a negative int.
    if (host_pid == 0 || host_pid > static_cast<std::uint32_t>(std::numeric_limits<int>::max())) return false;
    return pv::process_alive(proc_root, static_cast<int>(host_pid), host_start);
}

bool session_alive(const model::Session& session) { return session_alive("/proc", session); }

bool session_alive(const std::filesystem::path& proc_root, const model::Session& session) {
    return session_alive(proc_root, session.name, session.host_pid, session.host_start);
}

}  // namespace pty
