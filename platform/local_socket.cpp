// [SECTION] the socket folder and socket names
// [SECTION] streams
// [SECTION] the listener
#include "platform/local_socket.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "common/sha256.h"

namespace platform {

namespace {

namespace fs = std::filesystem;

// The number of clients that may wait in the queue to be accepted; a client that finds it full
// waits in LocalStream::connect for at most its room_wait.
constexpr int kListenBacklog = SOMAXCONN;  // clients that may wait to be accepted

// Builds an error whose message is only the system's sentence for `err` and whose sys_errno is
// `err`, with no context added.
pv::Error system_error(int err) {
    pv::Error e(std::strerror(err));
    e.sys_errno = err;
    return e;
}

// [SECTION] the socket folder and socket names

pv::Error unusable_dir(const fs::path& dir, std::string cause, int err) {
    // The message names only the folder; the reason goes in causes, so callers can show both
    // apart.
    pv::Error e("cannot use the socket folder \"" + dir.string() + "\"");
    e.causes.push_back(std::move(cause));
    e.sys_errno = err;
    return e;
}

// The first 16 hex digits of the SHA-256 of `text`.
std::string sha256_prefix(std::string_view text) {
    // Each digest byte gives two hex digits, high nibble first (0xa3 gives "a3"), so the loop
    // stops after 8 bytes, once 16 digits are written.
    const pv::Sha256Digest digest = pv::sha256(text);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < digest.size() && out.size() < kShortNameHexDigits; ++i) {
        out += kHex[digest[i] >> 4];
        out += kHex[digest[i] & 0xf];
    }
    return out;
}

// The byte length of the first `chars` UTF-8 characters of `text` (a byte
// that continues a sequence never starts a character).
std::size_t prefix_bytes(std::string_view text, std::size_t chars) {
    // Counts bytes that start a character and stops on the start of character number `chars`
    // (counting from 0), which is the byte length of the first `chars`. For "éa" (C3 A9 61) and
    // chars 1 it stops at byte 2. A text with fewer characters gives its full size.
    std::size_t i = 0;
    for (std::size_t n = 0; i < text.size(); ++i) {
        bool starts = (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80;
        if (starts && n++ == chars) break;
    }
    return i;
}

// A socket address for `path`; false when the path does not fit.
bool make_address(const fs::path& path, sockaddr_un& addr) {
    const std::string& p = path.native();
    // An embedded NUL would cut the path short in sun_path. Since at most 107 bytes are copied
    // into the zeroed address, a terminating NUL is always left after them.
    if (p.empty() || p.size() > kMaxSocketPath || p.find('\0') != std::string::npos) return false;
    std::memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, p.data(), p.size());
    return true;
}

}  // namespace

fs::path socket_dir() {
    return socket_dir([](const char* name) -> const char* { return std::getenv(name); });
}

fs::path socket_dir(const pv::EnvLookup& env) {
    const char* runtime = env("XDG_RUNTIME_DIR");
    // A relative or unset XDG_RUNTIME_DIR is ignored; the /tmp fallback carries the effective uid
    // so users do not share one folder.
    if (runtime && runtime[0] == '/') return fs::path(runtime) / "pyrvane";
    return fs::path("/tmp") / ("pyrvane-" + std::to_string(::geteuid()));
}

pv::Status ensure_socket_dir(const fs::path& dir) {
    // EEXIST is accepted because the checks below, not mkdir, decide whether an existing folder
    // may be used.
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
        int err = errno;
        return unusable_dir(dir, std::strerror(err), err);
    }
    struct stat st {};
    // lstat does not follow a symbolic link, so a link in place of the folder fails the S_ISDIR
    // test as "it is not a folder".
    if (::lstat(dir.c_str(), &st) != 0) {
        int err = errno;
        return unusable_dir(dir, std::strerror(err), err);
    }
    if (!S_ISDIR(st.st_mode)) return unusable_dir(dir, "it is not a folder", ENOTDIR);
    if (st.st_uid != ::geteuid()) return unusable_dir(dir, "it belongs to another user", EACCES);
    // Any group or other bit fails: 0750 and 0701 are both refused, only 0700 or narrower passes.
    if ((st.st_mode & (S_IRWXG | S_IRWXO)) != 0)
        return unusable_dir(dir, "it has unsafe permissions", EACCES);
    return pv::ok();
}

