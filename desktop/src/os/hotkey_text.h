// The stored text of a global shortcut ("ctrl+alt+space", "ctrl+alt+p") as a
// key and modifiers. The key is given as the Part's virtual-key code: 0x20
// for the space bar, the upper-case character's code for A-Z and 0-9; the
// hotkey registration maps it to an X11 keysym.
//
// Pure function, safe from any thread; it never throws.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace os {

struct Hotkey {
    std::uint32_t key = 0;  // 0x20, 0x30-0x39 or 0x41-0x5A
    bool ctrl = false;
    bool alt = false;
    bool shift = false;

    bool operator==(const Hotkey&) const = default;
};

// The shortcut of a stored text: parts between "+" (none empty, not trimmed,
// ASCII case ignored) of "ctrl", "alt", "shift", "space" or one letter or
// digit; a later key replaces an earlier one. None without a key, without
// Control or Alt, or with any other part ("none", "f1", "win").
std::optional<Hotkey> parse_hotkey(std::string_view text);

}  // namespace os
