// Display labels of stored shortcut texts.
#include "model/hotkey_label.h"

#include <gtest/gtest.h>

namespace {

TEST(HotkeyLabel, Rows) {
    struct Row {
        const char* stored;
        const char* want;
    };
    const Row rows[] = {
        // The settings' choices.
        {"ctrl+alt+space", "Ctrl+Alt+Space"},
        {"ctrl+shift+space", "Ctrl+Shift+Space"},
        {"ctrl+alt+l", "Ctrl+Alt+L"},
        {"ctrl+alt+p", "Ctrl+Alt+P"},
        {"ctrl+alt+k", "Ctrl+Alt+K"},
        {"none", "None"},
        // Only the exact lower-case text is special.
        {"None", "None"},
        {"NONE", "NONE"},
        {"none+x", "None+X"},
        // Empty parts are kept.
        {"", ""},
        {"ctrl+", "Ctrl+"},
        {"ctrl++p", "Ctrl++P"},
        {"+p", "+P"},
        // The rest of a part keeps its case; the full mapping may grow a part.
        {"CTRL+alt+space", "CTRL+Alt+Space"},
        {"\u00dfa+\u00e9", "SSa+\u00c9"},
        {"1+ctrl", "1+Ctrl"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.stored);
        EXPECT_EQ(model::hotkey_label(row.stored), row.want);
    }
}

}  // namespace
