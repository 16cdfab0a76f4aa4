// An exclusive lock on a file (flock), shared by every process of the user
// that locks the same path. Locks of different opens exclude each other even
// within one process, but a process-wide mutex beside it is cheaper for
// threads of the same process. A holder may remove the file before it lets
// go: a lock is only taken as held once the path still names the locked file,
// so a waiter that locked the removed file opens the path again.
#pragma once

#include <filesystem>

#include "common/result.h"

namespace platform {

class ExclusiveFileLock {
public:
    // Opens (creating it 0600 when missing, never through a symbolic link) and
    // locks `path`, waiting for another holder to let go.
    // Failure: "cannot lock \"<path>\"" with the system error as its cause.
    static pv::Result<ExclusiveFileLock> acquire(const std::filesystem::path& path);

    // The step of acquire that failed.
    enum class Step { open, lock };

    // As acquire; on failure `failed` says whether the file could not be
    // opened or could be opened but not locked (the file is closed again).
    static pv::Result<ExclusiveFileLock> acquire(const std::filesystem::path& path, Step& failed);

    // The same without waiting: when another open holds the lock, fails at once
    // with the same message and sys_errno EWOULDBLOCK.
    static pv::Result<ExclusiveFileLock> try_acquire(const std::filesystem::path& path);
    // As try_acquire, telling which step failed as acquire(path, failed) does.
    static pv::Result<ExclusiveFileLock> try_acquire(const std::filesystem::path& path, Step& failed);

    ExclusiveFileLock(ExclusiveFileLock&& other) noexcept;
    ExclusiveFileLock& operator=(ExclusiveFileLock&& other) noexcept;
    ExclusiveFileLock(const ExclusiveFileLock&) = delete;
    ExclusiveFileLock& operator=(const ExclusiveFileLock&) = delete;
    ~ExclusiveFileLock();  // lets go of the lock

private:
    explicit ExclusiveFileLock(int fd) : fd_(fd) {}
    int fd_ = -1;  // the locked open file; -1 once moved from
};

}  // namespace platform
