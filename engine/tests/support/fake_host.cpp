/*
 * Provides two fake hosts for a session's local socket. FakeHost listens on the session's pipe
 * name and, on its own thread, serves one connection per scripted reply: it reads one request
 * line, records it under the mutex, writes the reply, and drops the listener after the last reply.
 * ForeignHost forks a child that binds the socket path, drops to another uid, listens, and reports
 * readiness through a pipe before draining a single connection. The parent waits for that ready
 * byte.
 */
#include "support/fake_host.h"

#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>

#include "pty/line_reader.h"
#include "pty/pipe_name.h"

namespace testing_support {

FakeHost::FakeHost(const std::string& session, std::vector<std::string> replies)
    : replies_(std::move(replies)) {
    auto l = platform::LocalListener::listen_first(pty::pipe_name(session));
    // A failure to listen throws with the error's full text.
    if (!l.ok()) throw std::runtime_error(l.error().full_text());
    listener_.emplace(std::move(l).value());
    thread_ = std::thread([this] {
        for (const auto& reply : replies_) {
            auto client = listener_->accept();
            if (!client.ok()) return;
            pty::LineReader reader(*client);
            auto line = reader.read_line();
            {
                std::lock_guard lock(mu_);
                // A failed read is still recorded, so lines() holds one entry per accepted
                // connection.
                lines_.push_back(line.ok() ? *line : "<read error>");
            }
            (void)client->write_all(reply);
        }
        listener_.reset();  // the host is gone after its script
    });
}

// join() returns only after the thread has served every reply or an accept has failed.
FakeHost::~FakeHost() { thread_.join(); }

std::vector<std::string> FakeHost::lines() {
    std::lock_guard lock(mu_);
    return lines_;
}

ForeignHost::ForeignHost(const std::string& session, uid_t uid) {
    int ready[2];
    // If the pipe cannot be made, pid_ stays -1 and listening() is false.
    if (pipe(ready) != 0) return;
    const std::string path = pty::pipe_path(session).string();
    pid_ = fork();
    if (pid_ == 0) {
        close(ready[0]);
        int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        std::strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
        if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) _exit(2);
        // setgid must come before setuid, because once the uid is dropped, changing the gid is
        // refused. Exit codes 2, 3 and 4 tell apart which step failed, and finish() reports them.
        if (setgid(uid) != 0 || setuid(uid) != 0 || listen(fd, 4) != 0) _exit(3);
        if (write(ready[1], "r", 1) != 1) _exit(4);
        int c = accept(fd, nullptr, nullptr);
        char b[64];
        while (c >= 0 && read(c, b, sizeof b) > 0) {
        }
        _exit(0);
    }
    close(ready[1]);
    char r;
    // The result is true only if the child wrote its ready byte; a child that exited early makes
    // read return 0, which gives false.
    listening_ = pid_ > 0 && read(ready[0], &r, 1) == 1;
    close(ready[0]);
}

ForeignHost::~ForeignHost() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
}

int ForeignHost::finish() {
    if (pid_ <= 0) return -1;
    int status = 0;
    waitpid(pid_, &status, 0);
    // Clearing pid_ keeps the destructor from killing and waiting again.
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace testing_support
