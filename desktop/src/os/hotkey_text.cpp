/*
 * Splits a shortcut text at '+' and folds each part, ignoring ASCII case, into a modifier or the
 * main key, refusing the whole text at any empty or unknown part.
 */
#include "os/hotkey_text.h"

#include <string>

namespace os {

namespace {

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

std::optional<Hotkey> parse_hotkey(std::string_view text) {
    Hotkey hotkey;
    bool has_key = false;
    for (std::size_t start = 0;;) {
        const std::size_t plus = text.find('+', start);
        // "ctrl++p" yields an empty middle part and fails, as does a trailing '+'.
        const std::string_view raw = text.substr(start, plus == std::string_view::npos ? plus : plus - start);
        if (raw.empty()) return std::nullopt;
        std::string part(raw);
        for (char& c : part) c = ascii_lower(c);
        if (part == "ctrl") {
            hotkey.ctrl = true;
        } else if (part == "alt") {
            hotkey.alt = true;
        } else if (part == "shift") {
            hotkey.shift = true;
        } else if (part == "space") {
            hotkey.key = 0x20;
            has_key = true;
        } else if (part.size() == 1 &&
                   ((part[0] >= 'a' && part[0] <= 'z') || (part[0] >= '0' && part[0] <= '9'))) {
            // The key is stored upper-case from the original character: "Ctrl+Alt+p" gives 0x50,
            // "ctrl+alt+7" gives 0x37.
            hotkey.key = static_cast<std::uint32_t>(
                static_cast<unsigned char>(raw[0] >= 'a' && raw[0] <= 'z' ? raw[0] - 'a' + 'A' : raw[0]));
            has_key = true;
        } else {
            return std::nullopt;
        }
        if (plus == std::string_view::npos) break;
        start = plus + 1;
    }
    // Shift alone is not enough: "shift+a" is refused.
    if (!has_key || !(hotkey.ctrl || hotkey.alt)) return std::nullopt;
    return hotkey;
}

}  // namespace os
