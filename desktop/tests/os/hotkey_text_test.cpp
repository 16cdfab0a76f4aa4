// Stored shortcut texts read as a key and modifiers.
#include "os/hotkey_text.h"

#include <gtest/gtest.h>

namespace {

using os::Hotkey;

TEST(HotkeyText, Rows) {
    struct Row {
        const char* text;
        std::optional<Hotkey> want;
    };
    const Row rows[] = {
        {"ctrl+alt+space", Hotkey{0x20, true, true, false}},
        {"CTRL+Alt+P", Hotkey{0x50, true, true, false}},
        {"ctrl+shift+space", Hotkey{0x20, true, false, true}},
        {"alt+z", Hotkey{0x5A, false, true, false}},
        {"ctrl+alt+7", Hotkey{0x37, true, true, false}},
        {"ctrl+a+b", Hotkey{0x42, true, false, false}},            // the last key part wins
        {"ctrl+ctrl+space+alt", Hotkey{0x20, true, true, false}},  // order and repeats do not matter
        // Not enough modifiers or no key.
        {"shift+p", std::nullopt},
        {"p", std::nullopt},
        {"ctrl+alt", std::nullopt},
        // Empty parts.
        {"", std::nullopt},
        {"ctrl+", std::nullopt},
        {"+p", std::nullopt},
        {"ctrl++p", std::nullopt},
        // Parts outside the table; parts are not trimmed.
        {"none", std::nullopt},
        {"ctrl + p", std::nullopt},
        {"ctrl+alt+f1", std::nullopt},
        {"control+p", std::nullopt},
        {"win+p", std::nullopt},
        {"ctrl+\u00e9", std::nullopt},
        {"ctrl+ab", std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(os::parse_hotkey(row.text), row.want);
    }
}

}  // namespace
