/*
 * Sets up isolated hosted-session test fixtures. PtyEnv points LOCALAPPDATA and XDG_RUNTIME_DIR at
 * a temporary folder and writes spec files there. HostProcess forks the engine's pty-host and
 * polls for its session record. RawClient and request_as_user talk to the session socket directly.
 * A PtyEnv must outlive every HostProcess made from it, because the host holds a reference to it
 * and reads pty_dir on each wait_ready. Environment changes are process-wide, so hosts forked and
 * socket paths resolved during its lifetime all see the temporary folders.
 */
#include "support/pty_env.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/fsuid.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <thread>

#include "common/whole_file.h"
#include "pty/pipe_name.h"
#include "pty/session_files.h"

namespace testing_support {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Every raw socket gets this receive timeout, so a silent host makes recv fail instead of blocking
// the test; it applies to each recv, not to a whole read.
constexpr auto kReceiveTimeout = 10s;

// nullopt marks a variable that was unset, which restore then unsets rather than setting to an
// empty value.
std::optional<std::string> get(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::optional<std::string>(v) : std::nullopt;
}

void restore(const char* name, const std::optional<std::string>& value) {
    if (value)
        setenv(name, value->c_str(), 1);
    else
        unsetenv(name);
}

int connect_raw(const fs::path& path) {
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // At most sun_path size minus one bytes are copied, so the zeroed last byte stays as the
    // terminator.
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        close(fd);
        return -1;
    }
    timeval tv{static_cast<time_t>(kReceiveTimeout.count()), 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    return fd;
}

}  // namespace

// ---------------------------------------------------------------------------
// PtyEnv

PtyEnv::PtyEnv() : old_local_(get("LOCALAPPDATA")), old_runtime_(get("XDG_RUNTIME_DIR")) {
    // local holds the support folder and run holds the socket folder, both inside the temporary
    // folder that dir_ removes.
    fs::create_directories(dir_.path() / "local");
    fs::create_directories(dir_.path() / "run");
    // The runtime folder is restricted to its owner, the mode XDG runtime directories are expected
    // to have.
    chmod((dir_.path() / "run").c_str(), 0700);
    setenv("LOCALAPPDATA", (dir_.path() / "local").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (dir_.path() / "run").c_str(), 1);
    // The pty folder is created after LOCALAPPDATA is set, so it exists before any spec is
    // written.
    fs::create_directories(pty_dir());
}

// The old values are restored, or unset, here; dir_ is destroyed after this body and removes the
// folders.
PtyEnv::~PtyEnv() {
    restore("LOCALAPPDATA", old_local_);
    restore("XDG_RUNTIME_DIR", old_runtime_);
}

fs::path PtyEnv::pty_dir() const { return dir_.path() / "local" / "Vesmark Pyrvane" / "pty"; }

fs::path PtyEnv::socket_dir() const { return dir_.path() / "run" / "pyrvane"; }

void PtyEnv::write_spec(const std::string& name, const std::string& program,
                        const std::vector<std::string>& args, const std::vector<model::EnvEntry>& env) const {
    model::Spec spec{"/", program, args, env};
    auto st = pty::write_spec_file(pty_dir(), name, spec);
    // A failed write becomes an exception carrying the error's full text, which fails the test at
    // the call.
    if (!st.ok()) throw std::runtime_error(st.error().full_text());
}

// ---------------------------------------------------------------------------
// HostProcess

HostProcess::HostProcess(const PtyEnv& env, const std::string& name)
    : env_(env), name_(name), err_file_(env.pty_dir().parent_path() / ("host-" + name + ".stderr")) {
    // The path is copied before fork so the child can hand execv a mutable buffer without
    // allocating.
    std::string engine = PV_ENGINE_BIN;
    pid_ = fork();
    if (pid_ == 0) {
        // In the child, stdin and stdout go to /dev/null and stderr goes to the per-name file,
        // truncated on each start; stderr_text reads that file back.
        int null_fd = open("/dev/null", O_RDWR);
        int err_fd = open(err_file_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(null_fd, 0);
        dup2(null_fd, 1);
        dup2(err_fd, 2);
        char* argv[] = {engine.data(), const_cast<char*>("pty-host"), name_.data(), nullptr};
        execv(argv[0], argv);
        // This line is reached only when execv fails; _exit(127) skips the atexit handlers the
        // child inherited through fork.
        _exit(127);
    }
}

HostProcess::~HostProcess() {
    if (pid_ <= 0) return;
    // The host leads its own session; the program leads another.
    kill(-pid_, SIGKILL);
    // The host is also signalled by its pid, which reaches it even when no process group with that
    // id exists.
    kill(pid_, SIGKILL);
    // The program's group is known only after wait_ready has read a session record with a positive
    // child_pid.
    if (session_.child_pid > 0) kill(-static_cast<pid_t>(session_.child_pid), SIGKILL);
    // Waits until the killed host is reaped, so no zombie outlives the object.
    waitpid(pid_, nullptr, 0);
}

bool HostProcess::wait_ready(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // Ready means <name>.json exists and parses as a Session; a partly written file fails to parse
    // and is retried 10 ms later.
    const fs::path file = env_.pty_dir() / (name_ + ".json");
    while (std::chrono::steady_clock::now() < deadline) {
        auto bytes = pv::read_whole_file(file);
        if (bytes.ok()) {
            auto s = model::Session::from_json_text(*bytes);
            if (s.ok()) {
                session_ = *s;
                return true;
            }
        }
        // WNOWAIT detects that the host ended without reaping it, so pid_ stays valid for
        // wait_exit and the destructor.
        if (waitpid(pid_, nullptr, WNOHANG | WNOWAIT) == pid_) return false;
        std::this_thread::sleep_for(10ms);
    }
    return false;
}

std::optional<int> HostProcess::wait_exit(std::chrono::milliseconds limit) {
    if (pid_ <= 0) return std::nullopt;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        // After reaping, pid_ becomes -1 so the destructor neither signals nor waits on a pid that
        // may have been reused.
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            // The program's group is killed here because the destructor returns early once pid_ is
            // -1.
            if (session_.child_pid > 0) kill(-static_cast<pid_t>(session_.child_pid), SIGKILL);
            // A host ended by a signal gives -1, which is distinct from every exit code from 0 to
            // 255.
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        std::this_thread::sleep_for(10ms);
    }
    return std::nullopt;
}

