/*
 * Shared helpers that map a working folder to its stored text, derive the age bound for session
 * files and pick the newest JSON-lines entry of a folder, turning every filesystem error into an
 * empty result.
 */
#include "readers/session_files.h"

#include <cstdlib>
#include <system_error>

#include "common/utf8.h"
#include "readers/file_meta.h"

namespace readers {

namespace fs = std::filesystem;

std::string folder_text(std::string_view cwd) {
    std::error_code ec;
    // canonical needs the path to exist; on any error the text as given is used instead.
    const fs::path canonical = fs::canonical(fs::path(cwd), ec);
    if (ec || canonical.empty()) return pv::utf8_lossy(cwd);
    return pv::utf8_lossy(std::string_view(canonical.native()));
}

// The check below 60 keeps the subtraction from wrapping; start_s 100 gives (100 - 60) * 1000 =
// 40000 ms.
std::uint64_t since_bound_ms(std::uint64_t start_s) { return start_s < 60 ? 0 : (start_s - 60) * 1000; }

bool is_jsonl(const fs::path& path) { return path.extension() == ".jsonl"; }

std::optional<SessionFile> newest_jsonl(const fs::path& folder, std::uint64_t bound_ms, bool files_only) {
    std::optional<SessionFile> best;
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    // An error in the middle of the listing ends the loop, and the best entry found so far is
    // still returned.
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        const fs::path& path = it->path();
        if (!is_jsonl(path)) continue;
        if (files_only) {
            std::error_code type_ec;
            // A failed type check counts as not a regular file.
            if (!fs::is_regular_file(path, type_ec)) continue;
        }
        const auto meta = file_meta(path);
        if (!meta || meta->modified_ms < bound_ms) continue;
        // Of equal times the later entry wins.
        if (!best || meta->modified_ms >= best->modified_ms) best = SessionFile{path, meta->modified_ms};
    }
    return best;
}

bool one_segment(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
           name.find('\0') == std::string_view::npos;
}

std::optional<fs::path> env_folder(const char* name) {
    const char* value = std::getenv(name);
    // An empty value is treated like an unset one.
    if (value == nullptr || *value == '\0') return std::nullopt;
    return fs::path(value);
}

}  // namespace readers