std::string socket_file_name(const fs::path& dir, std::string_view name) {
    // dir, "/" and NAME must fit in 107 bytes. Otherwise the form is up to 40 characters, "-" and
    // 16 hex digits, which make_address still rejects when dir alone is too long.
    if (dir.native().size() + 1 + name.size() <= kMaxSocketPath) return std::string(name);
    std::string out(name.substr(0, prefix_bytes(name, kShortNameChars)));
    out += '-';
    out += sha256_prefix(name);
    return out;
}

fs::path socket_path(const fs::path& dir, std::string_view name) { return dir / socket_file_name(dir, name); }

// [SECTION] streams

pv::Result<LocalStream> LocalStream::connect(const fs::path& path, std::chrono::milliseconds room_wait) {
    sockaddr_un addr{};
    if (!make_address(path, addr)) return system_error(ENAMETOOLONG);
    // With no room_wait the socket is non-blocking, so a full queue fails at once instead of
    // waiting.
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | (room_wait.count() > 0 ? 0 : SOCK_NONBLOCK), 0);
    if (fd < 0) return system_error(errno);
    LocalStream stream(fd);
    // A full queue makes connect wait as long as the send time-out allows.
    auto set_timeout = [fd](std::chrono::milliseconds t) {
        // Splits milliseconds into a timeval: 2500 ms becomes 2 s and 500000 µs.
        timeval tv{static_cast<time_t>(t.count() / 1000),
                   static_cast<suseconds_t>((t.count() % 1000) * 1000)};
        ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    };
    // The send time-out set here is what bounds a blocking connect that waits for room in the
    // queue.
    if (room_wait.count() > 0) set_timeout(room_wait);
    while (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
        if (errno == EINTR) continue;
        // EINPROGRESS is reported as EAGAIN, so a queue that stayed full always shows the one
        // number the header names.
        return system_error(errno == EINPROGRESS ? EAGAIN : errno);
    }
    if (room_wait.count() > 0) {
        // A zero time-out means none, so the wait limit for connect does not carry over to writes.
        set_timeout(std::chrono::milliseconds(0));  // writes block as long as they must
    } else {
        // Clears O_NONBLOCK so reads and writes block, as they do on the path that waited.
        int flags = ::fcntl(fd, F_GETFL);
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    }
    return stream;
}

LocalStream::LocalStream(LocalStream&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

LocalStream& LocalStream::operator=(LocalStream&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

LocalStream::~LocalStream() {
    if (fd_ >= 0) ::close(fd_);
}

pv::Result<PeerCred> LocalStream::peer() const { return peer_credentials(fd_); }

pv::Status LocalStream::check_peer_user() const { return platform::check_peer_user(fd_); }

pv::Status LocalStream::write_all(std::string_view bytes) const {
    while (!bytes.empty()) {
        // MSG_NOSIGNAL turns a closed peer into EPIPE instead of SIGPIPE. A partial send drops the
        // sent prefix and sends the rest.
        ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return system_error(errno);
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return pv::ok();
}

pv::Result<std::size_t> LocalStream::read_some(char* buf, std::size_t len) const {
    for (;;) {
        ssize_t n = ::recv(fd_, buf, len, 0);
        if (n >= 0) return static_cast<std::size_t>(n);
        if (errno != EINTR) return system_error(errno);
    }
}

bool LocalStream::wait_readable(std::chrono::milliseconds limit) const {
    auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        // The time left is recomputed after each interrupted poll, so EINTR never lengthens the
        // total. It is rounded up so that under 1 ms still waits 1 ms, and a negative value
        // becomes a poll that does not wait.
        auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd p{fd_, POLLIN, 0};
        int n = ::poll(&p, 1, static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0)));
        if (n > 0) return true;
        if (n == 0) return false;
        if (errno != EINTR) return true;  // the read reports what is wrong
    }
}

void LocalStream::shutdown_both() const {
    // shutdown, unlike close, wakes another thread's blocked call while the descriptor number
    // stays ours and cannot be reused under it.
    if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
}

void LocalStream::shutdown_write() const {
    if (fd_ >= 0) ::shutdown(fd_, SHUT_WR);
}

// [SECTION] the listener

