#include "platform/exclusive_file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace platform {

namespace {

// Opens (creating it 0600, never through a link) and locks the file; `failed`
// tells which of the two steps failed.
pv::Result<int> lock_file(const std::filesystem::path& path, int how, ExclusiveFileLock::Step& failed) {
    auto fail = [&](int err) { return pv::Error::from_errno("cannot lock \"" + path.string() + "\"", err); };
    for (;;) {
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
        // A holder may remove the file before it lets go: a lock taken on a
        // file no longer at the path excludes nobody, so the file now at the
        // path is opened and locked instead.
        struct stat held {
        }, named{};
        if (::fstat(fd, &held) == 0 && ::lstat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
            held.st_ino == named.st_ino)
            return fd;
        ::close(fd);
    }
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
