/*
 * Tests how TCP endpoints are written in the kernel's text form, how a socket's owning uid is
 * picked out of a TCP table by its two endpoints, and how a connected peer's owner is found and
 * checked. `proc_net_endpoint` turns an address into the "ADDRESS:PORT" hex form and
 * `find_tcp_owner` matches that form against table rows. `tcp_peer_owner` and
 * `check_tcp_peer_user` combine both on a live socket, reading the system table or a `tcp` file
 * under a given root. `Connected` makes real loopback connections, and one test writes its own
 * table under a temporary root to get a foreign uid, a missing row and a missing file.
 */
#include "platform/tcp_owner.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/owned_fd.h"

namespace {

namespace fs = std::filesystem;

// Builds an IPv4 address inside a `sockaddr_storage`, with the port converted to network byte
// order and the address parsed from dotted text.
sockaddr_storage v4(const char* text, unsigned short port) {
    sockaddr_storage s{};
    auto& a = reinterpret_cast<sockaddr_in&>(s);
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    ::inet_pton(AF_INET, text, &a.sin_addr);
    return s;
}

// The IPv6 counterpart of `v4`: same storage, `sockaddr_in6` layout, address parsed from colon
// text.
sockaddr_storage v6(const char* text, unsigned short port) {
    sockaddr_storage s{};
    auto& a = reinterpret_cast<sockaddr_in6&>(s);
    a.sin6_family = AF_INET6;
    a.sin6_port = htons(port);
    ::inet_pton(AF_INET6, text, &a.sin6_addr);
    return s;
}

// A loopback listener of one family on a port the system picks, and one
// connection to it from each side.
struct Connected {
    // On any failed step the constructor returns early, leaving the later descriptors as
    // default-constructed, so tests check `server.valid()` before use.
    platform::OwnedFd listener, client, server;
    sockaddr_storage client_end{};

