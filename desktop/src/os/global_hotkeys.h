// The two global hotkeys on X11: key grabs on the root window of an X
// connection the tray thread owns, in every NumLock and CapsLock variant of
// the modifiers, and the presses they bring. Repeats of a held key are not
// new presses (the connection asks for detectable auto-repeat, and a key
// already down is not pressed again).
//
// Threads: the tray thread (the owner of the connection); watch_key_release
// runs on a thread of its own with a connection of its own.
#pragma once

#include <xcb/xcb.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/desktop/xcb_connection.h"

namespace os {

// Hotkey ids: the message hotkey and the Point & Ask hotkey.
inline constexpr int kMessageHotkeyId = 1;
inline constexpr int kPointAskHotkeyId = 2;

// A press of a registered hotkey.
struct HotkeyPress {
    int id = 0;                 // kMessageHotkeyId or kPointAskHotkeyId
    xcb_keycode_t keycode = 0;  // its main key
};

class GlobalHotkeys {
public:
    explicit GlobalHotkeys(platform::XcbConnection& x);
    ~GlobalHotkeys();
    GlobalHotkeys(const GlobalHotkeys&) = delete;
    GlobalHotkeys& operator=(const GlobalHotkeys&) = delete;

    struct Outcome {
        bool any = false;                // at least one hotkey registered
        std::vector<std::string> taken;  // the labels of those another program holds
    };

    // Releases both hotkeys, then grabs each stored text that parses
    // (os::parse_hotkey) for its id, message first. A grab the server
    // refuses releases that hotkey's other variants.
    Outcome set(std::string_view message, std::string_view point_ask);

    // The press an X event brings, if it is a first press of a hotkey.
    std::optional<HotkeyPress> take(const xcb_generic_event_t& event);

private:
    struct Grab {
        int id = 0;
        xcb_keycode_t keycode = 0;
        std::uint16_t modifiers = 0;
        bool held = false;
    };
    bool grab(Grab& g);
    void release(const Grab& g);
    std::vector<std::uint16_t> variants(std::uint16_t modifiers) const;

    platform::XcbConnection& x_;
    std::uint16_t num_lock_ = XCB_MOD_MASK_2;
    std::vector<Grab> grabs_;
    struct Symbols;
    Symbols* symbols_ = nullptr;
};

// Waits until `keycode` is up on `display`, looking every `poll`, for at
// most `limit`; at once when the display does not open.
void watch_key_release(const std::string& display, xcb_keycode_t keycode, std::chrono::milliseconds limit,
                       std::chrono::milliseconds poll);

}  // namespace os
