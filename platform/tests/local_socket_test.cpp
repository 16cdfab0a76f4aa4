// The socket layer: the private socket folder, shortened names, one server per
// name with stale-socket removal, same-user checks on both ends, writes that
// never raise SIGPIPE.
#include "platform/local_socket.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/fsuid.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>

namespace fs = std::filesystem;

namespace {

constexpr uid_t kNobody = 65534;

struct TempDir {
    fs::path path;
    TempDir() {
        std::string templ = (fs::temp_directory_path() / "pv-sock-XXXXXX").string();
        path = mkdtemp(templ.data());
    }
    ~TempDir() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

mode_t mode_of(const fs::path& p) {
    struct stat st {};
    if (lstat(p.c_str(), &st) != 0) return 0;
    return st.st_mode & 07777;
}

// A raw listening socket at `path`, made as the given user (bind as root, so
// the private folder is reachable, then listen as `uid`: the peer
// credentials a client sees are those of the listen call). Serves one client
// in a child process, then exits.
pid_t serve_one_as(const fs::path& path, uid_t uid) {
    int ready[2];
    if (pipe(ready) != 0) return -1;
    pid_t pid = fork();
    if (pid == 0) {
        close(ready[0]);
        int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
        if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) _exit(2);
        if (setgid(uid) != 0 || setuid(uid) != 0) _exit(3);
        if (listen(fd, 4) != 0) _exit(4);
        char c = 'r';
        if (write(ready[1], &c, 1) != 1) _exit(5);
        int client = accept(fd, nullptr, nullptr);
        char buf[16];
        while (client >= 0 && read(client, buf, sizeof buf) > 0) {
        }
        _exit(0);
    }
    close(ready[1]);
    char c;
    if (read(ready[0], &c, 1) != 1) pid = -1;
    close(ready[0]);
    return pid;
}

// Connects to `path` as another user, from a child process: its effective
// user becomes `uid` while its file-system user stays root, so the private
// folder stays reachable but the peer credentials name `uid`. The child then
// waits for the server to close. Returns the child's pid once it is
// connected, or -1 (the child collected) when it could not connect.
pid_t connect_as(const fs::path& path, uid_t uid) {
    int ready[2];
    if (pipe(ready) != 0) return -1;
    pid_t pid = fork();
    if (pid == 0) {
        close(ready[0]);
        if (setresgid(uid, uid, 0) != 0 || setresuid(uid, uid, 0) != 0) _exit(3);
        setfsuid(0);
        int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
        if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) _exit(4);
        char c = 'c';
        if (write(ready[1], &c, 1) != 1) _exit(5);
        char buf[16];
        while (read(fd, buf, sizeof buf) > 0) {
        }
        _exit(0);
    }
    close(ready[1]);
    char c;
    bool connected = read(ready[0], &c, 1) == 1;
    close(ready[0]);
    if (!connected) {
        waitpid(pid, nullptr, 0);
        return -1;
    }
    return pid;
}

