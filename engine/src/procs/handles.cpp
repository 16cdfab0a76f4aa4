/*
 * Hands out small per-kind ordinals and builds handle and agent-id strings. The ordinal maps
 * belong to the caller and only grow here. A pid or agent id keeps its first ordinal. A new one
 * takes the lowest number not held by another entry of the same kind or prefix, so gaps left by
 * entries the caller erased are filled again.
 */
#include "procs/handles.h"

#include <set>

namespace procs {

std::uint64_t process_ordinal(Ordinals& ordinals, std::uint32_t pid, model::AgentKind kind) {
    // A known pid returns its stored ordinal even when asked under a different kind.
    if (auto it = ordinals.find(pid); it != ordinals.end()) return it->second.second;
    std::set<std::uint64_t> taken;
    for (const auto& [other, entry] : ordinals)
        if (entry.first == kind) taken.insert(entry.second);
    std::uint64_t n = 1;
    while (taken.contains(n)) ++n;
    ordinals.emplace(pid, std::pair(kind, n));
    return n;
}

std::uint64_t app_ordinal(AppOrdinals& ordinals, const std::string& agent_id, std::string_view prefix) {
    // Same rule keyed by agent id, with the handle prefix in place of the kind.
    if (auto it = ordinals.find(agent_id); it != ordinals.end()) return it->second.second;
    std::set<std::uint64_t> taken;
    for (const auto& [other, entry] : ordinals)
        if (entry.first == prefix) taken.insert(entry.second);
    std::uint64_t n = 1;
    while (taken.contains(n)) ++n;
    ordinals.emplace(agent_id, std::pair(std::string(prefix), n));
    return n;
}

std::string app_handle_prefix(model::AgentKind kind, std::string_view app) {
    // "Cowork" takes the prefix "cowork" whatever the kind. Every other app gives "<kind
    // word>-app".
    if (app == "Cowork") return "cowork";
    return std::string(model::word(kind)) + "-app";
}

// For example, handle("cowork", 2) gives "cowork-2".
std::string handle(std::string_view prefix, std::uint64_t ordinal) {
    return std::string(prefix) + "-" + std::to_string(ordinal);
}

// Includes the start time so that a reused pid gives a different id.
std::string process_agent_id(model::AgentKind kind, std::uint32_t pid, std::uint64_t start) {
    return std::string(model::word(kind)) + ":" + std::to_string(pid) + ":" + std::to_string(start);
}

std::string app_session_agent_id(model::AgentKind kind, std::string_view session_id) {
    return std::string(model::word(kind)) + ":session:" + std::string(session_id);
}

std::string codex_server_session_id(std::uint32_t pid, std::uint64_t start, std::string_view session_id) {
    return "codex:" + std::to_string(pid) + ":" + std::to_string(start) + ":" + std::string(session_id);
}

}  // namespace procs
