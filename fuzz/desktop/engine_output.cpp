// The engine's output as the desktop's reader thread takes it: any bytes, cut
// into lines. The read must end; every line becomes at most one message (or a
// set-aside event), a set-aside type never reaches the channel, and the last
// message is the disconnection with the handshake cleared.
#include <unistd.h>

#include <thread>

#include "fuzz/target.h"
#include "os/engine/reader.h"

namespace fuzz {

std::string desktop_engine_output(std::string_view bytes) {
    int fds[2];
    if (::pipe(fds) != 0) return "";
    platform::OwnedFd read_end(fds[0]);
    std::thread writer([fd = fds[1], bytes] {
        std::size_t done = 0;
        while (done < bytes.size()) {
            ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
            if (n <= 0) break;
            done += static_cast<std::size_t>(n);
        }
        ::close(fd);
    });
    os::ReaderParts parts{std::make_shared<os::EngineChannel>(), std::make_shared<os::Handshake>(), 1,
                          std::make_shared<os::SummarySlot>(), std::make_shared<os::LatestTable>()};
    parts.handshake->begin(1);
    auto channel = parts.channel;
    auto handshake = parts.handshake;
    os::read_engine_events(std::move(parts), std::move(read_end));
    writer.join();

    std::size_t lines = 1;
    for (char c : bytes)
        if (c == '\n') ++lines;
    std::size_t messages = 0;
    std::optional<os::EngineMessage> last;
    while (auto m = channel->try_receive()) {
        ++messages;
        if (const auto* event = std::get_if<pv::json::Value>(&*m)) {
            const auto* type = event->find("type");
            if (type != nullptr && type->is_string() && os::is_set_aside_type(type->as_string()))
                return "a set-aside event in the channel";
        }
        last = std::move(m);
    }
    if (messages > lines + 1) return "more messages than lines";
    if (!last || !std::holds_alternative<pv::Error>(*last) ||
        std::get<pv::Error>(*last).message != os::kDisconnected)
        return "the output ended without the disconnection";
    if (handshake->ready()) return "the handshake outlived the output";
    return "";
}

}  // namespace fuzz
