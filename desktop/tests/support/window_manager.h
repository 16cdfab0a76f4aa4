// A real window manager (openbox) on a test's own display, and small X
// helpers for the tests that play the window manager themselves.
#pragma once

#include <xcb/xcb.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/desktop/xcb_connection.h"

namespace desktop_test {

// Starts openbox on `display` with its configuration and cache under
// `home`, and waits (up to 30 s) until it manages the screen
// (_NET_SUPPORTING_WM_CHECK on the root). Stops it when destroyed.
class Openbox {
public:
    Openbox(const std::string& display, const std::filesystem::path& home);
    ~Openbox();
    Openbox(const Openbox&) = delete;
    Openbox& operator=(const Openbox&) = delete;

    bool running() const { return pid_ > 0; }
    // Ends it with SIGKILL, as a crash would: its windows go with its
    // connection, the root's properties that name them stay.
    void kill();
    const std::string& failure() const { return failure_; }

private:
    int pid_ = -1;
    std::string failure_;
};

// A top-level window made on the connection (mapped), with these
// properties set when given.
struct TestWindow {
    std::optional<std::uint32_t> pid = std::nullopt;
    std::optional<std::string> title = std::nullopt;    // _NET_WM_NAME
    std::optional<std::string> machine = std::nullopt;  // WM_CLIENT_MACHINE
};
xcb_window_t make_window(platform::XcbConnection& x, const TestWindow& w);

// Sets (or with 0 removes) the root's _NET_ACTIVE_WINDOW, as a window
// manager would; waits for the server.
void set_active_window(platform::XcbConnection& x, xcb_window_t window);

// Asks the window manager to activate the window (a pager's request).
void request_activation(platform::XcbConnection& x, xcb_window_t window);

// The root's _NET_ACTIVE_WINDOW; 0 when unset.
xcb_window_t active_window(platform::XcbConnection& x);

}  // namespace desktop_test
