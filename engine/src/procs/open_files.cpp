/*
 * Finds Codex rollouts by reading the symbolic links under a process's fd folder and picks the
 * newest per process. Each result is kept with the steady-clock instant of its lookup, so scans
 * inside the reuse window skip /proc. The muse lookup uses the same cache but stores only empty
 * results. The working folder comes from parsing a rollout's first JSON line.
 */
#include "procs/open_files.h"

#include <algorithm>
#include <string_view>
#include <system_error>

#include "common/json/reader.h"
#include "readers/file_meta.h"
#include "readers/json_lines.h"
#include "readers/small_file.h"

namespace procs {

namespace fs = std::filesystem;

namespace {

// The cached lookup of `pid` when it is recent enough.
const PidFile* recent(const PidFiles& cache, std::uint32_t pid, Instant now) {
    auto it = cache.find(pid);
    if (it == cache.end()) return nullptr;
    // Whole seconds, truncated: a lookup 14.9 seconds old is reused, and one 15.0 seconds old runs
    // again.
    if (std::chrono::duration_cast<std::chrono::seconds>(now - it->second.at) >= kPidFileReuse)
        return nullptr;
    return &it->second;
}

}  // namespace

bool is_codex_rollout_path(const fs::path& path) {
    if (path.extension() != ".jsonl") return false;
    bool after_codex = false;
    // after_codex holds only for the component right after ".codex", so
    // "/h/.codex/sessions/a.jsonl" matches but "/h/.codex/x/sessions/a.jsonl" does not.
    for (const fs::path& part : path) {
        if (after_codex && part == "sessions") return true;
        after_codex = part == ".codex";
    }
    return false;
}

std::vector<fs::path> open_files(std::uint32_t pid) { return open_files("/proc", pid); }

std::vector<fs::path> open_files(const fs::path& proc_root, std::uint32_t pid) {
    std::vector<fs::path> out;
    std::error_code ec;
    fs::directory_iterator it(proc_root / std::to_string(pid) / "fd", ec);
    // An fd folder that cannot be opened, or a failed step, ends the loop with the paths found so
    // far.
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        std::error_code link_ec;
        fs::path target = fs::read_symlink(it->path(), link_ec);
        // A deleted file reads "<path> (deleted)", which fails the extension test.
        if (!link_ec && target.is_absolute() && is_codex_rollout_path(target))
            out.push_back(std::move(target));
    }
    // Several descriptors can point at one file; sorting and then unique leaves each path once.
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

std::optional<fs::path> codex_rollout_for_pid(PidFiles& cache, std::uint32_t pid, Instant now) {
    return codex_rollout_for_pid(cache, "/proc", pid, now);
}

std::optional<fs::path> codex_rollout_for_pid(PidFiles& cache, const fs::path& proc_root, std::uint32_t pid,
                                              Instant now) {
    if (const PidFile* kept = recent(cache, pid, now)) return kept->path;
    std::optional<fs::path> best;
    std::uint64_t best_ms = 0;
    for (fs::path& file : open_files(proc_root, pid)) {
        const auto meta = readers::file_meta(file);
        if (!meta) continue;
        // With >=, a later file with an equal time wins, and because the list is sorted that is
        // the greater path.
        if (!best || meta->modified_ms >= best_ms) {
            best = std::move(file);
            best_ms = meta->modified_ms;
        }
    }
    // An empty result is stored too, so a process holding no rollout is not listed again inside
    // the window.
    cache.insert_or_assign(pid, PidFile{now, best});
    return best;
}

std::optional<fs::path> muse_session_for_pid(PidFiles& cache, std::uint32_t pid, Instant now) {
    if (const PidFile* kept = recent(cache, pid, now)) return kept->path;
    cache.insert_or_assign(pid, PidFile{now, std::nullopt});
    return std::nullopt;
}

std::optional<std::string> codex_rollout_cwd(const fs::path& path) {
    readers::LineReader lines(path, kRolloutFirstLineBytes);
    std::optional<std::string> first = lines.next();
    if (!first || !pv::json::valid_utf8(*first)) return std::nullopt;
    auto value = pv::json::parse(*first);
    if (!value.ok()) return std::nullopt;
    const pv::json::Value* payload = readers::member(*value, "payload");
    if (payload == nullptr) return std::nullopt;
    auto cwd = readers::text_member(*payload, "cwd");
    if (!cwd) return std::nullopt;
    return std::string(*cwd);
}

}  // namespace procs
