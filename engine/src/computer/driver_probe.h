// One look at whether the computer-use driver's endpoint still exists: a
// single attempt to connect to its socket as a client, closed at once. What
// a failure means (gone, or there but busy) is the caller's to decide.
//
// Threads: any; it blocks only for the connect.
#pragma once

#include <filesystem>
#include <string_view>

#include "common/result.h"

namespace computer {

// Connects to the driver socket NAME in the socket folder and closes the
// connection again. Failure: the system's error unchanged (sys_errno ENOENT
// or ECONNREFUSED when nobody serves it, EAGAIN while its queue is full).
pv::Status probe_driver_pipe(std::string_view name);
// The same for a socket path.
pv::Status probe_driver_socket(const std::filesystem::path& socket_path);

}  // namespace computer
