#include "history/agent_history.h"

#include <filesystem>
#include <string>

#include "common/utf8.h"
#include "history/transcript_history.h"
#include "procs/history_key.h"
#include "procs/open_files.h"
#include "readers/gemini_chat.h"
#include "readers/muse_session.h"
#include "readers/opencode.h"
#include "readers/pi_session.h"

namespace history {

namespace fs = std::filesystem;
using model::AgentKind;
using model::ChatMessage;

namespace {

using Turns = std::vector<ChatMessage>;

// The turns of a file, through the scanner's history cache.
Turns read_file(procs::Scanner& s, const model::Agent& agent, const fs::path& path, AgentKind kind) {
    std::optional<procs::HistoryKey> key = procs::file_history_key(path, kind);
    if (!key) return {};
    if (const auto* cached = cached_history(s.history_cache, agent.id); cached && cached->first.same(*key))
        return cached->second;
    Turns turns;
    switch (kind) {
        case AgentKind::Codex: turns = codex_lines(path); break;
        case AgentKind::Pi:
        case AgentKind::Vesmark: turns = readers::pi_history(path); break;
        case AgentKind::Gemini: turns = readers::gemini_history(path); break;
        case AgentKind::Muse: turns = readers::muse_history(path); break;
        default: turns = claude_lines(path); break;
    }
    s.remember_history(agent.id, *key, turns);
    return turns;
}

// The working folder and start of agent process `pid` in the last scan.
const procs::AgentFolder* folder_of(const procs::Scanner& s, std::uint32_t pid) {
    auto it = s.agent_folders.find(pid);
    return it == s.agent_folders.end() ? nullptr : &it->second;
}

// opencode's history of the agent's folder, read again only when the folder,
// the start or the database's stamps changed.
Turns read_database(procs::Scanner& s, const model::Agent& agent, const procs::AgentFolder& where) {
    const std::optional<readers::OpencodeStamps> stamps = readers::opencode_db_stamps();
    if (!stamps) return {};
    const std::string folder = pv::utf8_lossy(where.cwd.native());
    const procs::HistoryKey key =
        procs::database_history_key(folder, where.start, stamps->db_ms, stamps->wal_ms);
    if (const auto* cached = cached_history(s.history_cache, agent.id); cached && cached->first.same(key))
        return cached->second;
    Turns turns = readers::opencode_history(folder, where.start);
    s.remember_history(agent.id, key, turns);
    return turns;
}

// The rollout that Codex process `pid` or its first child holds open, else
// the one the scans bound to it. A child that holds none does not end the
// search: the real Codex always has one (its launcher starts the program,
// which starts a background server).
std::optional<fs::path> codex_rollout(procs::Scanner& s, std::uint32_t pid) {
    if (auto open =
            procs::codex_rollout_for_pid(s.codex_by_pid, s.proc_root, pid, procs::Instant::clock::now()))
        return open;
    if (auto child = s.first_child.find(pid); child != s.first_child.end()) {
        if (auto open = procs::codex_rollout_for_pid(s.codex_by_pid, s.proc_root, child->second,
                                                     procs::Instant::clock::now()))
            return open;
    }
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
        case AgentKind::Muse: {
            // The log the process writes; the lookup finds none on this system.
            std::optional<fs::path> log = procs::muse_session_for_pid(s.muse_by_pid, agent.pid);
            if (!log) return Turns{};
            return read_file(s, agent, *log, AgentKind::Muse);
        }
        case AgentKind::Opencode: {
            const procs::AgentFolder* where = folder_of(s, agent.pid);
            if (where == nullptr) return std::nullopt;
            return read_database(s, agent, *where);
        }
        case AgentKind::Pi:
        case AgentKind::Vesmark:
        case AgentKind::Gemini: {
            const procs::AgentFolder* where = folder_of(s, agent.pid);
            if (where == nullptr) return std::nullopt;
            const std::string folder = pv::utf8_lossy(where->cwd.native());
            const std::optional<readers::SessionFile> file =
                agent.kind == AgentKind::Gemini
                    ? readers::latest_gemini_chat(folder, where->start)
                    : readers::latest_pi_session(folder, where->start, agent.kind == AgentKind::Vesmark);
            if (!file) return Turns{};
            return read_file(s, agent, file->path, agent.kind);
        }
        default:
            // The other kinds keep no history the engine can read.
            return std::nullopt;
    }
}

}  // namespace history
