// [SECTION] Scanner: construction, history cache, status reads
// [SECTION] One scan: processes and their folders
// [SECTION] One scan: terminals, hook events and pruning
// [SECTION] One scan: records
#include "procs/scanner.h"

#include <algorithm>
#include <span>
#include <unordered_set>

#include "common/utf8.h"
#include "hooks/event_files.h"
#include "model/pty_records.h"
#include "platform/process_info.h"
#include "platform/support.h"
#include "procs/agent_reach.h"
#include "procs/agent_record.h"
#include "procs/app_paths.h"
#include "procs/candidates.h"
#include "procs/claude_live_files.h"
#include "procs/codex_server.h"
#include "procs/desktop_sessions.h"
#include "procs/state_merge.h"
#include "procs/terminal.h"
#include "procs/tmux_panes.h"
#include "procs/transcript_status.h"
#include "pty/session_files.h"

namespace procs {

namespace fs = std::filesystem;
using model::Agent;
using model::AgentKind;

namespace {

constexpr std::uint64_t kGuessSlackSeconds = 60;  // a guessed file may be this much older than its process
using AgentList = std::vector<std::pair<const ProcEntry*, AgentKind>>;

// [SECTION] One scan: processes and their folders

// Reads the working folders of the kept candidates (and, once per process,
// their environments) and sets each entry's folder.
void fill_working_folders(SystemInfo& system, const Candidates& kept, ProcTable& table) {
    std::vector<std::uint32_t> pids;
    pids.reserve(kept.size());
    for (const auto& [pid, kind] : kept) pids.push_back(pid);
    system.refresh(pids, Facts{.cwd = Read::every_time, .env = Read::when_missing}, false);
    for (std::uint32_t pid : pids) {
        auto it = table.find(pid);
        const KnownProcess* known = system.lookup(pid);
        if (it == table.end() || known == nullptr) continue;
        it->second.cwd.reset();
        if (known->cwd) it->second.cwd = fs::path(folder_text(*known->cwd));
    }
}

// [SECTION] One scan: terminals, hook events and pruning

// Agent pid -> the lowest pid among its children in the table.
std::unordered_map<std::uint32_t, std::uint32_t> lowest_children(const AgentList& agents,
                                                                 const ProcTable& table) {
    std::unordered_set<std::uint32_t> agent_pids;
    for (const auto& [entry, kind] : agents) agent_pids.insert(entry->pid);
    std::unordered_map<std::uint32_t, std::uint32_t> lowest;
    for (const auto& [pid, entry] : table) {
        if (!entry.parent || !agent_pids.contains(*entry.parent)) continue;
        auto [it, added] = lowest.try_emplace(*entry.parent, pid);
        if (!added) it->second = std::min(it->second, pid);
    }
    return lowest;
}

// Keeps the per-process caches to this scan's agents (and, for the open-file
// lookups, their lowest children); rebuilds first_child and agent_folders.
void prune_by_process(Scanner& s, const AgentList& agents, const ProcTable& table) {
    s.first_child = lowest_children(agents, table);
    std::unordered_set<std::uint32_t> agent_pids;
    std::unordered_set<std::uint32_t> with_children;
    for (const auto& [entry, kind] : agents) agent_pids.insert(entry->pid);
    with_children = agent_pids;
    for (const auto& [pid, child] : s.first_child) with_children.insert(child);

    const auto keep_pids = [](auto& map, const std::unordered_set<std::uint32_t>& pids) {
        std::erase_if(map, [&](const auto& item) { return !pids.contains(item.first); });
    };
    keep_pids(s.codex_by_pid, with_children);
    keep_pids(s.muse_by_pid, with_children);
    keep_pids(s.claude_by_pid, agent_pids);
    keep_pids(s.codex_by_pid_rollout, agent_pids);
    keep_pids(s.opencode_by_pid, agent_pids);
    std::erase_if(s.ordinals, [&](const auto& item) {
        return std::none_of(agents.begin(), agents.end(), [&](const auto& agent) {
            return agent.first->pid == item.first && agent.second == item.second.first;
        });
    });

    s.agent_folders.clear();
    for (const auto& [entry, kind] : agents)
        if (entry->cwd) s.agent_folders.emplace(entry->pid, AgentFolder{*entry->cwd, entry->start});
}

// [SECTION] One scan: records

// The Agent record of one agent process.
Agent process_record(Scanner& s, const Terminals& terminals, const ProcEntry& entry, AgentKind kind,
                     const std::vector<model::HookEvent>& hook_events, const ClaudeLiveMap& live) {
    ProcessAgentFacts facts;
    facts.kind = kind;
    facts.ordinal = process_ordinal(s.ordinals, entry.pid, kind);
    facts.info = platform::process_info(*s.system.reader(), entry.pid);
    facts.hook = kind == AgentKind::Codex ? codex_hook_event(s, entry, hook_events)
                                          : matching_hook_event(hook_events, kind, entry.pid);
    if (kind == AgentKind::Claude) {
        if (auto it = live.find(entry.pid); it != live.end()) facts.live = &it->second;
    }
    TranscriptFinding found = transcript_status(s, entry, kind, facts.hook, facts.live);
    facts.transcript = std::move(found.status);
    facts.match = found.match;
    if (const KnownProcess* known = s.system.lookup(entry.pid)) facts.env = &known->env;
    if (kind == AgentKind::Claude) {
        if (auto it = s.claude_by_pid.find(entry.pid); it != s.claude_by_pid.end())
            facts.transcript_path = it->second.path;
    }
    return process_agent(terminals, entry, facts);
}

// Whether a Codex agent of `agents` started process `pid`, directly or
// further up. The command-line Codex runs its threads in an app server of
// its own: that server's sessions are the agent's, not the desktop app's.
bool started_by_codex_agent(const ProcTable& table, const AgentList& agents, std::uint32_t pid) {
    constexpr int kMaxDepth = 65;  // as deep as any ancestry the scan keeps
    auto it = table.find(pid);
    for (int depth = 0; it != table.end() && depth < kMaxDepth; ++depth) {
        const std::uint32_t parent = it->second.parent.value_or(0);
        if (parent == 0 || parent == it->first) return false;
        for (const auto& [entry, kind] : agents)
            if (kind == AgentKind::Codex && entry->pid == parent) return true;
        it = table.find(parent);
    }
    return false;
}

// The sessions of the Codex desktop servers: the rollouts each holds open.
void add_server_sessions(Scanner& s, const ProcTable& table,
                         const std::vector<std::pair<std::uint32_t, std::uint64_t>>& servers,
                         std::vector<std::string>& seen, std::vector<Agent>& out) {
    for (const auto& [pid, start] : servers) {
        const std::optional<model::HostApp> host = terminal_name(table, pid);
        for (const fs::path& file : open_files(s.proc_root, pid)) {
            std::optional<model::SessionStatus> status = s.read_status(file, codex_status);
            if (!status) continue;
            std::string id = status->session_id ? *status->session_id : pv::utf8_lossy(file.stem().native());
            if (!id.empty()) seen.push_back(id);
            AppSessionFacts f;
            f.id = codex_server_session_id(pid, start, id);
            f.codex = true;
            f.app = std::string(kCodexApp);
            f.status = std::move(*status);
            f.cwd = codex_rollout_cwd(file);
            f.live = true;
            f.host = host;
            f.pid = pid;
            f.start = start;
            f.transcript = file;
            out.push_back(app_session_agent(s.app_ordinals, s.app_transcripts, f));
        }
    }
}

// The desktop applications' sessions, read again at most every 30 seconds,
// except those a process agent or a Codex server reported already.
void add_app_sessions(Scanner& s, const std::vector<std::string>& seen, std::vector<Agent>& out) {
    const Instant now = Instant::clock::now();
    if (!s.app_sessions || std::chrono::duration_cast<std::chrono::seconds>(now - s.app_sessions->first) >=
                               std::chrono::seconds(kDesktopSessionsReuseSeconds))
        s.app_sessions = std::pair(now, desktop_app_sessions(platform::unix_millis()));
    for (const AppSession& session : s.app_sessions->second) {
        if (std::find(seen.begin(), seen.end(), session.id) != seen.end()) continue;
        const StatusReader reader = session.app == kCodexApp ? codex_status : claude_status;
        std::optional<model::SessionStatus> status = s.read_status(session.transcript, reader);
        if (!status) continue;
        out.push_back(listed_app_session_agent(s.app_ordinals, s.app_transcripts, session, std::move(*status),
                                               app_bundle_host(session.app)));
    }
}

}  // namespace

// [SECTION] Scanner: construction, history cache, status reads

Scanner::Scanner() : system(SystemInfo::real()), proc_root("/proc") {}

Scanner::Scanner(std::shared_ptr<platform::ProcReader> reader, fs::path root)
    : system(std::move(reader)), proc_root(std::move(root)) {}

void Scanner::remember_history(const std::string& agent_id, const HistoryKey& key,
                               const std::vector<model::ChatMessage>& turns) {
    if (history_cache.size() >= kHistoryCacheAgents) history_cache.clear();
    history_cache.insert_or_assign(agent_id, std::pair(key, turns));
}

std::optional<model::SessionStatus> Scanner::read_status(const fs::path& path, const StatusReader& reader) {
    return cached_status(statuses, path, [&](const fs::path& p, std::uint64_t modified_ms) {
        ++status_parses;
        return reader(p, modified_ms);
    });
}

std::uint64_t since_bound_ms(std::uint64_t start_s) {
    return (start_s < kGuessSlackSeconds ? 0 : start_s - kGuessSlackSeconds) * 1000;
}

std::vector<Agent> Scanner::scan() {
    // Processes: candidates on a terminal or hosted by the desktop app, the
    // outermost of each kind, with their working folders.
    ProcTable table = process_tree(system, details);
    const ClaudeLiveMap live = claude_live_sessions();
    Candidates candidates = agent_candidates(table, live);
    std::vector<std::pair<std::uint32_t, std::uint64_t>> servers;
    for (const auto& [pid, entry] : table)
        if (is_codex_app_server(entry)) servers.emplace_back(pid, entry.start);
    drop_nested(candidates, table);
    fill_working_folders(system, candidates, table);
    const AgentList agents = ordered_agents(candidates, table);
    std::erase_if(servers,
                  [&](const auto& server) { return started_by_codex_agent(table, agents, server.first); });

    // Terminals around the agents (hosted sessions, tmux panes and their
    // clients), and the agents' hook events.
    TmuxLists tmux;
    if (!agents.empty()) tmux = tmux_panes(table);
    const TmuxPanes& panes = tmux.panes;
    const TmuxClients& clients = tmux.clients;
    std::vector<model::Session> pty_sessions;
    if (!agents.empty()) pty_sessions = pty::session_files(pty::state_dir(), proc_root);
    const std::vector<model::HookEvent> hook_events = hooks::event_files();
    prune_by_process(*this, agents, table);

    std::vector<Agent> out;
    const Terminals terminals{table, pty_sessions, panes, clients};
    for (const auto& [entry, kind] : agents)
        out.push_back(process_record(*this, terminals, *entry, kind, hook_events, live));

    app_transcripts.clear();
    std::vector<std::string> seen;
    for (const Agent& a : out)
        if (a.session_id) seen.push_back(*a.session_id);
    add_server_sessions(*this, table, servers, seen, out);
    add_app_sessions(*this, seen, out);

    std::unordered_set<std::string> ids;
    for (const Agent& a : out) ids.insert(a.id);
    std::erase_if(app_ordinals, [&](const auto& item) { return !ids.contains(item.first); });
    prune_statuses(statuses);
    prune_missing(claude_by_session);
    prune_missing(codex_by_session);

    withdraw_ambiguous(out);
    return out;
}

}  // namespace procs