int wait_status(pid_t pid) {
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(SocketDir, FromTheEnvironment) {
    struct Row {
        const char* name;
        const char* runtime;  // XDG_RUNTIME_DIR; nullptr: unset
        std::string want;
    };
    const std::string fallback = "/tmp/pyrvane-" + std::to_string(geteuid());
    const Row rows[] = {
        {"dir-1.1 runtime folder", "/run/user/1000", "/run/user/1000/pyrvane"},
        {"dir-1.2 unset", nullptr, fallback},
        {"dir-1.3 empty", "", fallback},
        {"dir-1.4 relative", "run/user", fallback},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::map<std::string, const char*> env;
        if (row.runtime) env["XDG_RUNTIME_DIR"] = row.runtime;
        auto lookup = [&](const char* n) -> const char* {
            auto it = env.find(n);
            return it == env.end() ? nullptr : it->second;
        };
        EXPECT_EQ(platform::socket_dir(lookup), fs::path(row.want));
    }
}

TEST(SocketDir, CreatedPrivateAndChecked) {
    TempDir tmp;
    fs::path dir = tmp.path / "pyrvane";
    ASSERT_TRUE(platform::ensure_socket_dir(dir).ok());
    EXPECT_EQ(mode_of(dir), 0700u);
    EXPECT_TRUE(platform::ensure_socket_dir(dir).ok());  // an existing good folder

    fs::create_directory(tmp.path / "real");
    chmod((tmp.path / "real").c_str(), 0700);
    fs::create_directory_symlink(tmp.path / "real", tmp.path / "link");
    std::ofstream(tmp.path / "file") << "x";
    fs::create_directory(tmp.path / "wide");
    chmod((tmp.path / "wide").c_str(), 0755);
    fs::create_directory(tmp.path / "theirs");
    chmod((tmp.path / "theirs").c_str(), 0700);
    ASSERT_EQ(chown((tmp.path / "theirs").c_str(), kNobody, kNobody), 0) << "tests run as root";

    struct Row {
        const char* name;
        fs::path dir;
        std::string cause;
    };
    const Row rows[] = {
        {"dir-2.1 symbolic link", tmp.path / "link", "it is not a folder"},
        {"dir-2.2 a file", tmp.path / "file", "it is not a folder"},
        {"dir-2.3 another user's", tmp.path / "theirs", "it belongs to another user"},
        {"dir-2.4 open to others", tmp.path / "wide", "it has unsafe permissions"},
        {"dir-2.5 no parent", tmp.path / "none" / "pyrvane", "No such file or directory"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto st = platform::ensure_socket_dir(row.dir);
        ASSERT_FALSE(st.ok());
        EXPECT_EQ(st.error().message, "cannot use the socket folder \"" + row.dir.string() + "\"");
        ASSERT_EQ(st.error().causes.size(), 1u);
        EXPECT_EQ(st.error().causes[0], row.cause);
    }
    EXPECT_EQ(mode_of(tmp.path / "wide"), 0755u);  // refused, not repaired
}

TEST(SocketName, ShortenedPastTheAddressSize) {
    const std::string long_name = "pyrvane-pty-user-" + std::string(64, 'a');  // 81 bytes
    std::string accents;
    for (int i = 0; i < 50; ++i) accents += "\xc3\xa9";  // 50 characters, 100 bytes
    const std::string dir31 = "/" + std::string(30, 'd');
    struct Row {
        const char* name;
        std::string dir;
        std::string pipe;
        std::string want;
    };
    const Row rows[] = {
        {"name-1.1 fits", "/run/user/1000/pyrvane", long_name, long_name},
        {"name-1.2 exactly 107 bytes", "/" + std::string(24, 'd'), long_name, long_name},
        {"name-1.3 108 bytes", "/" + std::string(25, 'd'), long_name,
         "pyrvane-pty-user-aaaaaaaaaaaaaaaaaaaaaaa-67533a14dc9655bc"},
        {"name-1.4 characters, not bytes", dir31, accents, accents.substr(0, 80) + "-2d18fe4b61f01139"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(platform::socket_file_name(row.dir, row.pipe), row.want);
    }
}

TEST(LocalListener, OneServerPerName) {
    TempDir tmp;
    fs::path dir = tmp.path / "pyrvane";
    fs::path sock = dir / "pipe-1";
    {
        auto first = platform::LocalListener::listen_first(dir, "pipe-1");
        ASSERT_TRUE(first.ok()) << first.error().full_text();
        EXPECT_EQ(first->path(), sock);
        EXPECT_EQ(mode_of(sock) & 0777, 0600u);
        EXPECT_TRUE(fs::exists(dir / "pipe-1.lock"));

        auto second = platform::LocalListener::listen_first(dir, "pipe-1");
        ASSERT_FALSE(second.ok());
        EXPECT_EQ(second.error().sys_errno, EADDRINUSE);
        EXPECT_EQ(second.error().full_text(), "Address already in use");
        EXPECT_TRUE(fs::exists(sock));  // the second server took nothing away

        auto client = platform::LocalStream::connect(sock);
        ASSERT_TRUE(client.ok()) << client.error().full_text();
    }
    // The server's end removes its socket and its lock file and frees the name.
    EXPECT_FALSE(fs::exists(sock));
    EXPECT_FALSE(fs::exists(dir / "pipe-1.lock"));
    auto gone = platform::LocalStream::connect(sock);
    ASSERT_FALSE(gone.ok());
    EXPECT_EQ(gone.error().sys_errno, ENOENT);

    // A socket file left by a server that died: connecting is refused, and the
    // next server removes it.
    int raw = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, sock.c_str(), sizeof addr.sun_path - 1);
    ASSERT_EQ(bind(raw, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    close(raw);
    auto stale = platform::LocalStream::connect(sock);
    ASSERT_FALSE(stale.ok());
    EXPECT_EQ(stale.error().sys_errno, ECONNREFUSED);
    auto next = platform::LocalListener::listen_first(dir, "pipe-1");
    ASSERT_TRUE(next.ok()) << next.error().full_text();
    EXPECT_TRUE(platform::LocalStream::connect(sock).ok());
}

TEST(LocalListener, RefusesAnUnsafeFolder) {
    TempDir tmp;
    fs::path dir = tmp.path / "pyrvane";
    fs::create_directory(dir);
    chmod(dir.c_str(), 0777);
    auto l = platform::LocalListener::listen_first(dir, "pipe-1");
    ASSERT_FALSE(l.ok());
    EXPECT_EQ(l.error().full_text(),
              "cannot use the socket folder \"" + dir.string() + "\": it has unsafe permissions");
    EXPECT_FALSE(fs::exists(dir / "pipe-1"));
}

TEST(LocalStream, CarriesBytesBothWaysAndKnowsItsPeer) {
    TempDir tmp;
    fs::path dir = tmp.path / "pyrvane";
    auto server = platform::LocalListener::listen_first(dir, "pipe-2");
    ASSERT_TRUE(server.ok());
    auto client = platform::LocalStream::connect(server->path());
    ASSERT_TRUE(client.ok());
    auto accepted = server->accept();
    ASSERT_TRUE(accepted.ok());

    for (const platform::LocalStream* end : {&*client, &*accepted}) {
        auto peer = end->peer();
        ASSERT_TRUE(peer.ok());
        EXPECT_EQ(peer->pid, getpid());
        EXPECT_EQ(peer->uid, geteuid());
        EXPECT_TRUE(end->check_peer_user().ok());
    }
    ASSERT_TRUE(client->write_all("ping\n").ok());
    client->shutdown_write();
    std::string got;
    char buf[3];
    for (;;) {
        auto n = accepted->read_some(buf, sizeof buf);
        ASSERT_TRUE(n.ok());
        if (*n == 0) break;
        got.append(buf, *n);
    }
    EXPECT_EQ(got, "ping\n");

    // A read blocked in another thread wakes when the stream is shut down.
    std::thread reader([&] {
        char b[8];
        auto n = client->read_some(b, sizeof b);
        EXPECT_TRUE(n.ok());
        if (n.ok()) {
            EXPECT_EQ(*n, 0u);
        }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    client->shutdown_both();
    reader.join();

    // The peer went away: a write fails with EPIPE instead of raising SIGPIPE.
    std::signal(SIGPIPE, SIG_DFL);
    { platform::LocalStream closed = std::move(*client); }
    pv::Status st;
    for (int i = 0; i < 100 && st.ok(); ++i) st = accepted->write_all(std::string(65536, 'x'));
    ASSERT_FALSE(st.ok());
    EXPECT_EQ(st.error().sys_errno, EPIPE);
}

TEST(LocalStream, WaitReadableForBytesAndTheEnd) {
    TempDir tmp;
    auto server = platform::LocalListener::listen_first(tmp.path / "pyrvane", "pipe-wait");
    ASSERT_TRUE(server.ok());
    auto client = platform::LocalStream::connect(server->path());
    ASSERT_TRUE(client.ok());
    auto accepted = server->accept();
    ASSERT_TRUE(accepted.ok());

    // Nothing yet: the wait runs out (at least the limit), also with no time at all.
    auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(accepted->wait_readable(std::chrono::milliseconds(50)));
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(50));
    EXPECT_FALSE(accepted->wait_readable(std::chrono::milliseconds(0)));
    // Bytes, then (once they are read) the end of the stream, are readable.
    ASSERT_TRUE(client->write_all("x").ok());
    EXPECT_TRUE(accepted->wait_readable(std::chrono::seconds(30)));
    char b[4];
    auto n = accepted->read_some(b, sizeof b);
    ASSERT_TRUE(n.ok());
    EXPECT_EQ(*n, 1u);
    client->shutdown_write();
    EXPECT_TRUE(accepted->wait_readable(std::chrono::seconds(30)));
    n = accepted->read_some(b, sizeof b);
    ASSERT_TRUE(n.ok());
    EXPECT_EQ(*n, 0u);
}

TEST(LocalStream, WaitsForRoomInAFullQueue) {
    TempDir tmp;
    fs::path sock = tmp.path / "full";
    int raw = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, sock.c_str(), sizeof addr.sun_path - 1);
    ASSERT_EQ(bind(raw, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(listen(raw, 0), 0);  // room for one waiting client
    auto first = platform::LocalStream::connect(sock);
    ASSERT_TRUE(first.ok());

    auto now = platform::LocalStream::connect(sock, std::chrono::milliseconds(0));
    ASSERT_FALSE(now.ok());
    EXPECT_EQ(now.error().sys_errno, EAGAIN);
    auto start = std::chrono::steady_clock::now();
    auto later = platform::LocalStream::connect(sock, std::chrono::milliseconds(150));
    ASSERT_FALSE(later.ok());
    EXPECT_EQ(later.error().sys_errno, EAGAIN);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(100));

    // Room made while it waits: it gets in, and its writes do not time out.
    std::thread acceptor([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        int c = accept(raw, nullptr, nullptr);
        if (c >= 0) close(c);
    });
    auto in = platform::LocalStream::connect(sock, std::chrono::milliseconds(5000));
    acceptor.join();
    EXPECT_TRUE(in.ok());
    close(raw);
}

TEST(LocalStream, PeersOfAnotherUserAreRefused) {
    TempDir tmp;
    fs::path dir = tmp.path / "pyrvane";
    ASSERT_TRUE(platform::ensure_socket_dir(dir).ok());

    // peer-3.1 the server runs as another user: the client refuses it.
    fs::path theirs = dir / "theirs";
    pid_t server = serve_one_as(theirs, kNobody);
    ASSERT_GT(server, 0);
    {
        auto client = platform::LocalStream::connect(theirs);
        ASSERT_TRUE(client.ok()) << client.error().full_text();
        auto peer = client->peer();
        ASSERT_TRUE(peer.ok());
        EXPECT_EQ(peer->uid, kNobody);
        EXPECT_EQ(peer->pid, server);
        auto st = client->check_peer_user();
        ASSERT_FALSE(st.ok());
        EXPECT_EQ(st.error().message, "The IPC peer belongs to a different user");
    }
    EXPECT_EQ(wait_status(server), 0);

    // peer-3.2 a client of another user: the server refuses it.
    auto listener = platform::LocalListener::listen_first(dir, "ours");
    ASSERT_TRUE(listener.ok());
    pid_t client = connect_as(listener->path(), kNobody);
    ASSERT_GT(client, 0);
    {
        auto accepted = listener->accept();
        ASSERT_TRUE(accepted.ok());
        auto peer = accepted->peer();
        ASSERT_TRUE(peer.ok());
        EXPECT_EQ(peer->uid, kNobody);
        EXPECT_EQ(peer->pid, client);
        auto st = accepted->check_peer_user();
        ASSERT_FALSE(st.ok());
        EXPECT_EQ(st.error().message, "The IPC peer belongs to a different user");
    }
    EXPECT_EQ(wait_status(client), 0);
}

}  // namespace
