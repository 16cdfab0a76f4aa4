/*
 * Checks procs::kind_from_name against one table: each row pairs a program name with the AgentKind
 * it must yield, or with no kind at all. The rows fall into three groups: each exact name, the
 * names that begin with "muse-bin-", and near misses that must match nothing because the
 * comparison is byte for byte. Every row runs even after a failure, and the row's label names the
 * failing case.
 */
#include "procs/kind_from_name.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

using model::AgentKind;

TEST(KindFromName, Table) {
    struct Row {
        const char* name;
        // A std::string rather than a C string, so a row can carry an embedded NUL. kind-3.9
        // builds "claude" plus a NUL as seven bytes, where a char pointer would stop at six.
        std::string program;
        std::optional<AgentKind> want;
    };
    static const Row kRows[] = {
        {"kind-1.1", "claude", AgentKind::Claude},
        {"kind-1.2", "codex", AgentKind::Codex},
        {"kind-1.3", "opencode", AgentKind::Opencode},
        {"kind-1.4", "pi", AgentKind::Pi},
        {"kind-1.5", "gemini", AgentKind::Gemini},
        {"kind-1.6", "grok", AgentKind::Grok},
        {"kind-1.7", "cursor-agent", AgentKind::Cursor},
        {"kind-1.8", "qwen", AgentKind::Qwen},
        {"kind-1.9", "goose", AgentKind::Goose},
        {"kind-1.10", "aider", AgentKind::Aider},
        {"kind-1.11", "amp", AgentKind::Amp},
        {"kind-1.12", "copilot", AgentKind::Copilot},
        {"kind-1.13", "kimi", AgentKind::Kimi},
        {"kind-1.14", "droid", AgentKind::Droid},
        {"kind-1.15", "crush", AgentKind::Crush},
        {"kind-1.16", "auggie", AgentKind::Auggie},
        {"kind-1.17", "muse", AgentKind::Muse},
        {"kind-1.18", "vesmark", AgentKind::Vesmark},
        // "muse-bin-" and anything longer that starts with it; nothing shorter.
        {"kind-2.1 muse-bin- alone", "muse-bin-", AgentKind::Muse},
        {"kind-2.2 muse-bin-x64", "muse-bin-x64", AgentKind::Muse},
        {"kind-2.3 muse-bin is 8 bytes", "muse-bin", std::nullopt},
        {"kind-2.4 muse-binx", "muse-binx", std::nullopt},
        {"kind-2.5 musex", "musex", std::nullopt},
        {"kind-2.6 Muse-bin-x64", "Muse-bin-x64", std::nullopt},
        // Compared byte for byte: no case folding, trimming or extension handling.
        {"kind-3.1 capital C", "Claude", std::nullopt},
        {"kind-3.2 bare cursor", "cursor", std::nullopt},
        {"kind-3.3 cursor-agent with suffix", "cursor-agent-x", std::nullopt},
        {"kind-3.4 empty", "", std::nullopt},
        {"kind-3.5 leading space", " claude", std::nullopt},
        {"kind-3.6 trailing newline", "claude\n", std::nullopt},
        {"kind-3.7 extension", "claude.exe", std::nullopt},
        {"kind-3.8 path", "/usr/bin/claude", std::nullopt},
        {"kind-3.9 embedded NUL", std::string("claude\0", 7), std::nullopt},
        {"kind-3.10 prefix of a name", "clau", std::nullopt},
    };
    for (const auto& row : kRows) {
        SCOPED_TRACE(row.name);
        // Comparing the optionals whole means an empty result equals only an empty want, and a
        // kind equals only the same kind.
        EXPECT_EQ(procs::kind_from_name(row.program), row.want);
    }
}
