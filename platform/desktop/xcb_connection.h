// A connection of its own to the X display, through XCB, for the threads
// other than the UI thread (screen capture, the clipboard, the foreground
// application, the tray's hotkeys).
//
// Why XCB and not Xlib here: Xlib reports errors through one handler for the
// whole process, which the window toolkit on the UI thread also sets and
// resets, so an error on a worker's connection could end the program or land
// in another thread's handler. XCB gives each request's error back to the
// caller that made it, on its own connection, and a broken connection only
// fails that connection's calls.
//
// Threads: one connection belongs to one thread at a time.
#pragma once

#include <xcb/xcb.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace platform {

// A window property as the server holds it.
struct XProperty {
    xcb_atom_t type = XCB_ATOM_NONE;  // its type (XCB_ATOM_NONE: not set)
    std::uint8_t format = 0;          // 8, 16 or 32 bits an item
    std::vector<std::uint8_t> bytes;  // the items as sent (32-bit items in this machine's order)

    // The 32-bit items (empty unless format is 32).
    std::vector<std::uint32_t> card32() const;
    // The bytes as text (format 8).
    std::string text() const { return std::string(bytes.begin(), bytes.end()); }
};

class XcbConnection {
public:
    // Opens `display` (empty: $DISPLAY). Fails with "no display found" when
    // no display is named, and "cannot open the X display <name>" when it
    // cannot be reached.
    static pv::Result<std::unique_ptr<XcbConnection>> open(const std::string& display = {});
    ~XcbConnection();
    XcbConnection(const XcbConnection&) = delete;
    XcbConnection& operator=(const XcbConnection&) = delete;

    xcb_connection_t* get() const { return c_; }
    // The default screen and its root window.
    const xcb_screen_t& screen() const { return *screen_; }
    xcb_window_t root() const { return screen_->root; }
    // The connection broke: every further request fails.
    bool lost() const;

    // The atom named `name` (created when missing); XCB_ATOM_NONE when the
    // connection fails.
    xcb_atom_t atom(std::string_view name);

    // Property `prop` of `window`, at most `max_bytes` of it; `type` may be
    // XCB_ATOM_ANY. None when the window is gone, the property is not set or
    // the request failed.
    std::optional<XProperty> property(xcb_window_t window, xcb_atom_t prop, xcb_atom_t type,
                                      std::uint32_t max_bytes = 1 << 20);

    // Waits for a checked request's answer: 0 when it succeeded, else the X
    // error code (BadAccess, BadWindow...); -1 when the connection broke.
    int check(xcb_void_cookie_t cookie);

private:
    XcbConnection(xcb_connection_t* c, const xcb_screen_t* screen) : c_(c), screen_(screen) {}
    xcb_connection_t* c_;
    const xcb_screen_t* screen_;
};

}  // namespace platform
