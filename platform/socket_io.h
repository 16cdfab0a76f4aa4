// Writing to a connected local socket without SIGPIPE.
#pragma once

#include <string_view>

#include "common/result.h"

namespace platform {

// Writes every byte to a connected socket (MSG_NOSIGNAL), going on after
// interrupted and partial writes. Failure: "Cannot write to the IPC peer"
// with the system's error as its cause.
pv::Status send_all(int socket_fd, std::string_view bytes);

}  // namespace platform
