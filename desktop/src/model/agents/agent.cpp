/*
 * Reads agents from engine snapshots through per-struct key tables and answers the questions the
 * screens ask of them. Each json_table maps the engine's camelCase keys onto snake_case members,
 * and Agent nests HostApp, TmuxPane, Route and Choices. The rest are read-only queries: matching a
 * session name, deciding whether an open question can be answered in place, shortening the folder
 * and finding an agent by id. The panel order sorts first by a rank from liveness and state, then
 * by a total-order key over stateSince.
 */
#include "model/agents/agent.h"

#include <algorithm>
#include <bit>
#include <limits>

namespace model {

using pv::json::field;
using pv::json::Table;

const Table<HostApp>& HostApp::json_table() {
    static const Table<HostApp> t{"struct HostApp",
                                  {
                                      field<&HostApp::app>("app", Need::defaulted),
                                      field<&HostApp::pid>("pid", Need::defaulted),
                                      field<&HostApp::bundle_path>("bundlePath", Need::defaulted),
                                  }};
    return t;
}

const Table<TmuxPane>& TmuxPane::json_table() {
    static const Table<TmuxPane> t{"struct TmuxPane",
                                   {
                                       field<&TmuxPane::socket>("socket", Need::optional),
                                       field<&TmuxPane::target>("target", Need::defaulted),
                                       field<&TmuxPane::pane_id>("paneId", Need::defaulted),
                                   }};
    return t;
}

const Table<Route>& Route::json_table() {
    static const Table<Route> t{"struct Route",
                                {
                                    field<&Route::via>("via", Need::defaulted),
                                    field<&Route::session>("session", Need::optional),
                                }};
    return t;
}

const Table<Agent>& Agent::json_table() {
    static const Table<Agent> t{"struct Agent",
                                {
                                    field<&Agent::id>("id", Need::defaulted),
                                    field<&Agent::kind>("kind", Need::defaulted),
                                    field<&Agent::handle>("handle", Need::defaulted),
                                    field<&Agent::pid>("pid", Need::defaulted),
                                    field<&Agent::tty>("tty", Need::optional),
                                    field<&Agent::cwd>("cwd", Need::optional),
                                    field<&Agent::project>("project", Need::optional),
                                    field<&Agent::title>("title", Need::optional),
                                    field<&Agent::session_id>("sessionId", Need::optional),
                                    field<&Agent::state>("state", Need::defaulted),
                                    field<&Agent::state_since>("stateSince", Need::optional),
                                    field<&Agent::last_message>("lastMessage", Need::optional),
                                    field<&Agent::question>("question", Need::optional),
                                    field<&Agent::question_kind>("questionKind", Need::optional),
                                    field<&Agent::question_detail>("questionDetail", Need::optional),
                                    field<&Agent::prompt_id>("promptId", Need::optional),
                                    field<&Agent::choices>("choices", Need::optional),
                                    field<&Agent::bus_id>("busId", Need::optional),
                                    field<&Agent::session_match>("sessionMatch", Need::optional),
                                    field<&Agent::source>("source", Need::optional),
                                    field<&Agent::live>("live", Need::optional),
                                    field<&Agent::host>("host", Need::optional),
                                    field<&Agent::tmux>("tmux", Need::optional),
                                    field<&Agent::can_reply>("canReply", Need::defaulted),
                                    field<&Agent::route>("route", Need::optional),
                                    field<&Agent::state_source>("stateSource", Need::defaulted),
                                }};
    return t;
}

std::vector<Agent> Agent::collect_valid(const Value* agents) { return model::collect_valid<Agent>(agents); }

bool Agent::matches_session(std::string_view name) const {
    if (tmux) {
        std::string_view target = tmux->target;
        // The target must be longer than the name and have ':' right after it, so name "work"
        // matches "work:1.0" but not "work2:1.0" or a bare "work".
        if (target.size() > name.size() && target.starts_with(name) && target[name.size()] == ':')
            return true;
    }
    // Without a tmux match, a pty route whose session equals the name also matches; no other route
    // does.
    return route && route->via == "pty" && route->session && *route->session == name;
}

bool Agent::can_answer_question() const {
    if (!question_kind) return false;
    const std::string& k = *question_kind;
    bool answerable_kind =
        k == "plan" || k == "permission" || (k == "choice" && choices && !choices->questions.empty());
    if (!answerable_kind || state != AgentState::NeedsInput || !prompt_id || !route) return false;
    const std::string& via = route->via;
    // Any other via, such as vesmark, terminal or none, returns false.
    return via == "pty" || via == "tmux" || via == "cmux" || via == "iterm" || via == "console";
}

std::optional<std::string> Agent::short_cwd(std::string_view home) const {
    if (!cwd) return std::nullopt;
    // A plain prefix test: with home "/home/a" and cwd "/home/a/src" the result is "~/src"; an
    // empty home leaves cwd unchanged.
    if (!home.empty() && std::string_view(*cwd).starts_with(home)) return "~" + cwd->substr(home.size());
    return *cwd;
}

const Agent* agent_by_id(std::span<const Agent> agents, std::string_view id) {
    // A linear scan. The returned pointer points into the caller's storage and stays valid only
    // while that storage is unchanged.
    for (const auto& a : agents)
        if (a.id == id) return &a;
    return nullptr;
}

namespace {

int panel_rank(const Agent& agent) {
    // A non-live agent ranks last whatever its state, so a live idle agent comes before a non-live
    // one that needs input.
    if (!is_live(agent)) return 4;
    switch (agent.state) {
        case AgentState::NeedsInput: return 0;
        case AgentState::Waiting: return 1;
        case AgentState::Working: return 2;
        case AgentState::Idle:
        case AgentState::Unknown: return 3;
    }
    // Reached only for a state value outside the named enumerators, which then ranks with idle.
    return 3;
}

}  // namespace

std::int64_t state_since_order(const Agent& agent) {
    auto bits = std::bit_cast<std::int64_t>(agent.state_since.value_or(0.0));
    // Negative doubles have the sign bit set, so their bits read as negative integers in reverse
    // order. XOR with the max flips the other 63 bits and puts them back in order: -0.0 becomes
    // -1, just below +0.0 at 0, and -2.0 lands below -1.0.
    return bits < 0 ? bits ^ std::numeric_limits<std::int64_t>::max() : bits;
}

void Agent::sort_for_panel(std::vector<Agent>& agents) {
    std::stable_sort(agents.begin(), agents.end(), [](const Agent& a, const Agent& b) {
        int ra = panel_rank(a);
        int rb = panel_rank(b);
        if (ra != rb) return ra < rb;
        // A larger key comes first, which means newer first: within one rank, stateSince 2000
        // sorts ahead of 1000.
        return state_since_order(a) > state_since_order(b);
    });
}

}  // namespace model
