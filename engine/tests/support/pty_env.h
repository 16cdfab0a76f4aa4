// Hosted sessions for tests: a private support folder and socket folder (set
// in this process's environment, so hosts started from here and the client
// calls use them), description files, real `pyrvane-engine pty-host`
// processes that are always ended with their programs, and raw socket
// requests.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "model/pty_records.h"
#include "support/temp_dir.h"

namespace testing_support {

class PtyEnv {
public:
    // Points LOCALAPPDATA and XDG_RUNTIME_DIR at a fresh folder; undone at the end.
    PtyEnv();
    ~PtyEnv();
    PtyEnv(const PtyEnv&) = delete;
    PtyEnv& operator=(const PtyEnv&) = delete;

    std::filesystem::path pty_dir() const;     // <support>/pty (created)
    std::filesystem::path socket_dir() const;  // the socket folder
    std::filesystem::path file(const std::string& name) const { return pty_dir() / name; }

    // Writes <name>.spec.json for `program` with `args`, started in "/".
    void write_spec(const std::string& name, const std::string& program,
                    const std::vector<std::string>& args = {},
                    const std::vector<model::EnvEntry>& env = {}) const;

private:
    TempDir dir_;
    std::optional<std::string> old_local_, old_runtime_;
};

// A `pyrvane-engine pty-host <name>` process started by a test (standard
// streams on /dev/null, standard error in a file). Its end kills the host's
// and the program's process groups and collects the host.
class HostProcess {
public:
    HostProcess(const PtyEnv& env, const std::string& name);
    ~HostProcess();
    HostProcess(const HostProcess&) = delete;
    HostProcess& operator=(const HostProcess&) = delete;

    // Waits (at most `limit`) for <name>.json; false when the host ended or
    // the time ran out first. Reads the session record.
    bool wait_ready(std::chrono::milliseconds limit = std::chrono::seconds(10));

    pid_t pid() const { return pid_; }
    const model::Session& session() const { return session_; }

    // Waits (at most `limit`) for the host to end; its exit status, or none.
    std::optional<int> wait_exit(std::chrono::milliseconds limit = std::chrono::seconds(10));

    std::string stderr_text() const;

private:
    const PtyEnv& env_;
    std::string name_;
    pid_t pid_ = -1;  // -1 once collected
    model::Session session_;
    std::filesystem::path err_file_;
};

// One raw connection to a session's socket, with a receive time-out so that a
// test never hangs on a host that does not answer.
class RawClient {
public:
    explicit RawClient(const std::string& session);
    ~RawClient();
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    bool connected() const { return fd_ >= 0; }
    bool send(const std::string& bytes) const;

    // Reads up to and with the first line feed (or to the end of the stream).
    std::string read_line();

    // Reads until `want` has come (true), or the stream ends or times out.
    bool read_until(const std::string& want, std::string* got = nullptr);

    // Reads until the end of the stream; false when it timed out first.
    bool read_to_end(std::string* got = nullptr);

    // Everything read so far past the last read_line.
    const std::string& buffered() const { return buf_; }
    int fd() const { return fd_; }

private:
    int fd_ = -1;
    std::string buf_;
};

// One request on its own connection: the whole answer (empty when the host
// closed without one).
std::string raw_request(const std::string& session, const std::string& line);

// A client of another user: a child process whose effective user is `uid`
// (its file-system user stays root, so the private folder is reachable)
// connects, writes `line`, and reports through its exit status whether the
// host closed without a byte (0) or answered (1); 2+ for a failed set-up.
int request_as_user(const std::string& session, const std::string& line, uid_t uid);

}  // namespace testing_support
