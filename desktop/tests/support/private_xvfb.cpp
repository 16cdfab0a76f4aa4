#include "support/private_xvfb.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>

#include "platform/desktop/x11_screen.h"
#include "platform/helper_runner.h"

extern char** environ;

namespace desktop_test {

pv::Result<std::unique_ptr<PrivateXvfb>> PrivateXvfb::start(int width, int height, int depth) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return pv::Error::from_errno("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const std::string screen =
        std::to_string(width) + "x" + std::to_string(height) + "x" + std::to_string(depth);
    std::vector<std::string> args = {"Xvfb", "-displayfd", "3", "-noreset", "-nolisten",
                                     "tcp",  "-screen",    "0", screen};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, "Xvfb", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (rc != 0) {
        close(fds[0]);
        return pv::Error::from_errno("starting Xvfb", rc);
    }
    std::string number;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd p{fds[0], POLLIN, 0};
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (poll(&p, 1, static_cast<int>(std::max<long>(1, left.count()))) <= 0) continue;
        char c = 0;
        if (read(fds[0], &c, 1) != 1 || c == '\n') break;
        number += c;
    }
    close(fds[0]);
    if (number.empty()) {
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
        return pv::Error("Xvfb named no display");
    }
    return std::unique_ptr<PrivateXvfb>(new PrivateXvfb(pid, ":" + number));
}

PrivateXvfb::~PrivateXvfb() {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
}

pv::Status PrivateXvfb::run(const std::string& program, const std::vector<std::string>& args) const {
    platform::HelperCommand cmd;
    cmd.program = program;
    cmd.args = args;
    cmd.env = {{"DISPLAY", display_}};
    auto out = platform::run_helper(cmd, std::chrono::seconds(30));
    if (!out.ok()) return out.error();
    if (out->status != 0) return pv::Error(program + " failed: " + out->stderr);
    return pv::ok();
}

pv::EnvLookup env_of(std::map<std::string, std::string> vars) {
    auto held = std::make_shared<std::map<std::string, std::string>>(std::move(vars));
    return [held](const char* name) -> const char* {
        auto it = held->find(name);
        return it == held->end() ? nullptr : it->second.c_str();
    };
}

ColourWindows::ColourWindows(platform::XcbConnection& x, const std::vector<ColourRect>& rects) : x_(x) {
    auto layout = platform::root_layout(x);
    const platform::PixelLayout l = layout.ok() ? *layout : platform::PixelLayout{};
    for (const ColourRect& r : rects) {
        const std::uint32_t pixel =
            (r.r ? l.red_mask : 0) | (r.g ? l.green_mask : 0) | (r.b ? l.blue_mask : 0);
        const xcb_window_t w = xcb_generate_id(x.get());
        const std::uint32_t values[] = {pixel, 1};
        xcb_create_window(x.get(), XCB_COPY_FROM_PARENT, w, x.root(), static_cast<std::int16_t>(r.x),
                          static_cast<std::int16_t>(r.y), static_cast<std::uint16_t>(r.width),
                          static_cast<std::uint16_t>(r.height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          XCB_COPY_FROM_PARENT, XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
        xcb_map_window(x.get(), w);
        windows_.push_back(w);
    }
    // A round trip: the server has mapped and painted them all.
    std::free(xcb_get_input_focus_reply(x.get(), xcb_get_input_focus(x.get()), nullptr));
}

ColourWindows::~ColourWindows() {
    for (xcb_window_t w : windows_) xcb_destroy_window(x_.get(), w);
    std::free(xcb_get_input_focus_reply(x_.get(), xcb_get_input_focus(x_.get()), nullptr));
}

}  // namespace desktop_test
