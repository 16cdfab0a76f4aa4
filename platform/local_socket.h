// Local stream sockets: the one way the engine's processes and the desktop
// talk to each other on this computer (session pipes, the card pipe, the
// single-instance pipe, the driver pipe).
//
// A pipe NAME is the stream socket NAME in the socket folder, a private
// folder of the user: $XDG_RUNTIME_DIR/pyrvane, else /tmp/pyrvane-<uid>. A
// NAME whose socket path would pass the 107 bytes a socket address holds is
// shortened to its first 40 characters, "-" and the first 16 hex digits of
// the SHA-256 of the whole NAME.
//
// The server of a NAME is the one process that holds an exclusive flock on
// NAME.lock in the same folder, for as long as it serves: only the holder
// removes a socket file left behind by a server that died, and a second
// server of the same NAME fails. Both ends check, before they read a byte,
// that the other runs as the same user (SO_PEERCRED). Writes never raise
// SIGPIPE.
//
// Threads: a LocalListener or LocalStream belongs to one thread at a time,
// except LocalStream::shutdown_both() and LocalListener::shutdown(), which
// another thread may call to wake a blocked read, write or accept (the caller
// keeps the object alive meanwhile).
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "common/folders.h"
#include "common/result.h"
#include "platform/exclusive_file_lock.h"
#include "platform/peer.h"

namespace platform {

constexpr std::size_t kMaxSocketPath = 107;      // bytes of a socket path (sun_path less its NUL)
constexpr std::size_t kShortNameChars = 40;      // characters kept of a NAME that is shortened
constexpr std::size_t kShortNameHexDigits = 16;  // hex digits of SHA-256 after them

// The socket folder: "pyrvane" under XDG_RUNTIME_DIR when that is an absolute
// path, else "/tmp/pyrvane-<effective uid>". Only computes the path.
std::filesystem::path socket_dir();
std::filesystem::path socket_dir(const pv::EnvLookup& env);

// Creates the socket folder (mode 0700; its parent must exist) and checks it
// in this order: it is no symbolic link and a folder, it belongs to the
// effective user, and neither group nor others have any access to it.
// Failure: "cannot use the socket folder \"<dir>\"" with the cause: the
// system error of mkdir or lstat, "it is not a folder", "it belongs to
// another user" or "it has unsafe permissions".
pv::Status ensure_socket_dir(const std::filesystem::path& dir);

// The socket file name of pipe NAME in `dir`: NAME, or its shortened form
// when dir + "/" + NAME would pass kMaxSocketPath bytes.
std::string socket_file_name(const std::filesystem::path& dir, std::string_view name);

// dir / socket_file_name(dir, name).
std::filesystem::path socket_path(const std::filesystem::path& dir, std::string_view name);

// One connected stream: the accepted end on a server, or a client's.
class LocalStream {
public:
    // Connects to the socket at `path`. While the server's queue of waiting
    // clients is full, waits for room at most `room_wait` (zero: not at all).
    // Failure: the system's sentence as the message and its number in
    // sys_errno (ENOENT or ECONNREFUSED when no server listens, EAGAIN when
    // the queue stayed full, ENAMETOOLONG for a path too long for a socket
    // address).
    static pv::Result<LocalStream> connect(const std::filesystem::path& path,
                                           std::chrono::milliseconds room_wait = std::chrono::seconds(2));

    LocalStream(LocalStream&& other) noexcept;
    LocalStream& operator=(LocalStream&& other) noexcept;
    LocalStream(const LocalStream&) = delete;
    LocalStream& operator=(const LocalStream&) = delete;
    ~LocalStream();

    // Who is at the other end (see peer.h), and the same-user test.
    pv::Result<PeerCred> peer() const;
    pv::Status check_peer_user() const;

    // Writes every byte. Failure: the system's sentence (EPIPE once the peer
    // closed), with sys_errno.
    pv::Status write_all(std::string_view bytes) const;

    // Reads what is there, waiting for at least one byte; 0 at the end of the
    // stream. Failure: the system's sentence, with sys_errno.
    pv::Result<std::size_t> read_some(char* buf, std::size_t len) const;

    // Waits until a read would not block (bytes, the end of the stream or an
    // error are there), at most `limit`; false when the time ran out.
    bool wait_readable(std::chrono::milliseconds limit) const;

    // Ends both directions, so that a read or write blocked in another thread
    // returns. The descriptor stays open until the stream is destroyed.
    void shutdown_both() const;

    // Ends our direction: the peer reads the end of the stream.
    void shutdown_write() const;

private:
    friend class LocalListener;
    explicit LocalStream(int fd) : fd_(fd) {}
    int fd_ = -1;  // the connected socket; -1 once moved from
};

// The listening end of a pipe NAME.
class LocalListener {
public:
    // Becomes the one server of NAME in `dir` (created and checked as
    // ensure_socket_dir says): takes NAME.lock without waiting, removes a
    // stale socket file, binds and listens. The socket file is 0600.
    // Failures: those of ensure_socket_dir; when another server holds NAME,
    // the system's sentence for EADDRINUSE with that sys_errno; otherwise the
    // system error of the failed step ("binding \"<path>\"", ...).
    static pv::Result<LocalListener> listen_first(const std::filesystem::path& dir, std::string_view name);
    static pv::Result<LocalListener> listen_first(std::string_view name);  // in socket_dir()

    // The first step of listen_first alone: the folder made and checked, and
    // NAME.lock taken without waiting (EADDRINUSE when another holds it). A
    // server that starts slowly holds its NAME from the start and listens
    // later with listen_claimed.
    static pv::Result<ExclusiveFileLock> claim(const std::filesystem::path& dir, std::string_view name);
    // The rest of listen_first, with the lock that claim gave.
    static pv::Result<LocalListener> listen_claimed(const std::filesystem::path& dir, std::string_view name,
                                                    ExclusiveFileLock lock);

    LocalListener(LocalListener&& other) noexcept;
    LocalListener& operator=(LocalListener&& other) noexcept;
    LocalListener(const LocalListener&) = delete;
    LocalListener& operator=(const LocalListener&) = delete;

    // Removes the socket file and the lock file, stops listening and lets go
    // of the lock.
    ~LocalListener();

    const std::filesystem::path& path() const { return path_; }

    // Waits for the next client. Passing failures of the system (a client that
    // gave up while queued, a signal) are retried; what is left is returned as
    // the system's sentence with sys_errno.
    pv::Result<LocalStream> accept() const;

    // Stops taking clients: an accept() blocked in another thread, and every
    // later one, fails (EINVAL). The socket file stays until the listener is
    // destroyed; the caller keeps the listener alive meanwhile.
    void shutdown() const;

private:
    LocalListener(int fd, std::filesystem::path path, ExclusiveFileLock lock)
        : fd_(fd), path_(std::move(path)), lock_(std::move(lock)) {}
    void release();

    int fd_ = -1;                 // the listening socket; -1 once moved from
    std::filesystem::path path_;  // the socket file
    ExclusiveFileLock lock_;      // held on <socket file>.lock while we serve
};

}  // namespace platform
