// Stand-ins for a session's host: one that answers each connection with the
// reply a test scripts, and one that listens as another user.
#pragma once

#include <sys/types.h>

#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/local_socket.h"

namespace testing_support {

// Serves session `session` in the socket folder of this process's
// environment: answers each connection with the next of its scripted replies
// (sent as they stand, then the connection closes) and records the request
// lines it read. After the last reply it stops serving.
class FakeHost {
public:
    FakeHost(const std::string& session, std::vector<std::string> replies);
    ~FakeHost();
    FakeHost(const FakeHost&) = delete;
    FakeHost& operator=(const FakeHost&) = delete;

    std::vector<std::string> lines();

private:
    std::vector<std::string> replies_;
    std::optional<platform::LocalListener> listener_;
    std::mutex mu_;
    std::vector<std::string> lines_;  // guarded by mu_
    std::thread thread_;
};

// A host of another user: a child process binds the session's socket as root
// and listens as `uid`, then reads one connection to its end. The socket
// folder must exist.
class ForeignHost {
public:
    ForeignHost(const std::string& session, uid_t uid);
    ~ForeignHost();
    ForeignHost(const ForeignHost&) = delete;
    ForeignHost& operator=(const ForeignHost&) = delete;

    bool listening() const { return listening_; }

    // Waits for the child: 0 when it saw its one client close without a byte.
    int finish();

private:
    pid_t pid_ = -1;
    bool listening_ = false;
};

}  // namespace testing_support