    explicit Connected(const sockaddr_storage& at) {
        listener = platform::OwnedFd(::socket(at.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0));
        // `bind` and `connect` need the length of the family's own address structure, not that of
        // the whole storage.
        const socklen_t len = at.ss_family == AF_INET ? sizeof(sockaddr_in) : sizeof(sockaddr_in6);
        sockaddr_storage bound = at;
        // Binding port 0 lets the system choose a port; `getsockname` reads the real one back into
        // `bound`, which `connect` then uses.
        socklen_t got = sizeof bound;
        if (::bind(listener.get(), reinterpret_cast<const sockaddr*>(&at), len) != 0 ||
            ::listen(listener.get(), 1) != 0 ||
            ::getsockname(listener.get(), reinterpret_cast<sockaddr*>(&bound), &got) != 0)
            return;
        client = platform::OwnedFd(::socket(at.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0));
        if (::connect(client.get(), reinterpret_cast<const sockaddr*>(&bound), len) != 0) return;
        // `client_end` is the client's own local address with its system-chosen port, needed later
        // to write the peer's table row.
        got = sizeof client_end;
        ::getsockname(client.get(), reinterpret_cast<sockaddr*>(&client_end), &got);
        // The accepted socket is the server's side, whose peer is `client`.
        server = platform::OwnedFd(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
    }
};

TEST(TcpOwner, EndpointsAsTheTablesWriteThem) {
    struct Row {
        const char* name;
        sockaddr_storage end;
        const char* text;
    };
    const Row rows[] = {
        {"IPv4 loopback", v4("127.0.0.1", 54547), "0100007F:D513"},
        {"IPv4 any, port 80", v4("0.0.0.0", 80), "00000000:0050"},
        {"IPv6 loopback", v6("::1", 54547), "00000000000000000000000001000000:D513"},
        {"IPv6 mapped", v6("::ffff:127.0.0.1", 1), "0000000000000000FFFF00000100007F:0001"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(platform::proc_net_endpoint(row.end), row.text);
    }
    sockaddr_storage unix_end{};
    unix_end.ss_family = AF_UNIX;
    // A family other than IPv4 or IPv6 has no table form and gives the empty string.
    EXPECT_EQ(platform::proc_net_endpoint(unix_end), "");
}

TEST(TcpOwner, FindsTheRowOfBothEnds) {
    // Row 0 is a listener with a zero remote end; rows 1 and 2 are the two sides of one
    // connection, owned by uids 1000 and 65534; row 3 has a uid that is not a number.
    const std::string table =
        "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
        "   0: 0100007F:D513 00000000:0000 0A 00000000:00000000 00:00000000 00000000     0        0 1 1\n"
        "   1: 0100007F:D513 0100007F:A000 01 00000000:00000000 00:00000000 00000000  1000        0 2 1\n"
        "   2: 0100007F:A000 0100007F:D513 01 00000000:00000000 00:00000000 00000000 65534        0 3 1\n"
        "   3: 0100007F:B000 0100007F:D513 01 00000000:00000000 00:00000000 00000000   bad        0 4 1";
    struct Row {
        const char* name;
        const char* local;
        const char* remote;
        std::optional<uid_t> owner;
    };
    // A row matches only when its local and remote columns both equal the given texts: local A000
    // with remote D513 is row 2, so uid 65534, while D513 with C000 matches no row.
    const Row rows[] = {
        {"the peer's own socket", "0100007F:A000", "0100007F:D513", 65534},
        {"the server's side of it", "0100007F:D513", "0100007F:A000", 1000},
        {"ends swapped with nothing listed", "0100007F:D513", "0100007F:C000", std::nullopt},
        {"a uid that is not a number", "0100007F:B000", "0100007F:D513", std::nullopt},
        {"the heading", "local_address", "rem_address", std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(platform::find_tcp_owner(table, row.local, row.remote), row.owner);
    }
}

TEST(TcpOwner, ARealLoopbackPeerIsOurs) {
    // Port 0 lets each listener take a free port, so both families run without fixed ports.
    for (const sockaddr_storage& at : {v4("127.0.0.1", 0), v6("::1", 0)}) {
        SCOPED_TRACE(at.ss_family == AF_INET ? "IPv4" : "IPv6");
        Connected c(at);
        ASSERT_TRUE(c.server.valid());
        // The peer is this process's own client socket, so its row carries the effective uid.
        auto owner = platform::tcp_peer_owner(c.server.get());
        ASSERT_TRUE(owner.ok()) << owner.error().full_text();
        EXPECT_EQ(*owner, ::geteuid());
        EXPECT_TRUE(platform::check_tcp_peer_user(c.server.get()).ok());
    }
}

TEST(TcpOwner, AnotherUsersPeerOrNoRowIsRefused) {
    // The pid in the folder name keeps concurrent runs of this test from writing the same table.
    const fs::path root = fs::temp_directory_path() / ("pv-tcp-owner-" + std::to_string(::getpid()));
    fs::create_directories(root);
    Connected c(v4("127.0.0.1", 0));
    ASSERT_TRUE(c.server.valid());
    sockaddr_storage server_end{};
    socklen_t len = sizeof server_end;
    ::getsockname(c.server.get(), reinterpret_cast<sockaddr*>(&server_end), &len);
    // The row is written as the peer sees it, with the client's end as local and the server's as
    // remote, and its uid is one more than ours.
    const std::string row =
        "   0: " + platform::proc_net_endpoint(c.client_end) + " " + platform::proc_net_endpoint(server_end) +
        " 01 00000000:00000000 00:00000000 00000000 " + std::to_string(::geteuid() + 1) + " 0 9 1\n";
    std::ofstream(root / "tcp") << "  sl  local_address rem_address   st\n" << row;
    // Passing `root` makes the lookup read `root/tcp` instead of the system table.
    auto owner = platform::tcp_peer_owner(c.server.get(), root);
    ASSERT_TRUE(owner.ok()) << owner.error().full_text();
    EXPECT_EQ(*owner, ::geteuid() + 1);
    EXPECT_EQ(platform::check_tcp_peer_user(c.server.get(), root).error().message,
              "the connection belongs to a different user");
    // Only the heading is left, so the peer's row can't be found.
    std::ofstream(root / "tcp") << "  sl  local_address rem_address   st\n";
    EXPECT_EQ(platform::check_tcp_peer_user(c.server.get(), root).error().message,
              "the other end of the connection isn't listed");
    fs::remove(root / "tcp");
    // With the table file gone, the error keeps the `ENOENT` from the failed open.
    EXPECT_EQ(platform::check_tcp_peer_user(c.server.get(), root).error().sys_errno, ENOENT);
    fs::remove_all(root);
}

}  // namespace
