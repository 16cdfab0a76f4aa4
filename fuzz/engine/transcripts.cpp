// The transcript and session-log readers of every agent kind, each reading
// the bytes as the file it watches. What they give goes out to the desktop,
// so every text in it must be well-formed UTF-8.
#include <sys/mman.h>
#include <unistd.h>

#include <filesystem>
#include <optional>

#include "common/json/reader.h"
#include "fuzz/target.h"
#include "readers/claude_transcript.h"
#include "readers/codex_rollout.h"
#include "readers/gemini_chat.h"
#include "readers/muse_session.h"
#include "readers/pi_session.h"

namespace fuzz {

namespace {

// One file in memory per process, rewritten for each input and read
// through its /proc path; none where memory files are missing.
const std::optional<std::filesystem::path>& log_file() {
    static const std::optional<std::filesystem::path> path = []() -> std::optional<std::filesystem::path> {
        const int fd = ::memfd_create("pv-fuzz-log", 0);
        if (fd < 0) return std::nullopt;
        return std::filesystem::path("/proc/self/fd") / std::to_string(fd);
    }();
    return path;
}

// Replaces the file's bytes; false when that failed.
bool rewrite(const std::filesystem::path& path, std::string_view bytes) {
    const int fd = std::stoi(path.filename().string());
    return ::ftruncate(fd, 0) == 0 &&
           ::pwrite(fd, bytes.data(), bytes.size(), 0) == static_cast<ssize_t>(bytes.size());
}

std::string check_text(std::string_view what, const std::optional<std::string>& text) {
    if (text && !pv::json::valid_utf8(*text)) return std::string(what) + " is not UTF-8";
    return "";
}

std::string check_status(std::string_view reader, const model::SessionStatus& s) {
    const std::pair<const char*, const std::optional<std::string>*> texts[] = {
        {"last_message", &s.last_message}, {"question", &s.question}, {"question_detail", &s.question_detail},
        {"prompt_id", &s.prompt_id},       {"title", &s.title},       {"session_id", &s.session_id},
    };
    for (const auto& [name, text] : texts)
        if (std::string fault = check_text(name, *text); !fault.empty())
            return std::string(reader) + ": " + fault;
    (void)s.describe();
    return "";
}

std::string check_history(std::string_view reader, const std::vector<model::ChatMessage>& messages) {
    for (const auto& m : messages) {
        if (!pv::json::valid_utf8(m.text)) return std::string(reader) + ": message text is not UTF-8";
        if (std::string fault = check_text("message time", m.at); !fault.empty())
            return std::string(reader) + ": " + fault;
    }
    return "";
}

}  // namespace

std::string transcripts(std::string_view bytes) {
    if (!log_file() || !rewrite(*log_file(), bytes)) return "";  // nothing to read here
    const std::filesystem::path& path = *log_file();
    constexpr std::uint64_t kSince = 1'700'000'000'000;
    std::string fault;
    auto first = [&](std::string f) {
        if (fault.empty()) fault = std::move(f);
    };
    first(check_status("claude_transcript", readers::claude_transcript(path, kSince)));
    first(check_status("codex_rollout", readers::codex_rollout(path, kSince)));
    first(check_text("codex_session_meta", readers::codex_session_meta(path)));
    (void)readers::gemini_chat_lines(path);
    first(check_status("gemini_session_status", readers::gemini_session_status(path, kSince)));
    first(check_history("gemini_history", readers::gemini_history(path)));
    first(check_status("muse_session_status", readers::muse_session_status(path, kSince)));
    first(check_history("muse_history", readers::muse_history(path)));
    first(check_status("pi_session_status", readers::pi_session_status(path, kSince)));
    first(check_history("pi_history", readers::pi_history(path)));
    return fault;
}

}  // namespace fuzz
