// Who owns the other end of a TCP connection made on this computer: the user
// id that the system lists for the peer's own socket in the tcp table
// (/proc/net/tcp for IPv4, /proc/net/tcp6 for IPv6), found by that socket's
// two ends. A loopback TCP server checks it where a Unix socket server checks
// SO_PEERCRED, before it reads a byte.
//
// Pure table reading plus one read of a file; safe from any thread.
#pragma once

#include <sys/socket.h>
#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"

namespace platform {

// Where the system's tables are; tests pass a folder of their own.
inline const std::filesystem::path kProcNet = "/proc/net";

// An IPv4 or IPv6 address and port in the tables' form: the address's 32-bit
// words as hex numbers of this machine's byte order, ":", the port in hex
// ("0100007F:D493" for 127.0.0.1:54419). Empty for another family.
std::string proc_net_endpoint(const sockaddr_storage& end);

// The uid column of the row whose local end is `local` and whose remote end
// is `remote` (both as proc_net_endpoint writes them) in the text of a tcp or
// tcp6 table; none when no row matches.
std::optional<uid_t> find_tcp_owner(std::string_view table, std::string_view local, std::string_view remote);

// The owner of the socket at the other end of `connection_fd`, a connected
// TCP socket whose peer is on this computer, read from the tables in
// `proc_net`. Errors: the system's when the ends or the table cannot be read;
// "the other end of the connection isn't listed" when no row matches (the
// peer has already gone, or is not on this computer).
pv::Result<uid_t> tcp_peer_owner(int connection_fd, const std::filesystem::path& proc_net = kProcNet);

// Succeeds when the peer's socket belongs to our effective user. Failures:
// those of tcp_peer_owner, or "the connection belongs to a different user".
pv::Status check_tcp_peer_user(int connection_fd, const std::filesystem::path& proc_net = kProcNet);

}  // namespace platform
