// Whether a hosted terminal session still runs.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

namespace model {
struct Session;
}

namespace pty {

// A pty session name: 1 to 64 characters, each an ASCII letter, digit or "-".
// Names become file and socket names, so nothing else is allowed.
bool valid_session_name(std::string_view name);

// True when `name` is valid and the host process `host_pid` still runs with the
// recorded start time `host_start` (seconds since the epoch, as
// pv::process_start_time gives it). A process that started at another second
// holds a reused process number; a zombie host is not alive.
bool session_alive(std::string_view name, std::uint32_t host_pid, std::uint64_t host_start);

// The same against another /proc root (tests lay out a fake tree).
bool session_alive(const std::filesystem::path& proc_root, std::string_view name, std::uint32_t host_pid,
                   std::uint64_t host_start);

// The same for a session record: its name, hostPid and hostStart.
bool session_alive(const model::Session& session);
bool session_alive(const std::filesystem::path& proc_root, const model::Session& session);

}  // namespace pty
