#include "procs/codex_rollouts.h"

#include <algorithm>
#include <system_error>

#include "common/utf8.h"
#include "model/time.h"
#include "platform/forward_slashes.h"
#include "platform/support.h"
#include "readers/codex_rollout.h"
#include "readers/file_meta.h"

namespace procs {

namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t kSecondsPerDay = 86'400;

// Adds the "jsonl" entries of one folder; an unreadable folder adds nothing.
void list_day(const fs::path& day, std::vector<fs::path>& out) {
    std::error_code ec;
    fs::directory_iterator it(day, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        const fs::path& entry = it->path();
        if (entry.extension() == ".jsonl") out.push_back(entry);
    }
}

}  // namespace

fs::path codex_rollouts() { return platform::home_dir() / ".codex" / "sessions"; }

std::vector<fs::path> codex_rollout_files(const fs::path& root, std::uint64_t start_s) {
    return codex_rollout_files(root, start_s, platform::unix_millis() / 1000);
}

std::vector<fs::path> codex_rollout_files(const fs::path& root, std::uint64_t start_s, std::uint64_t now_s) {
    // Whole UTC days, from the day before the start to the day after today:
    // stepping from the start's own time of day could stop a day short of
    // tomorrow, where a zone ahead of UTC files its rollouts.
    std::vector<fs::path> files;
    const std::uint64_t today = now_s / kSecondsPerDay * kSecondsPerDay;
    const std::uint64_t end = today + std::min(kSecondsPerDay, ~std::uint64_t{0} - today);
    const std::uint64_t start_day = start_s / kSecondsPerDay * kSecondsPerDay;
    const std::uint64_t first = start_day < kSecondsPerDay ? 0 : start_day - kSecondsPerDay;
    for (std::uint64_t t = first; t <= end; t += kSecondsPerDay) {
        if (t > model::kMaxWireEpochMs / 1000) break;               // past the year 9999
        const std::string date = model::format_epoch_ms(t * 1000);  // "YYYY-MM-DDT..."
        list_day(root / date.substr(0, 4) / date.substr(5, 2) / date.substr(8, 2), files);
    }
    std::sort(files.begin(), files.end());
    files.erase(std::unique(files.begin(), files.end()), files.end());
    return files;
}

bool same_folder(std::string_view a, const fs::path& b) {
    return platform::forward_slashes(a) == platform::forward_slashes(pv::utf8_lossy(b.native()));
}

std::optional<RolloutChoice> newest_codex_rollout(std::vector<fs::path> files,
                                                  const std::vector<fs::path>& taken, std::uint64_t cutoff_ms,
                                                  const fs::path& cwd) {
    std::optional<RolloutChoice> best;
    for (fs::path& file : files) {
        if (std::find(taken.begin(), taken.end(), file) != taken.end()) continue;
        const auto meta = readers::file_meta(file);
        if (!meta || meta->modified_ms < cutoff_ms) continue;
        const auto folder = readers::codex_session_meta(file);
        if (!folder || !same_folder(*folder, cwd)) continue;
        if (!best || meta->modified_ms >= best->second)
            best = RolloutChoice{std::move(file), meta->modified_ms};
    }
    return best;
}

}  // namespace procs
