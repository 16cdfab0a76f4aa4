/*
 * Reads Claude Code's per-process live files into a map keyed by pid, and maps a session's entry
 * point to the desktop app that hosts it. The no-argument form only supplies the default folder.
 * The listing loop passes over files that the small-file reader or the ClaudeLive parser reject,
 * rather than failing.
 */
#include "procs/claude_live_files.h"

#include <system_error>

#include "platform/support.h"
#include "procs/app_session.h"
#include "readers/small_file.h"

namespace procs {

namespace {

namespace fs = std::filesystem;

// Byte cap handed to read_small_text for each live file.
constexpr std::uint64_t kMaxLiveFileBytes = 64 * 1024;  // a live file is a few hundred bytes

struct EntryApp {
    std::string_view entrypoint;
    std::string_view app;
};

// Searched in order by claude_app_for_entrypoint. Each entry point appears once, so the first
// match is the only match.
constexpr EntryApp kDesktopEntryPoints[] = {
    {"local-agent", kCoworkApp},           {"local_agent", kCoworkApp},
    {"remote_cowork", kCoworkApp},         {"claude-desktop", kClaudeDesktopApp},
    {"remote_desktop", kClaudeDesktopApp}, {"claude-desktop-3p", kClaudeDesktopApp},
};

}  // namespace

ClaudeLiveMap claude_live_sessions() {
    return claude_live_sessions(platform::home_dir() / ".claude/sessions");
}

ClaudeLiveMap claude_live_sessions(const fs::path& sessions_dir) {
    ClaudeLiveMap live;
    std::error_code ec;
    fs::directory_iterator it(sessions_dir, ec);
    // increment(ec) is used instead of ++ so a listing error ends the loop with what has been
    // gathered, instead of throwing.
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        const fs::path& file = it->path();
        if (file.extension() != ".json") continue;
        std::optional<std::string> text = readers::read_small_text(file, kMaxLiveFileBytes);
        if (!text) continue;
        auto record = model::ClaudeLive::read(*text);
        if (!record.ok()) continue;
        // insert_or_assign, not emplace, is what lets the file listed later replace an earlier one
        // with the same pid.
        live.insert_or_assign(record->pid, std::move(record).value());
    }
    return live;
}

std::optional<std::string_view> claude_app_for_entrypoint(std::string_view entrypoint) {
    for (const EntryApp& e : kDesktopEntryPoints)
        if (e.entrypoint == entrypoint) return e.app;
    return std::nullopt;
}

}  // namespace procs
