/*
 * Runs the engine's report subcommand, feeding the diagnostics to its stdin and reading its stdout
 * until the output ends, then parses the last line as JSON. A writer thread owns the stdin pipe
 * and closes it once everything is written, while this thread polls stdout against one deadline.
 * Afterwards the child is either waited for or killed, and the writer is joined. Errors are then
 * chosen in order: timeout, read failure, write failure, then the outcome's parse.
 */
#include "os/problem_report.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "common/json/reader.h"
#include "os/engine/engine.h"
#include "os/engine/piped_child.h"
#include "platform/helper_runner.h"

namespace os {
namespace {

// UTF-8 with every invalid sequence replaced by U+FFFD.
std::string lossy_utf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        auto c = static_cast<unsigned char>(bytes[i]);
        // The lead byte gives the length: 0xxxxxxx 1, 110xxxxx 2, 1110xxxx 3, 11110xxx 4;
        // continuation bytes and 0xF8 and above give 0.
        std::size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
        if (len != 0 && i + len <= bytes.size() && pv::json::valid_utf8(bytes.substr(i, len))) {
            out.append(bytes.substr(i, len));
            i += len;
        } else {
            out += "\xEF\xBF\xBD";
            // Only one byte is skipped on failure, so bytes E2 28 A1 give U+FFFD, "(", U+FFFD.
            ++i;
        }
    }
    return out;
}

}  // namespace

pv::Result<pv::json::Value> report_outcome(std::string_view output) {
    std::string text = lossy_utf8(output);
    std::string_view view(text);
    // One trailing newline is dropped, so "x\n{...}\n" picks the JSON line rather than an empty
    // one.
    if (!view.empty() && view.back() == '\n') view.remove_suffix(1);
    auto nl = view.rfind('\n');
    std::string_view last = nl == std::string_view::npos ? view : view.substr(nl + 1);
    // Tolerates CRLF line ends.
    if (!last.empty() && last.back() == '\r') last.remove_suffix(1);
    auto parsed = pv::json::parse(last);
    // Any parse failure, including empty output, becomes kReportUnclear; the parser's own message
    // is dropped.
    if (!parsed.ok()) return pv::Error(std::string(kReportUnclear));
    return std::move(parsed).value();
}

pv::Result<pv::json::Value> send_problem_report(std::string_view diagnostics,
                                                const std::optional<std::string>& token,
                                                std::chrono::milliseconds limit) {
    auto path = PV_TRY(engine_path());
    // The engine's standard error goes to /dev/null.
    platform::OwnedFd null_fd(::open("/dev/null", O_WRONLY | O_CLOEXEC));
    PipedCommand command{path.string(),
                         {"report", "--app", "linux", "--app-version", std::string(kAppVersion)},
                         {{"PYRVANE_REPORT_TOKEN", token}},
                         null_fd.get()};
    auto child = PV_TRY(start_piped(command));
    // The child holds its own copy, so the parent's copy is closed right away.
    null_fd.reset();

    std::string input(diagnostics);
    pv::Status written;
    // The lambda owns the stdin end; resetting it after writing gives the engine EOF. `written`
    // and `input` are read only after join.
    std::thread writer([&, fd = std::move(child.input)]() mutable {
        written = write_fully(fd.get(), input);
        fd.reset();
    });

    std::string output;
    pv::Status read_status;
    bool timed_out = false;
    auto deadline = std::chrono::steady_clock::now() + limit;
    char buffer[8192];
    while (true) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                          std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            timed_out = true;
            break;
        }
        pollfd p{child.output.get(), POLLIN, 0};
        // Waits at most a second at a time and never past the deadline; a timeout or EINTR loops
        // back to recheck the time.
        int r = ::poll(&p, 1, static_cast<int>(std::min<long long>(left.count(), 1000)));
        if (r < 0 && errno == EINTR) continue;
        if (r == 0) continue;
        ssize_t n = ::read(child.output.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            read_status = pv::Error::from_errno("reading Pyrvane's engine");
            break;
        }
        // EOF: the engine has closed its stdout.
        if (n == 0) break;
        output.append(buffer, static_cast<std::size_t>(n));
    }
    if (timed_out || !read_status.ok()) {
        // Kills the engine's group and reaps it.
        kill_and_collect(child.pid);
    } else {
        // The output has ended; the engine ends by itself (still bounded by the limit).
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                          std::chrono::steady_clock::now());
        // With the deadline already past, the wait makes a single check.
        if (!wait_for_exit(child.pid, std::max(left, std::chrono::milliseconds(0)))) {
            timed_out = true;
            kill_and_collect(child.pid);
        }
    }
    // By now the child has ended or been killed, so a writer blocked on a full pipe gets EPIPE and
    // returns.
    writer.join();
    // A timeout wins over any output already read.
    if (timed_out) {
        pv::Error e{std::string(kReportUnclear)};
        e.causes.push_back(platform::timed_out_text(limit));
        return e;
    }
    if (!read_status.ok()) return read_status.error();
    if (!written.ok()) return written.error();
    return report_outcome(output);
}

}  // namespace os
