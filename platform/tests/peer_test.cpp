/*
 * Checks platform::peer_credentials and platform::check_peer_user against three kinds of
 * descriptor. On a socket pair inside this process, both ends report our pid and effective uid and
 * pass the user check. On a pipe end and on descriptor -1, both functions fail with the same
 * "Cannot verify the IPC peer" text, which carries the OS error. When run as root, a forked child
 * that has become uid 65534 connects over an abstract socket; the accepted end reports that
 * child's pid and uid and fails the user check.
 */
#include "platform/peer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>

namespace {

// Both ends of a connected socket pair, closed afterwards.
struct SocketPair {
    int fd[2] = {-1, -1};
    SocketPair() { socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fd); }
    ~SocketPair() {
        for (int f : fd)
            if (f >= 0) close(f);
    }
};

struct Pipe {
    int fd[2] = {-1, -1};
    Pipe() {
        // On failure both ends are set to -1, so the destructor closes nothing and the test's
        // fd[0] check reports the failure.
        if (pipe2(fd, O_CLOEXEC) != 0) fd[0] = fd[1] = -1;
    }
    ~Pipe() {
        for (int f : fd)
            if (f >= 0) close(f);
    }
};

}  // namespace

TEST(PeerCredentials, OwnProcessOverSocketPair) {
    SocketPair sp;
    ASSERT_GE(sp.fd[0], 0);
    // Both ends are checked, because the peer of either end is this same process.
    for (int end : sp.fd) {
        pv::Result<platform::PeerCred> cred = platform::peer_credentials(end);
        ASSERT_TRUE(cred.ok()) << cred.error().full_text();
        EXPECT_EQ(cred->pid, getpid());
        EXPECT_EQ(cred->uid, geteuid());
        EXPECT_TRUE(platform::check_peer_user(end).ok());
    }
}

TEST(PeerCredentials, UnreadablePeer) {
    Pipe p;
    ASSERT_GE(p.fd[0], 0);
    struct Row {
        const char* name;
        int fd;
        const char* error;
    };
    // Each row expects the same text from both functions, so check_peer_user must pass a failed
    // credential lookup through unchanged.
    const Row rows[] = {
        {"peer-2.1 not a socket", p.fd[0],
         "Cannot verify the IPC peer: Socket operation on non-socket (os error 88)"},
        {"peer-2.2 closed descriptor", -1, "Cannot verify the IPC peer: Bad file descriptor (os error 9)"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        pv::Result<platform::PeerCred> cred = platform::peer_credentials(row.fd);
        ASSERT_FALSE(cred.ok());
        EXPECT_EQ(cred.error().full_text(), row.error);
        pv::Status s = platform::check_peer_user(row.fd);
        ASSERT_FALSE(s.ok());
        EXPECT_EQ(s.error().full_text(), row.error);
    }
}

// A client that connects as another user is refused; it takes root to become one.
TEST(PeerCredentials, OtherUserIsRefused) {
    // Only root can switch the child to another user with setresuid.
    if (geteuid() != 0) GTEST_SKIP() << "needs root to run a client as another user";
    constexpr uid_t kNobody = 65534;

    int server = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(server, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // An abstract name: no file whose permissions the other user would need.
    std::string name = "pyrvane-peer-test-" + std::to_string(getpid());
    // addr was zero-initialised, so sun_path[0] stays 0 and marks the name as abstract; len counts
    // that leading zero byte and the name, with no terminator.
    std::memcpy(addr.sun_path + 1, name.data(), name.size());
    socklen_t len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    ASSERT_EQ(bind(server, reinterpret_cast<sockaddr*>(&addr), len), 0);
    ASSERT_EQ(listen(server, 1), 0);

    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Only async-signal-safe calls until _exit.
        if (setresuid(kNobody, kNobody, kNobody) != 0) _exit(2);
        int c = socket(AF_UNIX, SOCK_STREAM, 0);
        if (c < 0 || connect(c, reinterpret_cast<sockaddr*>(&addr), len) != 0) _exit(3);
        char b;
        // The child keeps reading until the parent closes conn, so it stays alive and its pid
        // stays valid while its credentials are checked.
        while (read(c, &b, 1) > 0) {
        }
        _exit(0);
    }
    int conn = accept4(server, nullptr, nullptr, SOCK_CLOEXEC);
    ASSERT_GE(conn, 0);

    pv::Result<platform::PeerCred> cred = platform::peer_credentials(conn);
    ASSERT_TRUE(cred.ok()) << cred.error().full_text();
    EXPECT_EQ(cred->pid, child);
    EXPECT_EQ(cred->uid, kNobody);
    pv::Status s = platform::check_peer_user(conn);
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.error().full_text(), "The IPC peer belongs to a different user");

    // Closing conn ends the child's read loop; exit status 2 or 3 would mean its setresuid or
    // connect failed.
    close(conn);
    close(server);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}
