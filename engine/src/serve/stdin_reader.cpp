#include "serve/stdin_reader.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "common/json/reader.h"
#include "runtime/event_writer.h"

namespace serve {

namespace {

constexpr std::size_t kReadChunk = 64 * 1024;  // bytes per read

enum class Posted { ok, bad_text, closed };

// Posts one line (its line end already removed), unless it is not UTF-8.
Posted post_line(LoopSender& loop, std::string line) {
    if (!pv::json::valid_utf8(line)) return Posted::bad_text;
    if (loop.send(ServeMessage{ServeMessage::Line{std::move(line)}}) != runtime::SendOutcome::sent)
        return Posted::closed;
    return Posted::ok;
}

// Reads and posts lines; false when the loop channel closed. `bad_text` is
// set when a line that is not UTF-8 ended the reading.
bool post_lines(int fd, LoopSender& loop, bool& bad_text) {
    std::string pending;     // bytes read but not yet posted
    std::size_t looked = 0;  // bytes of `pending` known to hold no line feed
    char buf[kReadChunk];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;  // end of input or a read failure
        pending.append(buf, static_cast<std::size_t>(n));
        std::size_t start = 0;
        for (;;) {
            const void* hit = std::memchr(pending.data() + looked, '\n', pending.size() - looked);
            if (!hit) break;
            std::size_t lf = static_cast<std::size_t>(static_cast<const char*>(hit) - pending.data());
            std::size_t end = lf;
            if (end > start && pending[end - 1] == '\r') --end;
            Posted p = post_line(loop, pending.substr(start, end - start));
            if (p == Posted::closed) return false;
            if (p == Posted::bad_text) {
                bad_text = true;
                return true;
            }
            start = lf + 1;
            looked = start;
        }
        pending.erase(0, start);
        looked = pending.size();
    }
    // A last line without a line feed keeps its bytes as they are.
    if (pending.empty()) return true;
    const Posted p = post_line(loop, std::move(pending));
    bad_text = p == Posted::bad_text;
    return p != Posted::closed;
}

}  // namespace

void read_input_lines(int fd, LoopSender loop, const std::function<void(std::string_view)>& error_line) {
    bool bad_text = false;
    if (!post_lines(fd, loop, bad_text)) return;
    if (bad_text) error_line(kNotUtf8Line);
    loop.send(ServeMessage{ServeMessage::InputEnded{}});
}

void read_stdin_lines(LoopSender loop) {
    read_input_lines(STDIN_FILENO, std::move(loop),
                     [](std::string_view line) { runtime::write_stderr_line(line); });
}

}  // namespace serve
