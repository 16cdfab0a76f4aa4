// Kind ids to display names and home pages.
#include <gtest/gtest.h>

#include "model/agents/kinds.h"

namespace {

// Known kind ids map to a fixed display name and, for all but one, a home page. Any other id falls
// back to its first character upper-cased by full Unicode case mapping.
TEST(AgentKinds, DisplayNameAndHomePage) {
    struct Row {
        const char* name;
        const char* kind;
        const char* display;
        bool has_home;
    };
    // Rows 1.x cover the table. Rows 2.x cover the fallback, including bytes that are not UTF-8,
    // which pass through unchanged, and the empty id.
    static const Row rows[] = {
        {"kinds-1.1", "claude", "Claude Code", true},
        {"kinds-1.2", "codex", "Codex", true},
        {"kinds-1.3", "gemini", "Gemini CLI", true},
        {"kinds-1.4", "opencode", "OpenCode", true},
        {"kinds-1.5", "pi", "Pi", true},
        {"kinds-1.6", "qwen", "Qwen Code", true},
        {"kinds-1.7", "cursor", "Cursor", true},
        {"kinds-1.8", "copilot", "Copilot", true},
        {"kinds-1.9", "amp", "Amp", true},
        {"kinds-1.10", "aider", "Aider", true},
        {"kinds-1.11", "goose", "Goose", true},
        {"kinds-1.12", "kimi", "Kimi", true},
        {"kinds-1.13", "droid", "Droid", true},
        {"kinds-1.14", "crush", "Crush", true},
        {"kinds-1.15", "auggie", "Auggie", true},
        {"kinds-1.16", "grok", "Grok", true},
        {"kinds-1.17", "vesmark", "Vesmark", true},
        {"kinds-1.18", "muse", "Muse", false},
        // Outside the table: the first character upper-cased, the rest kept.
        {"kinds-2.1", "Claude", "Claude", false},
        {"kinds-2.2", "claude-code", "Claude-code", false},
        {"kinds-2.3", "9lives", "9lives", false},
        {"kinds-2.4", "-x", "-x", false},
        {"kinds-2.5",
         "\xC3\x9F"
         "eta",
         "SSeta", false},                                                // ß gives SS
        {"kinds-2.6", "\xC3\xA9lan", "\xC3\x89lan", false},              // é gives É
        {"kinds-2.7", "\xEF\xAC\x81le", "FIle", false},                  // the ligature ﬁ gives FI
        {"kinds-2.8", "\xF0\x90\x90\xA8x", "\xF0\x90\x90\x80x", false},  // Deseret, outside the BMP
        {"kinds-2.9", "\xFFzz", "\xFFzz", false},                        // not UTF-8: unchanged
        {"kinds-2.10", "i", "I", false},                                 // root locale, not Turkish
        {"kinds-2.11", "", "", false},
    };
    // SCOPED_TRACE tags each failure with the row name, so a failing case can be found by its id.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(model::agent_display_name(row.kind), row.display);
        // The lookup is exact: "Claude" and "claude-code" fall outside the table and get no home
        // page.
        auto home = model::agent_home_page(row.kind);
        EXPECT_EQ(home.has_value(), row.has_home);
        if (home) {
            // Every home page that is given must use https.
            EXPECT_TRUE(home->starts_with("https://"));
        }
    }
}

}  // namespace
