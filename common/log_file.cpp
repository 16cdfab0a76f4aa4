/*
 * Opens a log descriptor without following a link or waiting on a FIFO. It then requires a regular
 * file, forces mode 0600 and truncates when asked. Finally it restores blocking mode before
 * handing the descriptor back, closing it on any failure after the open.
 */
#include "common/log_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace pv {

namespace {

constexpr mode_t kLogMode = 0600;

}  // namespace

Result<int> open_log_file(const std::filesystem::path& path, LogOpen how) {
    const std::string what = "cannot open \"" + path.string() + "\"";
    // With O_NONBLOCK, opening a FIFO that has no reader fails at once instead of waiting.
    int flags = O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    if (how == LogOpen::append) flags |= O_APPEND;
    int fd = -1;
    for (int attempt = 0; fd < 0; ++attempt) {
        fd = ::open(path.c_str(), flags, kLogMode);
        if (fd >= 0 || errno == EINTR) continue;
        // A link at the log's name is taken away (never what it points to)
        // and the log starts afresh in its place.
        if (errno == ELOOP && attempt == 0 && ::unlink(path.c_str()) == 0) continue;
        return Error::from_errno(what, errno);
    }

    auto fail = [&](Error e) {
        ::close(fd);
        return e;
    };
    struct stat st {};
    if (::fstat(fd, &st) != 0) return fail(Error::from_errno(what, errno));
    if (!S_ISREG(st.st_mode)) return fail(Error("\"" + path.string() + "\" is not a regular file"));
    // Only the permission bits are compared, so an existing 0644 log is narrowed to 0600.
    if ((st.st_mode & 07777) != kLogMode && ::fchmod(fd, kLogMode) != 0)
        return fail(Error::from_errno(what, errno));
    if (how == LogOpen::truncate && ::ftruncate(fd, 0) != 0) return fail(Error::from_errno(what, errno));
    const int fl = ::fcntl(fd, F_GETFL);
    // Blocking mode is restored so that later writes wait rather than fail with EAGAIN.
    if (fl < 0 || ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK) != 0) return fail(Error::from_errno(what, errno));
    return fd;
}

}  // namespace pv
