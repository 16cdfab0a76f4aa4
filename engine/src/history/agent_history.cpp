#include "history/agent_history.h"

#include <filesystem>

#include "history/history_key.h"
#include "history/transcript_history.h"
#include "procs/open_files.h"

namespace history {

namespace fs = std::filesystem;
using model::AgentKind;
using model::ChatMessage;

namespace {

using Turns = std::vector<ChatMessage>;

// The turns of a file, through the scanner's history cache.
Turns read_file(procs::Scanner& s, const model::Agent& agent, const fs::path& path, AgentKind kind) {
    std::optional<HistoryKey> key = file_history_key(path, kind);
    if (!key) return {};
    if (const auto* cached = cached_history(s.history_cache, agent.id); cached && cached->first.same(*key))
        return cached->second;
    Turns turns = kind == AgentKind::Codex ? codex_lines(path) : claude_lines(path);
    s.remember_history(agent.id, *key, turns);
    return turns;
}

// The rollout that Codex process `pid` or its first child holds open, else
// the one the scans bound to it.
std::optional<fs::path> codex_rollout(procs::Scanner& s, std::uint32_t pid) {
    if (auto open =
            procs::codex_rollout_for_pid(s.codex_by_pid, s.proc_root, pid, procs::Instant::clock::now()))
        return open;
    if (auto child = s.first_child.find(pid); child != s.first_child.end())
        return procs::codex_rollout_for_pid(s.codex_by_pid, s.proc_root, child->second,
                                            procs::Instant::clock::now());
    if (auto bound = s.codex_by_pid_rollout.find(pid); bound != s.codex_by_pid_rollout.end())
        return bound->second.path;
    return std::nullopt;
}

}  // namespace

std::optional<Turns> agent_history(procs::Scanner& s, const model::Agent& agent) {
    if (auto app = s.app_transcripts.find(agent.id); app != s.app_transcripts.end()) {
        const auto [kind, path] = app->second;
        return read_file(s, agent, path, kind);
    }
    if (agent.session_match == model::SessionMatch::Ambiguous) return std::nullopt;
    switch (agent.kind) {
        case AgentKind::Claude: {
            auto bound = s.claude_by_pid.find(agent.pid);
            if (bound == s.claude_by_pid.end()) return Turns{};
            return read_file(s, agent, bound->second.path, AgentKind::Claude);
        }
        case AgentKind::Codex: {
            std::optional<fs::path> path = codex_rollout(s, agent.pid);
            if (!path) return Turns{};
            return read_file(s, agent, *path, AgentKind::Codex);
        }
        case AgentKind::Muse:
            // Where muse keeps its session logs is not known on this system:
            // the lookup finds none, so the history is empty.
            procs::muse_session_for_pid(s.muse_by_pid, agent.pid);
            return Turns{};
        default:
            // opencode, pi, the maker's harness and Gemini get their histories
            // here with their readers; the other kinds keep none.
            return std::nullopt;
    }
}

}  // namespace history
