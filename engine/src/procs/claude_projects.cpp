/*
 * Locates Claude Code transcripts under the projects folder and reads desktop-app sessions out of
 * them. claude_desktop_sessions walks every project folder and keeps .jsonl files young enough by
 * modification time. desktop_session then reads the head lines of each one for its first entry
 * point. claude_transcript_by_id checks the caller-owned TranscriptIndex before scanning project
 * folders and records what it finds. prune_missing drops index entries whose files can no longer
 * be read. newest_project_transcript picks a folder's freshest unclaimed file.
 */
#include "procs/claude_projects.h"

#include <algorithm>
#include <system_error>

#include "common/json/reader.h"
#include "common/utf8.h"
#include "platform/support.h"
#include "procs/claude_live_files.h"
#include "readers/file_meta.h"
#include "readers/json_lines.h"
#include "readers/small_file.h"

namespace procs {

namespace {

namespace fs = std::filesystem;

bool ascii_alnum(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// Whether a text can stand as one file name inside a folder.
bool one_segment(std::string_view s) {
    // Keeps a session id from adding "..", "." or extra '/'-separated parts to the path it is
    // joined to.
    return !s.empty() && s != "." && s != ".." && s.find('/') == std::string_view::npos &&
           s.find('\0') == std::string_view::npos;
}

// The session a desktop-app transcript yields, from its first lines.
std::optional<AppSession> desktop_session(const fs::path& file, std::uint64_t modified_ms) {
    readers::LineReader lines(file, kDesktopHeadBytes);
    for (int n = 0; n < kDesktopHeadLines; ++n) {
        std::optional<std::string> line = lines.next();
        // A missing line (end of file or the reader's limit) or one that is not valid UTF-8 ends
        // the search for the whole file. A line that is merely not JSON, or has no text
        // "entrypoint", is skipped.
        if (!line || !pv::json::valid_utf8(*line)) return std::nullopt;
        auto value = pv::json::parse(*line);
        if (!value.ok()) continue;
        const std::optional<std::string_view> entrypoint = readers::text_member(*value, "entrypoint");
        if (!entrypoint) continue;
        // The first entry point decides for the whole file.
        const std::optional<std::string_view> app = claude_app_for_entrypoint(*entrypoint);
        // A non-desktop entry point rejects the file, even if a later line would name a desktop
        // app.
        if (!app) return std::nullopt;
        AppSession s;
        if (auto id = readers::text_member(*value, "sessionId")) {
            s.id = std::string(*id);
        } else {
            // The stem is the file name less ".jsonl", converted lossily to UTF-8. An empty result
            // leaves no id, so the file yields nothing.
            s.id = pv::utf8_lossy(file.stem().native());
            if (s.id.empty()) return std::nullopt;
        }
        s.transcript = file;
        if (auto cwd = readers::text_member(*value, "cwd")) s.cwd = std::string(*cwd);
        s.app = std::string(*app);
        s.updated = modified_ms;
        return s;
    }
    return std::nullopt;
}

}  // namespace

fs::path claude_projects() { return platform::home_dir() / ".claude/projects"; }

// Works on bytes. An ASCII letter or digit is copied. Any other lead byte emits one '-' and, when
// it is 0xC0 or above, swallows the following continuation bytes.
std::string claude_project_name(std::string_view cwd) {
    std::string out;
    out.reserve(cwd.size());
    for (std::size_t i = 0; i < cwd.size();) {
        const auto c = static_cast<unsigned char>(cwd[i]);
        if (ascii_alnum(c)) {
            out.push_back(static_cast<char>(c));
            ++i;
            continue;
        }
        out.push_back('-');
        // One '-' per character: skip the continuation bytes of a UTF-8 sequence.
        ++i;
        // For "é" (0xC3 0xA9): 0xC3 gives '-' and 0xA9 is skipped, so the result is one '-'. A
        // stray continuation byte on its own is below 0xC0 and gets its own '-'.
        if (c >= 0xC0)
            while (i < cwd.size() && (static_cast<unsigned char>(cwd[i]) & 0xC0) == 0x80) ++i;
    }
    return out;
}

std::vector<AppSession> claude_desktop_sessions(std::uint64_t now_ms) {
    return claude_desktop_sessions(claude_projects(), now_ms);
}

std::vector<AppSession> claude_desktop_sessions(const fs::path& projects, std::uint64_t now_ms) {
    std::vector<AppSession> out;
    std::error_code ec;
    fs::directory_iterator folders(projects, ec);
    for (; !ec && folders != fs::directory_iterator(); folders.increment(ec)) {
        std::error_code ec2;
        // A separate error code means an unreadable entry, or a plain file, in the projects folder
        // only skips that entry, and the outer listing goes on.
        fs::directory_iterator files(folders->path(), ec2);
        for (; !ec2 && files != fs::directory_iterator(); files.increment(ec2)) {
            const fs::path& file = files->path();
            if (file.extension() != ".jsonl") continue;
            const auto meta = readers::file_meta(file);
            if (!meta) continue;
            // Clamped so a file stamped after now_ms counts as age 0. Plain unsigned subtraction
            // would wrap to a huge age and drop the file.
            const std::uint64_t age = now_ms > meta->modified_ms ? now_ms - meta->modified_ms : 0;
            if (age > kDesktopSessionAgeMs) continue;
            if (auto session = desktop_session(file, meta->modified_ms)) out.push_back(std::move(*session));
        }
    }
    return out;
}

std::optional<fs::path> claude_transcript_by_id(TranscriptIndex& index, std::string_view session_id) {
    return claude_transcript_by_id(index, claude_projects(), session_id);
}

std::optional<fs::path> claude_transcript_by_id(TranscriptIndex& index, const fs::path& projects,
                                                std::string_view session_id) {
    const std::string id(session_id);
    // An indexed path is trusted only while its metadata still reads. Otherwise the lookup falls
    // through to a fresh scan of the folders.
    if (auto it = index.find(id); it != index.end() && readers::file_meta(it->second)) return it->second;
    const std::string file_name = id + ".jsonl";
    // Checked before any folder is joined with the id.
    if (!one_segment(file_name) || !one_segment(id)) return std::nullopt;
    std::error_code ec;
    fs::directory_iterator folders(projects, ec);
    for (; !ec && folders != fs::directory_iterator(); folders.increment(ec)) {
        fs::path candidate = folders->path() / file_name;
        if (!readers::file_meta(candidate)) continue;
        // Caching the hit lets later calls skip the folder scan while the file remains.
        index.insert_or_assign(id, candidate);
        return candidate;
    }
    return std::nullopt;
}

void prune_missing(TranscriptIndex& index) {
    // std::erase_if on the unordered_map removes every entry whose path no longer yields metadata.
    std::erase_if(index, [](const auto& entry) { return !readers::file_meta(entry.second); });
}

std::optional<std::pair<fs::path, std::uint64_t>> newest_project_transcript(
    const fs::path& folder, const std::vector<fs::path>& claimed, std::uint64_t since_ms) {
    std::optional<std::pair<fs::path, std::uint64_t>> best;
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        const fs::path& file = it->path();
        if (file.extension() != ".jsonl") continue;
        // Claimed paths are compared with path equality, one linear search per file.
        if (std::find(claimed.begin(), claimed.end(), file) != claimed.end()) continue;
        const auto meta = readers::file_meta(file);
        if (!meta || meta->modified_ms < since_ms) continue;
        // Both bounds are inclusive. A file stamped exactly at since_ms qualifies, and >= lets the
        // later-listed of equal times win.
        if (!best || meta->modified_ms >= best->second) best = std::pair(file, meta->modified_ms);
    }
    return best;
}

}  // namespace procs
