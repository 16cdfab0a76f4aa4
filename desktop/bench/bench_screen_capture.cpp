// Screen capture on a 3840 x 2160 display, held to two cores: reading the
// display (the capture), encoding it as PNG (a saved screenshot), and Show
// me's preparation (the fit into 1600 x 1600 and the JPEG). The display is
// an Xvfb of the benchmark's own, filled with a desktop-like picture (flat
// areas, gradients and text-like speckles) so that the encoders see
// realistic content. Prints one line of medians.
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "os/png_writer.h"
#include "os/screen_capture.h"
#include "platform/desktop/xcb_connection.h"

// Passed to posix_spawnp so Xvfb inherits this process's environment.
extern char** environ;

namespace {

constexpr int kWidth = 3840;
constexpr int kHeight = 2160;
constexpr int kRounds = 7;

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point t) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

// Takes a copy and sorts it. With kRounds of 7, index 3 is the middle of seven, and the vector
// must not be empty.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Starts Xvfb; gives its pid and display, or pid 0.
std::pair<pid_t, std::string> start_xvfb() {
    int fds[2];
    // The pipe is close-on-exec, but dup2 onto fd 3 gives Xvfb a descriptor without that flag.
    // Xvfb writes its display number there because of -displayfd 3, and its stderr goes to
    // /dev/null.
    if (pipe2(fds, O_CLOEXEC) != 0) return {0, ""};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::string screen = std::to_string(kWidth) + "x" + std::to_string(kHeight) + "x24";
    std::vector<std::string> args = {"Xvfb", "-displayfd", "3", "-noreset", "-nolisten",
                                     "tcp",  "-screen",    "0", screen};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, "Xvfb", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent closes its write end, so if Xvfb exits without writing, read sees end of file
    // instead of blocking.
    close(fds[1]);
    std::string number;
    if (rc == 0) {
        pollfd p{fds[0], POLLIN, 0};
        char c = 0;
        while (poll(&p, 1, 30000) > 0 && read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    }
    close(fds[0]);
    if (rc != 0 || number.empty()) return {0, ""};
    return {pid, ":" + number};
}

// A desktop-like picture put on the root window, in bands.
void paint_desktop(platform::XcbConnection& x) {
    // The root window is filled 64 rows at a time. Each band is 3840 x 64 x 4 bytes, which is
    // 983,040 bytes per put_image.
    std::vector<std::uint8_t> band(static_cast<std::size_t>(kWidth) * 64 * 4);
    std::uint32_t seed = 12345;
    for (int top = 0; top < kHeight; top += 64) {
        for (int y = top; y < top + 64; ++y)
            for (int i = 0; i < kWidth; ++i) {
                std::uint8_t* p = &band[(static_cast<std::size_t>(y - top) * kWidth + i) * 4];
                // A checkerboard of 960 x 720 cells, four across and three down. Cells with an
                // even sum are light windows at 245. The others are background, whose value runs
                // from 40 at the top to 99 at the bottom as (y * 60) / 2160 grows.
                const bool window = (i / 960 + y / 720) % 2 == 0;
                std::uint8_t v = window ? 245 : static_cast<std::uint8_t>(40 + (y * 60) / kHeight);
                // Text-like speckles on the windows' lines.
                seed = seed * 1664525u + 1013904223u;
                // Dark speckles appear only inside windows: on 12 of every 18 rows, in the first
                // 560 of every 700 columns, and when the seed's top four bits are below 5, which
                // is 5 of 16 cases.
                if (window && (y % 18) < 12 && (i % 700) < 560 && (seed >> 28) < 5) v = 30;
                p[0] = v;                                               // blue
                p[1] = static_cast<std::uint8_t>(window ? v : v + 20);  // green
                // On the background a value of 40 gives blue 40, green 60 and red 20. Windows stay
                // grey.
                p[2] = static_cast<std::uint8_t>(window ? v : v / 2);   // red
                p[3] = 0;
            }
        xcb_gcontext_t gc = xcb_generate_id(x.get());
        xcb_create_gc(x.get(), gc, x.root(), 0, nullptr);
        xcb_put_image(x.get(), XCB_IMAGE_FORMAT_Z_PIXMAP, x.root(), gc, kWidth, 64, 0,
                      static_cast<std::int16_t>(top), 0, 24, static_cast<std::uint32_t>(band.size()),
                      band.data());
        xcb_free_gc(x.get(), gc);
    }
    // This round trip makes sure the server has drawn every band before any capture is timed.
    std::free(xcb_get_input_focus_reply(x.get(), xcb_get_input_focus(x.get()), nullptr));
}

}  // namespace

int main() {
    // Two cores for the benchmark and its X server.
    cpu_set_t cores;
    CPU_ZERO(&cores);
    CPU_SET(0, &cores);
    CPU_SET(1, &cores);
    // Affinity set on this process before the spawn is inherited by Xvfb, so the benchmark and its
    // server share cores 0 and 1.
    sched_setaffinity(0, sizeof cores, &cores);

    auto [pid, display] = start_xvfb();
    if (pid == 0) {
        std::printf("screen_capture: Xvfb did not start\n");
        return 1;
    }
    auto conn = platform::XcbConnection::open(display);
    if (!conn.ok()) {
        std::printf("screen_capture: %s\n", conn.error().message.c_str());
        kill(pid, SIGTERM);
        return 1;
    }
    paint_desktop(**conn);
    // Answers only DISPLAY, with this benchmark's own server, and gives null for every other name.
    // This keeps capture_display off any display inherited from the environment.
    const pv::EnvLookup env = [&](const char* name) -> const char* {
        return std::string_view(name) == "DISPLAY" ? display.c_str() : nullptr;
    };

    std::vector<double> capture, png, show;
    std::size_t png_bytes = 0, jpeg_bytes = 0;
    // Each round times capture, PNG and Show me preparation in turn on the same picture. Only a
    // failed capture ends the run: a failed PNG sets png_bytes to 0, and a failed preparation
    // leaves jpeg_bytes as it was.
    for (int i = 0; i < kRounds; ++i) {
        auto t = Clock::now();
        auto picture = os::capture_display({0, 0, kWidth, kHeight}, env);
        capture.push_back(ms_since(t));
        if (!picture.ok()) {
            std::printf("screen_capture: %s\n", picture.error().full_text().c_str());
            kill(pid, SIGTERM);
            return 1;
        }
        t = Clock::now();
        auto encoded = os::encode_screen_png(picture->width, picture->height, picture->rgba);
        png_bytes = encoded.ok() ? encoded->size() : 0;
        png.push_back(ms_since(t));
        t = Clock::now();
        auto prepared = os::prepare_show_capture(*picture, {0, 0, kWidth, kHeight}, 1);
        show.push_back(ms_since(t));
        if (prepared.ok()) jpeg_bytes = prepared->png.size();
    }
    // SIGTERM, then waitpid to reap the server before the results line is printed.
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    std::printf(
        "screen_capture %dx%d on 2 cores (median of %d): capture %.1f ms, PNG %.1f ms (%zu bytes), "
        "Show me scale+JPEG %.1f ms (%zu bytes)\n",
        kWidth, kHeight, kRounds, median(capture), median(png), png_bytes, median(show), jpeg_bytes);
    return 0;
}
