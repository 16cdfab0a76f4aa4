#include "common/whole_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace pv {

namespace {

constexpr std::size_t kReadChunk = 16384;

std::string quoted(const std::filesystem::path& p) { return "\"" + p.string() + "\""; }

Error cannot_read(const std::filesystem::path& path, int err) {
    return Error::from_errno("cannot read " + quoted(path), err);
}

Error too_large(const std::filesystem::path& path, std::uint64_t limit) {
    Error e(quoted(path) + " is larger than " + std::to_string(limit) + " bytes");
    e.sys_errno = EFBIG;
    return e;
}

// Closes the descriptor whichever way the read ends.
struct Fd {
    int fd = -1;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

// Opens `path` for reading without blocking and checks it is a regular file;
// gives its size.
Result<std::uint64_t> open_regular(const std::filesystem::path& path, Fd& out, Links links = Links::follow) {
    const int no_follow = links == Links::refuse ? O_NOFOLLOW : 0;
    out.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | no_follow);
    if (out.fd < 0) return cannot_read(path, errno);
    struct stat st {};
    if (::fstat(out.fd, &st) != 0) return cannot_read(path, errno);
    // A folder fails as reading it would.
    if (S_ISDIR(st.st_mode)) return cannot_read(path, EISDIR);
    if (!S_ISREG(st.st_mode) || st.st_size < 0) return Error(quoted(path) + " is not a regular file");
    return static_cast<std::uint64_t>(st.st_size);
}

// One read() of at most `want` bytes at the end of `out`; the count, 0 at the
// end of the file, -1 with errno on an error.
ssize_t read_some(int fd, std::string& out, std::size_t want) {
    const std::size_t old = out.size();
    out.resize(old + want);
    ssize_t n = 0;
    do {
        n = ::read(fd, out.data() + old, want);
    } while (n < 0 && errno == EINTR);
    const int err = errno;
    out.resize(old + (n > 0 ? static_cast<std::size_t>(n) : 0));
    errno = err;
    return n;
}

}  // namespace

Result<std::string> read_whole_file(const std::filesystem::path& path) {
    return read_whole_file(path, kWholeFileLimit);
}

Result<std::string> read_whole_file(const std::filesystem::path& path, std::uint64_t limit) {
    Fd fd;
    const std::uint64_t size = PV_TRY(open_regular(path, fd));
    if (size > limit) return too_large(path, limit);
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(size));
    // Read to the end, not to the measured size (the file may have grown),
    // but never more than one byte past the limit.
    for (;;) {
        const std::uint64_t room = limit + 1 - bytes.size();
        const std::size_t want = room < kReadChunk ? static_cast<std::size_t>(room) : kReadChunk;
        const ssize_t n = read_some(fd.fd, bytes, want);
        if (n < 0) return cannot_read(path, errno);
        if (n == 0) break;
        if (bytes.size() > limit) return too_large(path, limit);
    }
    return bytes;
}

Result<std::string> read_file_start(const std::filesystem::path& path, std::uint64_t limit) {
    Fd fd;
    PV_TRY(open_regular(path, fd));
    std::string bytes;
    while (bytes.size() < limit) {
        const std::uint64_t room = limit - bytes.size();
        const std::size_t want = room < kReadChunk ? static_cast<std::size_t>(room) : kReadChunk;
        const ssize_t n = read_some(fd.fd, bytes, want);
        if (n < 0) return cannot_read(path, errno);
        if (n == 0) break;
    }
    return bytes;
}

Result<FileTail> read_file_tail(const std::filesystem::path& path, std::uint64_t tail, Links links) {
    Fd fd;
    FileTail out;
    out.size = PV_TRY(open_regular(path, fd, links));
    const std::uint64_t start = out.size > tail ? out.size - tail : 0;
    if (start > 0 && ::lseek(fd.fd, static_cast<off_t>(start), SEEK_SET) < 0) return cannot_read(path, errno);
    while (out.bytes.size() < tail) {
        const std::uint64_t room = tail - out.bytes.size();
        const std::size_t want = room < kReadChunk ? static_cast<std::size_t>(room) : kReadChunk;
        const ssize_t n = read_some(fd.fd, out.bytes, want);
        if (n < 0) return cannot_read(path, errno);
        if (n == 0) break;  // the file shrank since it was measured
    }
    return out;
}

}  // namespace pv
