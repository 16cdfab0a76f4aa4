// The sessions of both desktop applications together: the Claude desktop
// app's, then the Codex app's threads, newest first. The scanner reads this
// list at most every 30 seconds and keeps it in between.
#pragma once

#include <cstdint>
#include <vector>

#include "procs/app_session.h"

namespace procs {

// The list is read again when it is this old (whole seconds).
inline constexpr std::uint64_t kDesktopSessionsReuseSeconds = 30;

// Sorts by `updated`, newest first; sessions of equal times keep their order.
void sort_newest_first(std::vector<AppSession>& sessions);

// claude_desktop_sessions(now_ms) followed by codex_app_threads(now_ms),
// sorted newest first.
std::vector<AppSession> desktop_app_sessions(std::uint64_t now_ms);

}  // namespace procs
