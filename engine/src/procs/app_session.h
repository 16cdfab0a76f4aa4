// One session that a desktop application runs: a session of the Claude
// desktop app ("Claude Desktop" or "Cowork") or a thread of the Codex app.
// The scanner keeps the applications' lists together, newest first.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace procs {

inline constexpr std::string_view kClaudeDesktopApp = "Claude Desktop";
inline constexpr std::string_view kCoworkApp = "Cowork";
inline constexpr std::string_view kCodexApp = "Codex app";

struct AppSession {
    std::string id;                    // Claude session id, or Codex thread id
    std::filesystem::path transcript;  // transcript (Claude) or rollout (Codex app) file
    std::optional<std::string> cwd;    // working folder the app recorded
    std::optional<std::string> title;  // the thread's title (Codex app); never set for Claude
    std::string app;                   // kClaudeDesktopApp, kCoworkApp or kCodexApp
    std::uint64_t updated = 0;         // last activity, ms since the epoch

    bool operator==(const AppSession&) const = default;
};

}  // namespace procs
