#include "computer/driver_probe.h"

#include <chrono>

#include "platform/local_socket.h"

namespace computer {

pv::Status probe_driver_socket(const std::filesystem::path& socket_path) {
    // No waiting for room: a driver whose queue is full is busy, and that is
    // the answer.
    pv::Result<platform::LocalStream> stream =
        platform::LocalStream::connect(socket_path, std::chrono::milliseconds(0));
    if (!stream.ok()) return std::move(stream).error();
    return pv::ok();  // the stream closes here
}

pv::Status probe_driver_pipe(std::string_view name) {
    return probe_driver_socket(platform::socket_path(platform::socket_dir(), name));
}

}  // namespace computer
