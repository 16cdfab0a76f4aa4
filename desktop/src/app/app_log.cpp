/*
 * Writes timestamped diagnostic lines into a log folder and reports how long the process has run.
 * format_log_time turns a time point into UTC text, and append_log_to puts that text before the
 * message. append_log_to then makes sure the folder exists, moves an oversized app.log aside and
 * appends the line with a single write. append_log fills in the local data folder and the current
 * clock. Errors from folder creation, rename, open and write are all ignored.
 */
#include "app/app_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>

#include "app/made_once.h"
#include "common/folders.h"
#include "common/log_file.h"
#include "os/folders.h"

namespace app {

std::string format_log_time(std::chrono::system_clock::time_point at) {
    using namespace std::chrono;
    const auto since = at.time_since_epoch();
    auto secs = duration_cast<seconds>(since);
    auto nanos = duration_cast<nanoseconds>(since - secs).count();
    // duration_cast truncates toward zero, so a time before the epoch leaves a negative remainder.
    // For example, -0.25 s gives 0 s and -250000000 ns, which this turns into -1 s and 750000000
    // ns, printed as 23:59:59.75.
    if (nanos < 0) {
        secs -= seconds(1);
        nanos += 1'000'000'000;
    }
    const std::time_t t = static_cast<std::time_t>(secs.count());
    std::tm tm{};
    if (gmtime_r(&t, &tm) == nullptr) return {};
    char text[64];
    std::size_t n = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &tm);
    if (n == 0) return {};
    std::string out(text, n);
    if (nanos != 0) {
        char fraction[16];
        std::snprintf(fraction, sizeof fraction, ".%09lld", static_cast<long long>(nanos));
        std::string f = fraction;
        while (f.back() == '0') f.pop_back();
        out += f;
    }
    out += 'Z';
    return out;
}

void append_log_to(const std::filesystem::path& logs, std::chrono::system_clock::time_point at,
                   std::string_view message) {
    std::string line = format_log_time(at);
    line += ' ';
    line.append(message);
    line += '\n';

    (void)pv::make_dirs(logs);
    const std::filesystem::path current = logs / "app.log";
    struct stat st {};
    // The file is moved only when it is larger than kLogLimit, and rename replaces any earlier
    // app-previous.log. lstat does not follow a symbolic link.
    if (::lstat(current.c_str(), &st) == 0 && static_cast<std::uintmax_t>(st.st_size) > kLogLimit)
        (void)::rename(current.c_str(), (logs / "app-previous.log").c_str());

    auto opened = pv::open_log_file(current, pv::LogOpen::append);
    if (!opened.ok()) return;
    const int fd = *opened;
    ssize_t written = 0;
    // The write is retried only when a signal interrupts it; a short or failed write is not
    // retried.
    do {
        written = ::write(fd, line.data(), line.size());  // one write: lines never interleave
    } while (written < 0 && errno == EINTR);
    ::close(fd);
}

void append_log(std::string_view message) {
    append_log_to(os::local_data_dir() / "logs", std::chrono::system_clock::now(), message);
}

double uptime_seconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_instant()).count();
}

}  // namespace app