std::string HostProcess::stderr_text() const {
    auto bytes = pv::read_whole_file(err_file_);
    // A missing or unreadable file reads as empty text.
    return bytes.ok() ? *bytes : std::string();
}

// ---------------------------------------------------------------------------
// RawClient

RawClient::RawClient(const std::string& session) : fd_(connect_raw(pty::pipe_path(session))) {}

RawClient::~RawClient() {
    if (fd_ >= 0) close(fd_);
}

bool RawClient::send(const std::string& bytes) const {
    // Returns true only when the whole string went out in one send; MSG_NOSIGNAL turns a closed
    // peer into a false return instead of SIGPIPE.
    return fd_ >= 0 &&
           ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
}

std::string RawClient::read_line() {
    std::string got;
    // got is not used. read_until fills buf_ until a line feed arrives or the stream ends or times
    // out.
    read_until("\n", &got);
    std::size_t nl = buf_.find('\n');
    // Without a line feed, the whole buffer is taken and emptied. With one, for example buf_
    // "ok\nmore", the line is "ok\n" and buf_ keeps "more".
    std::string line = nl == std::string::npos ? std::exchange(buf_, {}) : buf_.substr(0, nl + 1);
    if (nl != std::string::npos) buf_.erase(0, nl + 1);
    return line;
}

bool RawClient::read_until(const std::string& want, std::string* got) {
    char chunk[65536];
    // buf_ is checked before each read, so text left by an earlier read counts; on success buf_ is
    // kept, not consumed.
    while (buf_.find(want) == std::string::npos) {
        ssize_t n = fd_ >= 0 ? recv(fd_, chunk, sizeof chunk, 0) : -1;
        if (n <= 0) {
            if (got) *got = buf_;
            return false;
        }
        buf_.append(chunk, static_cast<std::size_t>(n));
    }
    if (got) *got = buf_;
    return true;
}

bool RawClient::read_to_end(std::string* got) {
    char chunk[65536];
    for (;;) {
        ssize_t n = fd_ >= 0 ? recv(fd_, chunk, sizeof chunk, 0) : -1;
        // A reset from the peer counts as a normal end, the same as an orderly close.
        if (n == 0 || (n < 0 && errno == ECONNRESET)) break;
        if (n < 0) {
            if (got) *got = buf_;
            return false;  // timed out
        }
        buf_.append(chunk, static_cast<std::size_t>(n));
    }
    if (got) *got = buf_;
    return true;
}

std::string raw_request(const std::string& session, const std::string& line) {
    RawClient c(session);
    // The angle-bracket placeholders make a failed connection or a timeout show up in an
    // assertion, rather than looking like the empty answer of a host that closed without a reply.
    if (!c.send(line)) return "<not connected>";
    std::string got;
    if (!c.read_to_end(&got)) return "<timed out>";
    return got;
}

int request_as_user(const std::string& session, const std::string& line, uid_t uid) {
    const fs::path path = pty::pipe_path(session);
    pid_t pid = fork();
    if (pid == 0) {
        // Real and effective ids drop to uid while the saved ids stay 0; if either call fails, the
        // child exits with 3.
        if (setresgid(uid, uid, 0) != 0 || setresuid(uid, uid, 0) != 0) _exit(3);
        // The file-system uid goes back to 0, so path lookup into the private socket folder still
        // succeeds.
        setfsuid(0);
        int fd = connect_raw(path);
        if (fd < 0) _exit(4);
        // The host may close before the line is even written (EPIPE): that,
        // too, is a close without a reply.
        ::send(fd, line.data(), line.size(), MSG_NOSIGNAL);
        char c;
        // One byte is enough to tell an answer (exit 1) from a close (recv 0 or a reset, exit 0);
        // other errors, including the 10 s timeout, exit with 6.
        ssize_t n = recv(fd, &c, 1, 0);
        if (n < 0 && errno != ECONNRESET && errno != EPIPE) _exit(6);
        _exit(n > 0 ? 1 : 0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // Any end other than a normal exit gives -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace testing_support
