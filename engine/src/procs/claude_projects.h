// Claude Code's transcripts under the home folder's ".claude/projects": one
// folder per working folder, one "<session id>.jsonl" per session. Found by
// session id, guessed as the newest of a working folder's files, and read for
// the sessions that the Claude desktop app runs. Nothing here fails: what
// cannot be listed or read contributes nothing.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "procs/app_session.h"

namespace procs {

// A desktop-app transcript is read when modified at most this long ago.
inline constexpr std::uint64_t kDesktopSessionAgeMs = 259'200'000;  // 72 hours
// Lines of a transcript read for its entry point, and the bytes they may take.
inline constexpr int kDesktopHeadLines = 40;
inline constexpr std::uint64_t kDesktopHeadBytes = 8 * 1024 * 1024;

// The home folder's ".claude/projects" (CLAUDE_CONFIG_DIR is not consulted).
std::filesystem::path claude_projects();

// The name Claude Code gives the project folder of a working folder: every
// character that is not an ASCII letter or digit becomes one '-'
// ("/home/me/my app 2" gives "-home-me-my-app-2"; "é" gives one '-').
std::string claude_project_name(std::string_view cwd);

// The sessions of the Claude desktop app: the "jsonl" files of each project
// folder, in listing order, modified no more than 72 hours before `now_ms`
// (a file modified later than now counts as 0 ms old), whose first line with
// a text "entrypoint" among the first 40 names a desktop app. The id is that
// line's "sessionId" when it is text, else the file's stem; the cwd that line's
// "cwd" when it is text; `updated` the file's modification time.
std::vector<AppSession> claude_desktop_sessions(std::uint64_t now_ms);
std::vector<AppSession> claude_desktop_sessions(const std::filesystem::path& projects, std::uint64_t now_ms);

// Session id -> transcript found for it.
using TranscriptIndex = std::unordered_map<std::string, std::filesystem::path>;

// The transcript "<session_id>.jsonl" in some project folder: the indexed path
// while its file is there, else the first project folder (listing order) that
// holds the file, which the index then keeps. Nothing when no folder holds it,
// and for an id that is not one path segment.
std::optional<std::filesystem::path> claude_transcript_by_id(TranscriptIndex& index,
                                                             std::string_view session_id);
std::optional<std::filesystem::path> claude_transcript_by_id(TranscriptIndex& index,
                                                             const std::filesystem::path& projects,
                                                             std::string_view session_id);

// Drops the entries whose file's metadata can no longer be read (the scanner
// does this for its session-id indexes at the end of every scan).
void prune_missing(TranscriptIndex& index);

// The newest "jsonl" file of `folder` that is not in `claimed` and was
// modified at or after `since_ms`, with its modification time; of equal
// times the one listed later. Nothing when none qualifies.
std::optional<std::pair<std::filesystem::path, std::uint64_t>> newest_project_transcript(
    const std::filesystem::path& folder, const std::vector<std::filesystem::path>& claimed,
    std::uint64_t since_ms);

}  // namespace procs
