#include "common/whole_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace pv {

Result<std::string> read_whole_file(const std::filesystem::path& path) {
    auto fail = [&](int err) { return Error::from_errno("cannot read \"" + path.string() + "\"", err); };
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return fail(errno);
    std::string bytes;
    char buf[16384];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n > 0) {
            bytes.append(buf, static_cast<std::size_t>(n));
        } else if (n == 0) {
            break;
        } else if (errno != EINTR) {
            int err = errno;
            ::close(fd);
            return fail(err);
        }
    }
    ::close(fd);
    return bytes;
}

}  // namespace pv
