/*
 * Loops send() until every byte is out; MSG_NOSIGNAL makes a closed peer an EPIPE error instead of
 * SIGPIPE.
 */
#include "platform/socket_io.h"

#include <sys/socket.h>

#include <cerrno>

namespace platform {

pv::Status send_all(int socket_fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::send(socket_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR) continue;
            return pv::Error::from_errno("Cannot write to the IPC peer");
        }
        // A partial write drops just the bytes already sent.
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return pv::ok();
}

}  // namespace platform
