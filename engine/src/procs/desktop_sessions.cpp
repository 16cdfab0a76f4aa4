/*
 * Merges the Claude and Codex desktop sessions into one list ordered newest first.
 */
#include "procs/desktop_sessions.h"

#include <algorithm>

#include "procs/claude_projects.h"
#include "procs/codex_app.h"

namespace procs {

void sort_newest_first(std::vector<AppSession>& sessions) {
    // A stable sort keeps Claude sessions ahead of Codex ones of equal time, and keeps listing
    // order within each source.
    std::stable_sort(sessions.begin(), sessions.end(),
                     [](const AppSession& a, const AppSession& b) { return a.updated > b.updated; });
}

std::vector<AppSession> desktop_app_sessions(std::uint64_t now_ms) {
    std::vector<AppSession> all = claude_desktop_sessions(now_ms);
    for (AppSession& thread : codex_app_threads(now_ms)) all.push_back(std::move(thread));
    sort_newest_first(all);
    return all;
}

}  // namespace procs
