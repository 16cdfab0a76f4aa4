// What the Show me overlay session observes of the X desktop, on an XCB
// connection of its own: the display it pictures (a monitor and its scale),
// snapshots of the other programs' windows on it, the user's button presses
// anywhere (XInput 2 raw events on the root window), and the desktop's wish
// for reduced motion (XSETTINGS). None of it touches this program's windows.
//
// Threads: the overlay session's thread, on its own connection.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "os/show/capture.h"
#include "platform/desktop/xcb_connection.h"

namespace os {

// A point of the screen in pixels.
struct ClickPoint {
    float x = 0;
    float y = 0;
};

// A rectangle of the screen in pixels by its edges.
struct ScreenBox {
    float left = 0, top = 0, right = 0, bottom = 0;
};

// Whether a click lies inside the ring the overlay draws for the target
// grown by 16 x scale on every side, edges included; points that are not
// finite never hit.
bool any_point_near_window(std::span<const ClickPoint> clicks, const ScreenBox& ring, float scale);

namespace overlay {

inline constexpr std::string_view kNoPointer = "Couldn't locate the pointer";
inline constexpr std::string_view kDisplayGone = "That display is no longer connected. Start Show me again.";
inline constexpr std::string_view kNoScale = "Couldn't read this display's scale";
inline constexpr std::string_view kNoWindows = "Couldn't observe the desktop windows";
inline constexpr std::string_view kNoPointing =
    "On-screen pointing isn't available on this desktop. The place is marked on the captured picture; use "
    "Look again after changing the screen.";

// A display and its scale (the desktop's Xft.dpi over 96; 1 when unset).
struct Display {
    DisplayRect rect;
    float scale = 1;
};

// The display named by its rectangle (exactly one monitor's), else the
// first monitor holding the pointer (edges included), else the first one.
pv::Result<Display> pointer_display(platform::XcbConnection& x, const std::optional<DisplayRect>& wanted);

struct WindowSeen {
    float left = 0, top = 0, right = 0, bottom = 0;
    std::uint32_t handle = 0;
    bool operator==(const WindowSeen&) const = default;
};

// One observation of the desktop: the other programs' windows on the
// display, top first, and the foreground window.
struct DesktopSnapshot {
    bool foreground_foreign = false;  // a foreground window exists and is another program's
    std::uint32_t foreground = 0;
    std::vector<WindowSeen> windows;
    Display display;
};

// Whether the desktop changed between two snapshots: another display or
// scale, another window list (length, a rectangle or a handle), or another
// foreground window while both are other programs'.
bool differ(const DesktopSnapshot& a, const DesktopSnapshot& b);

// The windows of other processes (by _NET_WM_PID; a window without one
// counts as another's) that are viewable, not _NET_WM_STATE_HIDDEN, of
// positive size and touching the display (edges included), in stacking
// order top first (_NET_CLIENT_LIST_STACKING, else the root's children).
// The display is resolved again by its rectangle (pointer_display's
// errors); a failed read gives kNoWindows. A window gone meanwhile is
// left out.
pv::Result<DesktopSnapshot> list_desktop_windows(platform::XcbConnection& x, const DisplayRect& display,
                                                 std::uint32_t own_pid);

// This process's own windows on the display, by the same rules, also those
// the window manager does not list (tips, menus): what Show me's picture
// leaves out. A failed read gives kNoWindows.
pv::Result<std::vector<WindowSeen>> own_windows(platform::XcbConnection& x, const DisplayRect& display,
                                                std::uint32_t own_pid);

// The user's left and right button presses anywhere on the screen, each at
// the pointer's position, at most 32 kept between two takes.
class ClickWatch {
public:
    static constexpr std::size_t kMaxQueued = 32;
    // Listens on the root window; fails without XInput 2.
    static pv::Result<ClickWatch> start(platform::XcbConnection& x);
    // Reads the events waiting on the connection (never blocks) and gives
    // the presses queued since the last take.
    std::vector<ClickPoint> take(platform::XcbConnection& x);
    // Stops listening.
    void stop(platform::XcbConnection& x);

private:
    explicit ClickWatch(std::uint8_t opcode) : opcode_(opcode) {}
    std::uint8_t opcode_ = 0;
    std::vector<ClickPoint> queue_;
};

// True when the desktop asks for reduced motion: XSETTINGS'
// Gtk/EnableAnimations is 0, or no settings manager or no such value.
bool reduced_motion(platform::XcbConnection& x);

// The Gtk/EnableAnimations integer of an _XSETTINGS_SETTINGS property;
// none when it is not there or the data is malformed.
std::optional<std::int32_t> xsettings_animations(std::span<const std::uint8_t> data);

// The watcher thread's body: every 2 s (checking `stop` every 200 ms) reads
// reduced motion again into `flag`, on a connection of its own; ends once
// `stop` is set.
void watch_reduced_motion(std::shared_ptr<std::atomic<bool>> stop, std::shared_ptr<std::atomic<bool>> flag,
                          std::string display = {});

}  // namespace overlay

}  // namespace os
