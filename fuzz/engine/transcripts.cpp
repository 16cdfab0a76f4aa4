// The transcript and session-log readers of every agent kind, each reading
// the bytes as the file it watches. What they give goes out to the desktop,
// so every text in it must be well-formed UTF-8.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "common/json/reader.h"
#include "fuzz/target.h"
#include "readers/claude_transcript.h"
#include "readers/codex_rollout.h"
#include "readers/gemini_chat.h"
#include "readers/muse_session.h"
#include "readers/pi_session.h"

namespace fuzz {

namespace {

// One file per process, rewritten for each input; in memory where there is /dev/shm.
const std::filesystem::path& log_file() {
    static const std::filesystem::path path = [] {
        std::error_code ec;
        std::filesystem::path base = std::filesystem::is_directory("/dev/shm", ec)
                                         ? std::filesystem::path("/dev/shm")
                                         : std::filesystem::temp_directory_path();
        return base / ("pv-fuzz-log-" + std::to_string(::getpid()) + ".jsonl");
    }();
    return path;
}

// Removes the file when the process ends.
struct RemoveAtExit {
    ~RemoveAtExit() {
        std::error_code ec;
        std::filesystem::remove(log_file(), ec);
    }
};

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
    static RemoveAtExit remove_at_exit;
    const std::filesystem::path& path = log_file();
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        if (!out) return "";  // the file could not be written: nothing to read
    }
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
