/*
 * Asks the kernel for the credentials of the process at the other end of a connected Unix socket.
 * It then compares that process's user id with our effective user id, so that a caller can refuse
 * a peer that runs as another user.
 */
#include "platform/peer.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace platform {

pv::Result<PeerCred> peer_credentials(int socket_fd) {
    ucred cred{};
    socklen_t len = sizeof cred;
    if (::getsockopt(socket_fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) {
        // Saved at once, because building the message calls other functions that may change errno.
        int err = errno;
        pv::Error e("Cannot verify the IPC peer: " + std::string(std::strerror(err)) + " (os error " +
                    std::to_string(err) + ")");
        e.sys_errno = err;
        return e;
    }
    return PeerCred{static_cast<int>(cred.pid), static_cast<unsigned>(cred.uid)};
}

pv::Status check_peer_user(int socket_fd) {
    PeerCred peer = PV_TRY(peer_credentials(socket_fd));
    if (peer.uid != static_cast<unsigned>(::geteuid()))
        return pv::Error("The IPC peer belongs to a different user");
    return pv::ok();
}

}  // namespace platform
