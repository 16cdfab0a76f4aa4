// The driver process this engine started: our child and the leader of a
// process group of its own, so that ending it ends whatever it started too.
// Every query is without waiting but wait() itself: with a pidfd, whether it
// has ended is one look at the pidfd.
//
// Threads: one DriverProcess belongs to one thread at a time (the driver slot
// keeps it under its mutex).
#pragma once

#include <sys/types.h>

#include <utility>

#include "common/result.h"
#include "platform/owned_fd.h"

namespace computer {

class DriverProcess {
public:
    // `pid` is our child and leads its own process group.
    explicit DriverProcess(pid_t pid) : pid_(pid) {}
    // The same with its pidfd (readable once it has ended).
    DriverProcess(pid_t pid, platform::OwnedFd pidfd) : pid_(pid), pidfd_(std::move(pidfd)) {}
    DriverProcess(DriverProcess&& other) noexcept;
    DriverProcess& operator=(DriverProcess&& other) noexcept;
    DriverProcess(const DriverProcess&) = delete;
    DriverProcess& operator=(const DriverProcess&) = delete;
    ~DriverProcess() = default;  // a running driver keeps running

    pid_t pid() const { return pid_; }

    // Whether it has ended, without waiting; an ended one is collected.
    // Failure: the system's error of waitpid.
    pv::Result<bool> exited();

    // SIGKILL to its process group (to the process alone when it leads none).
    // Failure: the system's error of kill.
    pv::Status terminate();

    // Waits for it to end and collects it. Failure: the system's error.
    pv::Status wait();

private:
    pid_t pid_ = -1;           // -1 once moved from
    platform::OwnedFd pidfd_;  // readable once it has ended; invalid when the system gave none
    bool collected_ = false;   // waitpid has collected it
};

}  // namespace computer
