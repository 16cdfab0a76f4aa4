/*
 * Works out how to reach an agent process. agent_reach looks up the tmux pane on its tty, then
 * prefers a pty session hosting the agent or an ancestor. Failing that, it routes via tmux and
 * names the terminal of the client attached to that pane's session, or else names the terminal
 * owning the agent. For the kVesmarkApp host with an environment given, add_canvas copies the
 * canvas and node values.
 */
#include "procs/agent_reach.h"

#include "common/json/reader.h"
#include "procs/terminal.h"

namespace procs {

namespace {

constexpr std::size_t kUuidBytes = 36;
constexpr std::size_t kMaxNodeBytes = 128;

bool hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

bool uuid_shaped(std::string_view s) {
    if (s.size() != kUuidBytes) return false;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const bool dash_place = i == 8 || i == 13 || i == 18 || i == 23;
        // Checks the 8-4-4-4-12 layout: dashes at offsets 8, 13, 18 and 23, and hex digits in
        // either case everywhere else.
        if (dash_place ? s[i] != '-' : !hex_digit(s[i])) return false;
    }
    return true;
}

bool hosts(const model::Session& s, std::uint32_t pid, std::uint64_t start) {
    return s.child_pid == pid && s.child_start == start;
}

// The tmux session name of a pane's target "session:window.pane".
std::string pane_session(const std::string& target) { return target.substr(0, target.find(':')); }

}  // namespace

std::optional<std::string> env_var(const std::vector<std::string>& env, std::string_view name) {
    for (const std::string& entry : env) {
        // Requires a non-empty value after "NAME=". "NAME=" alone is skipped, as is a longer name
        // that shares the prefix; the first match that is valid UTF-8 wins.
        if (entry.size() <= name.size() + 1 || !entry.starts_with(name) || entry[name.size()] != '=')
            continue;
        if (!pv::json::valid_utf8(entry)) continue;
        return entry.substr(name.size() + 1);
    }
    return std::nullopt;
}

const model::Session* hosting_session(const Terminals& t, const ProcEntry& agent) {
    const std::vector<const ProcEntry*> chain = ancestor_chain(t.table, agent.pid);
    for (const model::Session& s : t.pty_sessions) {
        // Each session is checked against the agent and its whole ancestor chain before the next,
        // so session order decides ties.
        if (hosts(s, agent.pid, agent.start)) return &s;
        for (const ProcEntry* up : chain)
            if (hosts(s, up->pid, up->start)) return &s;
    }
    return nullptr;
}

Reach agent_reach(const Terminals& t, const ProcEntry& agent, const std::vector<std::string>* env) {
    Reach r;
    if (agent.tty) {
        if (auto pane = t.panes.find(*agent.tty); pane != t.panes.end()) r.tmux = pane->second;
    }
    if (const model::Session* hosted = hosting_session(t, agent)) {
        r.route.via = model::Route::Pty{hosted->name};
        return r;
    }
    if (r.tmux) {
        r.route.via = model::Route::Tmux{};
        // Clients are keyed by socket and session name: target "work:1.0" gives "work".
        auto client = t.clients.find({r.tmux->socket, pane_session(r.tmux->target)});
        if (client != t.clients.end()) r.host = terminal_name(t.table, client->second);
    } else {
        r.host = terminal_name(t.table, agent.pid);
    }
    if (r.host && r.host->app == kVesmarkApp && env != nullptr) add_canvas(*r.host, *env);
    return r;
}

void add_canvas(model::HostApp& host, const std::vector<std::string>& env) {
    std::optional<std::string> canvas = env_var(env, "VESMARK_BUS_CANVAS");
    if (!canvas || !uuid_shaped(*canvas)) return;
    host.canvas = std::move(canvas);
    std::optional<std::string> node = env_var(env, "VESMARK_BUS_NODE");
    if (node && node->size() <= kMaxNodeBytes) host.node = std::move(node);
}

}  // namespace procs
