// The engine output reader over a pipe: 100,000 small event lines, then one
// 5 MB snapshot line. Prints the small lines per second and the big line's time.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>

#include "os/engine/piped_child.h"
#include "os/engine/reader.h"

int main() {
    constexpr int kLines = 100000;
    auto channel = std::make_shared<os::EngineChannel>();
    auto latest = std::make_shared<os::LatestTable>();
    int fds[2];
    if (::pipe(fds) != 0) return 1;
    os::ReaderParts parts{channel, std::make_shared<os::Handshake>(), 1, std::make_shared<os::SummarySlot>(),
                          latest};
    std::thread reader(os::read_engine_events, parts, platform::OwnedFd(fds[0]));

    std::string small;
    for (int i = 0; i < kLines; ++i)
        small += "{\"type\":\"result\",\"requestId\":\"r" + std::to_string(i) + "\",\"ok\":true}\n";
    std::string big =
        "{\"type\":\"snapshot\",\"agents\":[],\"pad\":\"" + std::string(5u << 20, 'x') + "\"}\n";

    auto t0 = std::chrono::steady_clock::now();
    std::thread writer([&] { (void)os::write_fully(fds[1], small); });
    for (int got = 0; got < kLines;) {
        if (channel->receive_for(std::chrono::seconds(60))) ++got;
    }
    writer.join();
    // The big line twice: the first pays for fresh memory, the second is timed.
    auto t1 = std::chrono::steady_clock::now();
    auto t2 = t1;
    for (int round = 0; round < 2; ++round) {
        t1 = std::chrono::steady_clock::now();
        std::thread big_writer([&] { (void)os::write_fully(fds[1], big); });
        while (os::take_pending_events(*latest).empty()) {
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        big_writer.join();
        t2 = std::chrono::steady_clock::now();
    }
    ::close(fds[1]);
    reader.join();
    double small_s = std::chrono::duration<double>(t1 - t0).count();
    double big_ms = std::chrono::duration<double, std::milli>(t2 - t1).count();
    std::printf("engine reader: %.0f small lines/s, one 5 MB line in %.1f ms\n", kLines / small_s, big_ms);
    return 0;
}
