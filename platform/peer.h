// Who is at the other end of a local socket, and the same-user test that every
// socket server and client runs before it reads or writes a byte.
#pragma once

#include "common/result.h"

namespace platform {

struct PeerCred {
    int pid = 0;       // the peer's process id, as it was at connect time
    unsigned uid = 0;  // the peer's effective user id
};

// The credentials of the peer of a connected Unix domain socket (SO_PEERCRED).
// Failure: "Cannot verify the IPC peer: <system error> (os error N)".
pv::Result<PeerCred> peer_credentials(int socket_fd);

// Succeeds when the peer runs as our effective user. Failures: the one of
// peer_credentials, or "The IPC peer belongs to a different user".
pv::Status check_peer_user(int socket_fd);

}  // namespace platform
