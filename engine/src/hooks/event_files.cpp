/*
 * Lists the live hook events of the events folder, deleting stale files along the way, and finds
 * an agent process's open prompt among them. open_prompt_for_pid without a list reads the folder
 * itself, so it also deletes stale files.
 */
#include "hooks/event_files.h"

#include <algorithm>
#include <system_error>

#include "hooks/event_store.h"
#include "platform/support.h"

namespace hooks {

namespace fs = std::filesystem;

std::vector<model::HookEvent> event_files() { return event_files(events_dir(), platform::unix_millis()); }

std::vector<model::HookEvent> event_files(const fs::path& dir, std::uint64_t now_ms) {
    std::vector<model::HookEvent> live;
    std::error_code ec;
    fs::directory_iterator it(dir, ec);
    if (ec) return live;
    // The cutoff saturates at zero, so a clock below 24 hours cannot underflow. Example: now
    // 100,000,000 gives a cutoff of 13,600,000, so an event at 13,599,999 is deleted.
    const std::uint64_t cutoff = now_ms > kStaleAfterMs ? now_ms - kStaleAfterMs : 0;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        // A listing error partway through ends the walk, keeping the events gathered so far.
        if (ec) break;
        const fs::path& path = it->path();
        if (path.extension() != ".json") continue;
        auto event = read_event(path);
        if (!event) continue;
        if (event->at < cutoff) {
            std::error_code ignored;
            fs::remove(path, ignored);
            continue;
        }
        live.push_back(std::move(*event));
    }
    return live;
}

model::SessionStatus event_status(const model::HookEvent& event) {
    return model::SessionStatus::from_hook_event(event);
}

std::optional<std::string> open_prompt_for_pid(std::uint32_t pid) {
    return open_prompt_for_pid(event_files(), pid);
}

std::optional<std::string> open_prompt_for_pid(const std::vector<model::HookEvent>& live, std::uint32_t pid) {
    const model::HookEvent* newest = nullptr;
    for (const model::HookEvent& e : live) {
        if (std::find(e.ancestors.begin(), e.ancestors.end(), pid) == e.ancestors.end()) continue;
        // The >= lets a later-listed event with an equal time replace an earlier one.
        if (newest == nullptr || e.at >= newest->at) newest = &e;
    }
    // Only the newest event is judged; an older event with an open prompt is ignored once a newer
    // one for that pid exists.
    if (newest == nullptr || newest->state != model::AgentState::NeedsInput || !newest->question_kind ||
        *newest->question_kind == model::QuestionKind::Other)
        return std::nullopt;
    return newest->prompt_id;
}

}  // namespace hooks
