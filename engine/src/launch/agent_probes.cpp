/*
 * Readers for two agents' data: the project entry of a folder in a parsed ~/.claude.json, inserted
 * with defaults when missing, and the plan in decoded Codex token claims, checked against the free
 * plan.
 */
#include "launch/agent_probes.h"

namespace launch {

using pv::json::Sorted;

Sorted& claude_json_keys(Sorted& projects, const std::string& folder_key) {
    auto it = projects.find(folder_key);
    if (it != projects.end()) return *it;
    Sorted entry = {
        {"allowedTools", Sorted::array()},
        {"mcpContextUris", Sorted::array()},
        {"mcpServers", Sorted::object()},
        {"enabledMcpjsonServers", Sorted::array()},
        {"disabledMcpjsonServers", Sorted::array()},
        {"hasClaudeMdExternalIncludesApproved", false},
        {"hasClaudeMdExternalIncludesWarningShown", false},
    };
    // The assignment stores the entry and returns a reference to the stored value, so the caller
    // edits the map's entry in place.
    return projects[folder_key] = std::move(entry);
}

std::optional<std::string> codex_plan_type(Sorted claims) {
    if (!claims.is_object()) return std::nullopt;
    auto auth = claims.find(kCodexAuthClaim);
    if (auth == claims.end() || !auth->is_object()) return std::nullopt;
    auto plan = auth->find("chatgpt_plan_type");
    if (plan == auth->end() || !plan->is_string()) return std::nullopt;
    return plan->get<std::string>();
}

bool codex_plan_not_free(std::string plan) { return plan != "free"; }

}  // namespace launch