pv::Result<LocalListener> LocalListener::listen_first(std::string_view name) {
    return listen_first(socket_dir(), name);
}

pv::Result<LocalListener> LocalListener::listen_first(const fs::path& dir, std::string_view name) {
    auto lock = PV_TRY(claim(dir, name));
    return listen_claimed(dir, name, std::move(lock));
}

pv::Result<ExclusiveFileLock> LocalListener::claim(const fs::path& dir, std::string_view name) {
    PV_TRY(ensure_socket_dir(dir));
    fs::path path = socket_path(dir, name);
    sockaddr_un addr{};
    // The address is checked before the lock is taken, so a NAME that cannot be bound fails
    // without being claimed.
    if (!make_address(path, addr))
        return pv::Error::from_errno("binding \"" + path.string() + "\"", ENAMETOOLONG);
    fs::path lock_path = path;
    lock_path += ".lock";
    // try_acquire does not wait; its EWOULDBLOCK becomes EADDRINUSE, the one number for "another
    // server holds NAME".
    auto lock = ExclusiveFileLock::try_acquire(lock_path);
    if (!lock.ok()) {
        if (lock.error().sys_errno == EWOULDBLOCK) return system_error(EADDRINUSE);
        return std::move(lock).error();
    }
    return lock;
}

pv::Result<LocalListener> LocalListener::listen_claimed(const fs::path& dir, std::string_view name,
                                                        ExclusiveFileLock lock) {
    // The path is derived exactly as in claim, so dir and name must be those given to claim for
    // the lock to cover this socket file.
    fs::path path = socket_path(dir, name);
    sockaddr_un addr{};
    if (!make_address(path, addr))
        return pv::Error::from_errno("binding \"" + path.string() + "\"", ENAMETOOLONG);
    // We hold the lock, so a socket file here is a dead server's.
    if (::unlink(path.c_str()) != 0 && errno != ENOENT)
        return pv::Error::from_errno("removing \"" + path.string() + "\"", errno);
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return system_error(errno);
    // Building the listener before bind puts the descriptor and lock under its destructor, so each
    // later return closes them. After a successful bind it also removes the socket and lock files.
    LocalListener listener(fd, path, std::move(lock));
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
        int err = errno;
        listener.path_.clear();  // not ours to remove
        return pv::Error::from_errno("binding \"" + path.string() + "\"", err);
    }
    // The folder keeps others out already; the file is narrowed as well, in
    // case the folder is ever widened. (Not through umask: it is per process,
    // and other threads may be creating files.)
    if (::chmod(path.c_str(), 0600) != 0)
        return pv::Error::from_errno("making \"" + path.string() + "\" private", errno);
    if (::listen(fd, kListenBacklog) != 0)
        return pv::Error::from_errno("listening on \"" + path.string() + "\"");
    return listener;
}

// The moved-from listener keeps fd -1 and an empty path, so its destructor removes no file.
LocalListener::LocalListener(LocalListener&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      path_(std::exchange(other.path_, {})),
      lock_(std::move(other.lock_)) {}

LocalListener& LocalListener::operator=(LocalListener&& other) noexcept {
    if (this != &other) {
        // Releasing first removes this listener's files while its own lock is still held, before
        // lock_ is replaced by the other's.
        release();
        fd_ = std::exchange(other.fd_, -1);
        path_ = std::exchange(other.path_, {});
        lock_ = std::move(other.lock_);
    }
    return *this;
}

LocalListener::~LocalListener() { release(); }

void LocalListener::release() {
    // Both files go while we still hold the lock, so that neither can be a
    // successor's (a successor that opened the old lock file opens the path
    // again: see exclusive_file_lock.h).
    if (!path_.empty()) {
        ::unlink(path_.c_str());
        ::unlink((path_.string() + ".lock").c_str());
    }
    // Clearing both leaves nothing for a second release, as when the destructor runs after a
    // move-assignment.
    path_.clear();
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

void LocalListener::shutdown() const {
    if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
}

pv::Result<LocalStream> LocalListener::accept() const {
    for (;;) {
        // SOCK_CLOEXEC makes the accepted descriptor close-on-exec from its creation.
        int fd = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0) return LocalStream(fd);
        if (errno == EINTR || errno == ECONNABORTED) continue;
        return system_error(errno);
    }
}

}  // namespace platform
