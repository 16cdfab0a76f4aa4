// [SECTION] the streams of the host
// [SECTION] the threads
// [SECTION] run
#include "pty/attach.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <optional>
#include <thread>

#include "common/json/reader.h"
#include "platform/raw_terminal.h"
#include "pty/client.h"
#include "pty/line_reader.h"
#include "pty/protocol.h"
#include "runtime/event_writer.h"

namespace pty::attach {

namespace {

constexpr const char* kEndedLine = "\r\n[Pyrvane] The session has ended.\r\n";
constexpr const char* kFailedLine = "\r\n[Pyrvane] Couldn't show the session.\r\n";

// Set once the output has ended: the size watch sends nothing more.
std::atomic<bool> g_ending{false};

// Writes every byte to a descriptor of ours (the terminal).
pv::Status write_fd(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return pv::Error::from_errno("writing to the terminal");
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return pv::ok();
}

pv::Status send_resize(std::string_view name, platform::TerminalSize size) {
    pv::json::Sorted req = request_object(Op::resize);
    req["cols"] = size.cols;
    req["rows"] = size.rows;
    PV_TRY(request(name, req));
    return pv::ok();
}

// [SECTION] the streams of the host

// A stream of `op` (output or input), its reply line read. What came after
// the reply is kept in `rest`.
struct OpenStream {
    platform::LocalStream stream;
    std::string rest;  // bytes read past the reply line
};

pv::Result<OpenStream> open_output(std::string_view name) {
    platform::LocalStream stream = PV_TRY(connect(name));
    PV_TRY(stream.write_all(pv::json::compact(request_object(Op::output)) + "\n"));
    LineReader reader(stream);
    std::string line = PV_TRY(reader.read_line());
    if (!pv::json::valid_utf8(line)) return pv::Error("stream did not contain valid UTF-8");
    auto reply = pv::json::parse(line);
    const pv::json::Value* ok = reply.ok() && reply->is_object() ? reply->find_last("ok") : nullptr;
    if (!ok || !ok->is_bool() || !ok->as_bool()) return pv::Error("the session refused to show");
    std::string rest = reader.take_buffered();
    return OpenStream{std::move(stream), std::move(rest)};
}

pv::Result<platform::LocalStream> open_input(std::string_view name) {
    platform::LocalStream stream = PV_TRY(connect(name));
    PV_TRY(stream.write_all(pv::json::compact(request_object(Op::input)) + "\n"));
    LineReader reader(stream);
    PV_TRY(reader.read_line());  // its content is not looked at
    return stream;
}

// Copies the output stream to the standard output until it ends.
pv::Status copy_output(const OpenStream& output) {
    PV_TRY(write_fd(STDOUT_FILENO, output.rest));
    std::string buf(kOutputChunk, '\0');
    for (;;) {
        std::size_t n = PV_TRY(output.stream.read_some(buf.data(), buf.size()));
        if (n == 0) return pv::ok();
        PV_TRY(write_fd(STDOUT_FILENO, std::string_view(buf.data(), n)));
    }
}

// Steps between the terminal's set-up and its restore: the two streams, the
// threads, the copy. The output stream is closed on return.
pv::Status show(std::string_view name, const SizeWatch& watch) {
    OpenStream output = PV_TRY(open_output(name));
    platform::LocalStream input = PV_TRY(open_input(name));
    std::thread(forward_input, std::move(input)).detach();
    std::thread(watch_size, watch).detach();
    return copy_output(output);
}

}  // namespace

// [SECTION] the threads

void forward_input(platform::LocalStream input) {
    char buf[kInputChunk];
    for (;;) {
        ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        if (!input.write_all(std::string_view(buf, static_cast<std::size_t>(n))).ok()) return;
    }
}

void watch_size(SizeWatch watch) {
    for (;;) {
        std::this_thread::sleep_for(kSizeWatchPeriod);
        if (g_ending.load()) return;
        auto size = platform::terminal_size(STDOUT_FILENO);
        if (!size) {
            watch.set = false;
            continue;
        }
        if (watch.set && size->cols == watch.cols && size->rows == watch.rows) continue;
        watch.cols = size->cols;
        watch.rows = size->rows;
        watch.set = true;
        if (!send_resize(watch.name, *size).ok()) return;
    }
}

// [SECTION] run

pv::Status run(std::string_view name) {
    std::optional<platform::RawTerminal> raw = platform::RawTerminal::enter(STDIN_FILENO, STDOUT_FILENO);

    SizeWatch watch;
    watch.name = std::string(name);
    if (auto size = platform::terminal_size(STDOUT_FILENO)) {
        (void)send_resize(name, *size);
        watch.cols = size->cols;
        watch.rows = size->rows;
        watch.set = true;
    }

    pv::Status shown = show(name, watch);
    g_ending.store(true);
    if (raw) raw->restore();

    (void)write_fd(STDOUT_FILENO, shown.ok() ? kEndedLine : kFailedLine);
    if (!shown.ok()) runtime::write_stderr_line(shown.error().full_text());
    std::this_thread::sleep_for(kClosingPause);
    return shown;
}

}  // namespace pty::attach
