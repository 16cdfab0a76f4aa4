#include "platform/exclusive_file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace platform {

namespace {

// Opens (creating it 0600, never through a link) and locks the file; `failed`
// tells which of the two steps failed.
pv::Result<int> lock_file(const std::filesystem::path& path, int how, ExclusiveFileLock::Step& failed) {
    auto fail = [&](int err) { return pv::Error::from_errno("cannot lock \"" + path.string() + "\"", err); };
    failed = ExclusiveFileLock::Step::open;
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return fail(errno);
    while (::flock(fd, how) != 0) {
        if (errno == EINTR) continue;
        int err = errno;
        ::close(fd);
        failed = ExclusiveFileLock::Step::lock;
        return fail(err);
    }
    return fd;
}

}  // namespace

pv::Result<ExclusiveFileLock> ExclusiveFileLock::acquire(const std::filesystem::path& path) {
    Step failed = Step::open;
    return acquire(path, failed);
}

pv::Result<ExclusiveFileLock> ExclusiveFileLock::acquire(const std::filesystem::path& path, Step& failed) {
    return ExclusiveFileLock(PV_TRY(lock_file(path, LOCK_EX, failed)));
}

pv::Result<ExclusiveFileLock> ExclusiveFileLock::try_acquire(const std::filesystem::path& path) {
    Step failed = Step::open;
    return try_acquire(path, failed);
}

pv::Result<ExclusiveFileLock> ExclusiveFileLock::try_acquire(const std::filesystem::path& path,
                                                             Step& failed) {
    return ExclusiveFileLock(PV_TRY(lock_file(path, LOCK_EX | LOCK_NB, failed)));
}

ExclusiveFileLock::ExclusiveFileLock(ExclusiveFileLock&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)) {}

ExclusiveFileLock& ExclusiveFileLock::operator=(ExclusiveFileLock&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

ExclusiveFileLock::~ExclusiveFileLock() {
    if (fd_ >= 0) ::close(fd_);  // closing the last descriptor releases the lock
}

}  // namespace platform
