#include "readers/read_text_tail.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "common/utf8.h"

namespace readers {

namespace {

// Closes the descriptor when the read is over, whichever way it ends.
class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

// Reads up to `want` bytes at `offset` into `out`; fewer only at the end of
// the file. One buffer serves the read and, when the bytes are well-formed,
// the result too.
bool read_at(int fd, std::string& out, std::uint64_t offset, std::uint64_t want) {
    out.resize(static_cast<std::size_t>(want));
    std::size_t got = 0;
    while (got < out.size()) {
        const ssize_t n = ::pread(fd, out.data() + got, out.size() - got, static_cast<off_t>(offset + got));
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) break;  // the file shrank since it was measured
        got += static_cast<std::size_t>(n);
    }
    out.resize(got);
    return true;
}

}  // namespace

std::optional<std::string> read_text_tail(const std::filesystem::path& path, bool tail, std::uint64_t limit) {
    // O_NONBLOCK keeps a named pipe from stalling the open; such files are
    // refused right after.
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (fd.get() < 0) return std::nullopt;
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0) return std::nullopt;
    const auto size = static_cast<std::uint64_t>(st.st_size);

    std::string bytes;
    if (!tail || size <= limit) {
        if (!read_at(fd.get(), bytes, 0, size < limit ? size : limit)) return std::nullopt;
        return pv::utf8_lossy(std::move(bytes));
    }
    if (!read_at(fd.get(), bytes, size - limit, limit)) return std::nullopt;
    const std::size_t lf = bytes.find('\n');
    if (lf != std::string::npos) bytes.erase(0, lf + 1);
    return pv::utf8_lossy(std::move(bytes));
}

}  // namespace readers
