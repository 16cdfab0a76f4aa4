// The Show me overlay session's cost on an Xvfb of the benchmark's own with
// 30 windows of other programs: one desktop snapshot (median of 200), and
// the CPU the watch loop takes over 60 s while a target is shown and nothing
// happens (process CPU time over wall time; the benchmark itself sleeps).
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "app/show/session.h"
#include "app/show/shared_target.h"
#include "os/show/desktop_watch.h"
#include "support/own_xvfb.h"

namespace {

double cpu_seconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

}  // namespace

int main() {
    const desktop_test::OwnXvfb xvfb("1920x1080x24");
    if (!xvfb.running()) {
        std::printf("overlay_watch: %s\n", xvfb.failure().c_str());
        return 1;
    }
    const std::string& display = xvfb.display();
    // Points DISPLAY at this server for any code in the process that reads it from the
    // environment. The session below is also given the display directly.
    setenv("DISPLAY", display.c_str(), 1);
    auto opened = platform::XcbConnection::open(display);
    if (!opened.ok()) return 1;
    platform::XcbConnection& x = **opened;
    // Every window gets _NET_WM_PID 1. That differs from getpid(), which is passed to the snapshot
    // as this process's pid, so all 30 count as other programs' windows.
    const std::uint32_t other_pid = 1;
    // Each window is placed 40 right and 20 down from the one before. The last sits at (1160, 580)
    // and ends at (1560, 880), so all of them lie inside the 1920 x 1080 screen.
    for (int i = 0; i < 30; ++i) {
        const xcb_window_t w = xcb_generate_id(x.get());
        xcb_create_window(x.get(), XCB_COPY_FROM_PARENT, w, x.root(), static_cast<std::int16_t>(40 * i),
                          static_cast<std::int16_t>(20 * i), 400, 300, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          x.screen().root_visual, 0, nullptr);
        xcb_change_property(x.get(), XCB_PROP_MODE_REPLACE, w, x.atom("_NET_WM_PID"), XCB_ATOM_CARDINAL, 32,
                            1, &other_pid);
        xcb_map_window(x.get(), w);
    }
    // Waiting for the input-focus reply means the server has handled every earlier create,
    // property and map request before the timed snapshots start.
    std::free(xcb_get_input_focus_reply(x.get(), xcb_get_input_focus(x.get()), nullptr));

    std::vector<double> snapshots;
    for (int i = 0; i < 200; ++i) {
        auto t0 = std::chrono::steady_clock::now();
        auto snap =
            os::overlay::list_desktop_windows(x, {0, 0, 1920, 1080}, static_cast<std::uint32_t>(getpid()));
        snapshots.push_back(
            std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
        // A snapshot that fails, or lists any count but 30, ends the run. So every timed sample
        // stands for a full list of the windows.
        if (!snap.ok() || snap->windows.size() != 30) {
            std::printf("overlay_watch: the snapshot saw %zu windows\n",
                        snap.ok() ? snap->windows.size() : 0);
            return 1;
        }
    }
    // After sorting the 200 samples, index 100 is the median and index 180 is the 90th percentile.
    std::sort(snapshots.begin(), snapshots.end());
    std::printf("overlay_watch: one snapshot of 30 windows: median %.0f us, p90 %.0f us\n", snapshots[100],
                snapshots[180]);

    app::Channel<app::WorkerMessage> channel;
    app::OverlayRequest request{"run", "cap", std::nullopt, std::nullopt, 1};
    // The session runs on its own thread and reports over the channel. Main drains the channel
    // every 10 ms, for up to 30 s, until a ShowCaptured message with an ok result hands over its
    // overlay link.
    std::thread session([&] { app::overlay::run_session(request, channel.sender(), {display}); });
    std::optional<os::OverlayLink> link;
    for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
         !link && std::chrono::steady_clock::now() < until;) {
        while (auto m = channel.try_receive())
            if (auto* c = std::get_if<app::WorkerMessage::ShowCaptured>(&m->v); c && c->result.ok())
                link = c->result->overlay;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!link) {
        std::printf("overlay_watch: no capture\n");
        return 1;
    }
    os::SharedTarget target;
    // A 50 x 30 target near the bottom-right corner of the display. It is written through the
    // link's target, which the running session shares.
    target.left = 1700, target.top = 900, target.right = 1750, target.bottom = 930;
    target.expires_ms = 1e15;
    target.display = {0, 0, 1920, 1080};
    app::show::set_shared_target(*link->target, target);
    // PV_BENCH_SECONDS, when set, replaces the 60-second default.
    const int seconds = getenv("PV_BENCH_SECONDS") ? std::atoi(getenv("PV_BENCH_SECONDS")) : 60;
    // Main only sleeps between the two readings, so the process CPU time is mostly the session's
    // watch loop. For example, 0.3 s of CPU over 60 s of wall time prints 0.50 % of one core.
    const double cpu0 = cpu_seconds();
    const auto wall0 = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    const double cpu = cpu_seconds() - cpu0;
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
    // Setting the stop flag is what lets the session thread return, so it must come before join.
    link->stop->store(true);
    session.join();
    std::printf("overlay_watch: watch loop with 30 windows for %.0f s: %.2f s CPU (%.2f %% of one core)\n",
                wall, cpu, 100 * cpu / wall);
    return 0;
}
