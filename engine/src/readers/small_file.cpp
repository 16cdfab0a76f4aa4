#include "readers/small_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "common/json/reader.h"

namespace readers {

namespace {

constexpr std::size_t kBufferBytes = 8 * 1024;

// Opens a regular file for reading, or gives -1. O_NONBLOCK keeps a named
// pipe from stalling the open; such files are refused right after.
int open_regular(const std::filesystem::path& path, std::uint64_t* size) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return -1;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0) {
        ::close(fd);
        return -1;
    }
    if (size != nullptr) *size = static_cast<std::uint64_t>(st.st_size);
    return fd;
}

// One read() into `out`; -1 on error, 0 at the end.
ssize_t read_some(int fd, char* out, std::size_t want) {
    for (;;) {
        const ssize_t n = ::read(fd, out, want);
        if (n < 0 && errno == EINTR) continue;
        return n;
    }
}

}  // namespace

std::optional<std::string> read_small_text(const std::filesystem::path& path, std::uint64_t limit) {
    std::uint64_t size = 0;
    const int fd = open_regular(path, &size);
    if (fd < 0) return std::nullopt;
    // Read to the end, not to the size fstat gave: the file may have grown.
    std::string bytes;
    bool ok = size <= limit;
    while (ok) {
        const std::size_t old = bytes.size();
        bytes.resize(old + kBufferBytes);
        const ssize_t n = read_some(fd, bytes.data() + old, kBufferBytes);
        bytes.resize(old + (n > 0 ? static_cast<std::size_t>(n) : 0));
        if (n < 0 || bytes.size() > limit) ok = false;
        if (n <= 0) break;
    }
    ::close(fd);
    if (!ok || !pv::json::valid_utf8(bytes)) return std::nullopt;
    return bytes;
}

LineReader::LineReader(const std::filesystem::path& path, std::uint64_t budget)
    : fd_(open_regular(path, nullptr)), budget_(budget) {}

LineReader::~LineReader() {
    if (fd_ >= 0) ::close(fd_);
}

bool LineReader::fill() {
    if (done_ || fd_ < 0) return false;
    if (budget_ == 0) {
        done_ = true;  // cut by the budget
        return false;
    }
    if (pos_ > 0) {
        buf_.erase(0, pos_);
        pos_ = 0;
    }
    const std::size_t want = budget_ < kBufferBytes ? static_cast<std::size_t>(budget_) : kBufferBytes;
    const std::size_t old = buf_.size();
    buf_.resize(old + want);
    const ssize_t n = read_some(fd_, buf_.data() + old, want);
    buf_.resize(old + (n > 0 ? static_cast<std::size_t>(n) : 0));
    if (n <= 0) {
        done_ = true;
        at_eof_ = n == 0;
        return false;
    }
    budget_ -= static_cast<std::uint64_t>(n);
    return true;
}

std::optional<std::string> LineReader::next() {
    if (fd_ < 0) return std::nullopt;
    std::size_t searched = 0;  // bytes after pos_ known to hold no line feed
    for (;;) {
        const std::size_t lf = buf_.find('\n', pos_ + searched);
        if (lf != std::string::npos) {
            std::size_t end = lf;
            if (end > pos_ && buf_[end - 1] == '\r') --end;
            std::string line = buf_.substr(pos_, end - pos_);
            pos_ = lf + 1;
            return line;
        }
        searched = buf_.size() - pos_;
        if (fill()) continue;
        // At the end of the file the rest is the last line; a line cut by
        // the budget or by a read error is no line.
        std::optional<std::string> last;
        if (at_eof_ && pos_ < buf_.size()) last = buf_.substr(pos_);
        buf_.clear();
        pos_ = 0;
        at_eof_ = false;
        return last;
    }
}

}  // namespace readers
