/*
 * Picks the agent processes out of one process table. agent_candidates keeps processes with a
 * terminal or a desktop-hosted live file and gives each a kind. drop_nested removes inner
 * processes that sit under a same-kind candidate. ordered_agents fixes the output order.
 * folder_text trims trailing separators from a working folder but keeps roots intact.
 */
#include "procs/candidates.h"

#include <algorithm>

#include "common/utf8.h"
#include "procs/classify.h"

namespace procs {

bool desktop_hosted(const model::ClaudeLive& live) {
    return live.entrypoint && claude_app_for_entrypoint(*live.entrypoint).has_value();
}

Candidates agent_candidates(const ProcTable& table, const ClaudeLiveMap& live) {
    Candidates out;
    for (const auto& [pid, entry] : table) {
        auto l = live.find(pid);
        const bool hosted = l != live.end() && desktop_hosted(l->second);
        // A process without a terminal is kept only when the desktop app hosts it.
        if (!entry.tty && !hosted) continue;
        if (auto kind = classify_command_line(entry))
            out.emplace(pid, *kind);
        else if (hosted)
            out.emplace(pid, model::AgentKind::Claude);
    }
    return out;
}

void drop_nested(Candidates& candidates, const ProcTable& table) {
    std::vector<std::uint32_t> nested;
    for (const auto& [pid, kind] : candidates) {
        // The whole ancestor chain is checked. Example: a claude wrapper 100 starting claude 120
        // drops 120, while a codex process under claude stays.
        for (const ProcEntry* up : ancestor_chain(table, pid)) {
            auto it = candidates.find(up->pid);
            if (it != candidates.end() && it->second == kind) {
                nested.push_back(pid);
                break;
            }
        }
    }
    // Erasing happens after the loop, because erasing from the map while iterating it would
    // invalidate the loop's iterator.
    for (std::uint32_t pid : nested) candidates.erase(pid);
}

std::vector<std::pair<const ProcEntry*, model::AgentKind>> ordered_agents(const Candidates& candidates,
                                                                          const ProcTable& table) {
    std::vector<std::pair<const ProcEntry*, model::AgentKind>> out;
    for (const auto& [pid, kind] : candidates)
        if (auto it = table.find(pid); it != table.end()) out.emplace_back(&it->second, kind);
    // Kinds are ordered by their enum comparison, and pids break ties.
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) {
        if (a.second != b.second) return a.second < b.second;
        return a.first->pid < b.first->pid;
    });
    return out;
}

std::string folder_text(const std::filesystem::path& folder) {
    const std::string whole = pv::utf8_lossy(folder.native());
    std::string_view s = whole;
    const auto separator = [](char c) { return c == '/' || c == '\\'; };
    // "/" returns at once. For "C:\", removing '\' leaves ':' at the end, so the whole text
    // returns. For "//", one '/' is removed, the single '/' left is a root, and "//" returns
    // unchanged.
    while (!s.empty() && separator(s.back())) {
        if (s.size() == 1) return whole;
        s.remove_suffix(1);
        if (s.back() == ':') return whole;
    }
    return std::string(s);
}

}  // namespace procs
