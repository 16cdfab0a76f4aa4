/*
 * Learns which user owns the far end of a TCP connection on this machine from a tcp table under
 * `proc_net`. tcp_peer_owner takes both ends from getsockname and getpeername, writes each in the
 * table's hex form with proc_net_endpoint, and reads the tcp or tcp6 file whole. find_tcp_owner
 * picks the row that lists the peer's end as local and ours as remote, and parses its uid.
 * check_tcp_peer_user compares that uid with the effective uid.
 */
#include "platform/tcp_owner.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "platform/owned_fd.h"

namespace platform {
namespace {

// The next blank-separated field of `line`, taken off its front.
std::string_view next_field(std::string_view& line) {
    const std::size_t start = line.find_first_not_of(" \t");
    // Only blanks are left: the line is emptied and an empty field is returned.
    if (start == std::string_view::npos) {
        line = {};
        return {};
    }
    line.remove_prefix(start);
    // This is npos when the field runs to the end of the line; min caps it so that substr and
    // remove_prefix take the rest.
    const std::size_t end = std::min(line.find_first_of(" \t"), line.size());
    const std::string_view field = line.substr(0, end);
    line.remove_prefix(end);
    return field;
}

void append_word(std::string& out, const unsigned char* bytes) {
    std::uint32_t word;
    // memcpy takes the four address bytes in memory order into a native word, so %08X prints them
    // in this machine's byte order, as the tables do.
    std::memcpy(&word, bytes, sizeof word);
    char hex[9];
    std::snprintf(hex, sizeof hex, "%08X", static_cast<unsigned>(word));
    out += hex;
}

// The whole text of a file of /proc (whose size the system does not tell).
pv::Result<std::string> read_table(const std::filesystem::path& path) {
    OwnedFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.valid()) return pv::Error::from_errno("reading " + path.string());
    std::string text;
    char buf[16384];
    // Reads until end of file; an interrupted read is retried, and any other error fails with
    // errno.
    for (;;) {
        const ssize_t n = ::read(fd.get(), buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            return pv::Error::from_errno("reading " + path.string());
        }
        if (n == 0) return text;
        text.append(buf, static_cast<std::size_t>(n));
    }
}

}  // namespace

std::string proc_net_endpoint(const sockaddr_storage& end) {
    std::string out;
    unsigned port = 0;
    if (end.ss_family == AF_INET) {
        const auto& a = reinterpret_cast<const sockaddr_in&>(end);
        append_word(out, reinterpret_cast<const unsigned char*>(&a.sin_addr));
        port = ntohs(a.sin_port);
    } else if (end.ss_family == AF_INET6) {
        const auto& a = reinterpret_cast<const sockaddr_in6&>(end);
        // The 16-byte IPv6 address becomes four native words, 32 hex digits in all.
        for (int i = 0; i < 4; ++i) append_word(out, a.sin6_addr.s6_addr + 4 * i);
        port = ntohs(a.sin6_port);
    } else {
        return {};
    }
    // Room for ':', four hex digits and the NUL; a port is at most FFFF.
    char tail[6];
    std::snprintf(tail, sizeof tail, ":%04X", port);
    return out + tail;
}

std::optional<uid_t> find_tcp_owner(std::string_view table, std::string_view local, std::string_view remote) {
    // Each row: "sl: local remote st tx:rx tr:when retrnsmt uid ..."; the
    // heading's fields never look like two endpoints.
    while (!table.empty()) {
        const std::size_t lf = table.find('\n');
        std::string_view line = table.substr(0, lf);
        // With no newline left, the rest is one last line and the table is used up.
        table.remove_prefix(lf == std::string_view::npos ? table.size() : lf + 1);
        (void)next_field(line);
        if (next_field(line) != local || next_field(line) != remote) continue;
        // Skips st, tx:rx, tr:when and retrnsmt to reach the uid.
        for (int i = 0; i < 4; ++i) (void)next_field(line);
        const std::string_view uid_text = next_field(line);
        uid_t uid = 0;
        const auto [end, err] = std::from_chars(uid_text.data(), uid_text.data() + uid_text.size(), uid);
        // A matching row whose uid is empty or not wholly a number gives none, without looking
        // further.
        if (err != std::errc() || end != uid_text.data() + uid_text.size() || uid_text.empty())
            return std::nullopt;
        return uid;
    }
    return std::nullopt;
}

pv::Result<uid_t> tcp_peer_owner(int connection_fd, const std::filesystem::path& proc_net) {
    sockaddr_storage ours{};
    sockaddr_storage peer{};
    socklen_t len = sizeof ours;
    if (::getsockname(connection_fd, reinterpret_cast<sockaddr*>(&ours), &len) != 0)
        return pv::Error::from_errno("reading the connection's own end");
    len = sizeof peer;
    if (::getpeername(connection_fd, reinterpret_cast<sockaddr*>(&peer), &len) != 0)
        return pv::Error::from_errno("reading the connection's other end");
    // The peer's socket lists the peer's end as its local one.
    const std::string local = proc_net_endpoint(peer);
    const std::string remote = proc_net_endpoint(ours);
    if (local.empty() || remote.empty() || peer.ss_family != ours.ss_family)
        return pv::Error("the other end of the connection isn't listed");
    // Only AF_INET and AF_INET6 get this far, so anything that is not IPv4 is IPv6.
    const std::string table = PV_TRY(read_table(proc_net / (peer.ss_family == AF_INET ? "tcp" : "tcp6")));
    const std::optional<uid_t> owner = find_tcp_owner(table, local, remote);
    if (!owner) return pv::Error("the other end of the connection isn't listed");
    return *owner;
}

pv::Status check_tcp_peer_user(int connection_fd, const std::filesystem::path& proc_net) {
    const uid_t owner = PV_TRY(tcp_peer_owner(connection_fd, proc_net));
    if (owner != ::geteuid()) return pv::Error("the connection belongs to a different user");
    return pv::ok();
}

}  // namespace platform
