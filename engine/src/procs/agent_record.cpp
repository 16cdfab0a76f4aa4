/*
 * Builds the Agent records the scan reports, one per agent process or desktop-application session,
 * and then revisits the finished list. process_agent merges the transcript status with the
 * matching hook event, then lets the live file adjust the result, and adds the bus id, terminal
 * route and host. app_session_agent builds a desktop session's record from a reduced status with
 * no route; listed_app_session_agent fills its facts from an app's own list. withdraw_ambiguous
 * must run after every record exists, because it counts records across the whole list.
 */
#include "procs/agent_record.h"

#include <map>
#include <utility>

#include "common/utf8.h"
#include "procs/bus_id.h"
#include "procs/claude_live_files.h"
#include "procs/state_merge.h"

namespace procs {

namespace {

using model::Agent;
using model::AgentKind;

// Used only for process records. An unset state becomes Unknown, so a record always has a state
// even when no source gave one.
void copy_status(Agent& a, const model::SessionStatus& s) {
    a.title = s.title;
    a.session_id = s.session_id;
    a.state = s.state.value_or(model::AgentState::Unknown);
    a.state_since = s.since;
    a.last_message = s.last_message;
    a.question = s.question;
    a.question_kind = s.question_kind;
    a.question_detail = s.question_detail;
    a.prompt_id = s.prompt_id;
    a.choices = s.choices;
}

}  // namespace

std::optional<std::string> project_name(std::string_view cwd) {
    while (cwd.size() > 1 && cwd.back() == '/') cwd.remove_suffix(1);
    const std::size_t slash = cwd.rfind('/');
    std::string_view last = slash == std::string_view::npos ? cwd : cwd.substr(slash + 1);
    if (last.empty() || last == "..") return std::nullopt;
    return std::string(last);
}

Agent process_agent(const Terminals& t, const ProcEntry& entry, const ProcessAgentFacts& facts) {
    Agent a;
    a.id = process_agent_id(facts.kind, entry.pid, entry.start);
    a.kind = facts.kind;
    a.handle = handle(model::word(facts.kind), facts.ordinal);
    a.pid = entry.pid;
    a.start_time = entry.start;
    a.tty = entry.tty;
    if (entry.cwd) {
        a.cwd = pv::utf8_lossy(entry.cwd->native());
        a.project = project_name(*a.cwd);
    }

    // merge_status chooses between the transcript and the hook. The live file is applied last, so
    // it may change both the status and its source after that choice.
    std::optional<model::SessionStatus> hook;
    if (facts.hook != nullptr) hook = model::SessionStatus::from_hook_event(*facts.hook);
    MergedStatus merged = merge_status(facts.transcript, hook);
    if (facts.live != nullptr) apply_live_status(merged.status, merged.source, *facts.live);
    copy_status(a, merged.status);
    a.state_source = merged.source;

    a.bus_id = bus_id(t.table, entry.pid);
    a.session_match = facts.match;
    if (facts.kind == AgentKind::Claude && facts.live != nullptr && facts.live->entrypoint) {
        if (auto app = claude_app_for_entrypoint(*facts.live->entrypoint)) a.source = std::string(*app);
    }
    a.live = true;

    // Route, tmux pane and host all come from one call, so they describe the same terminal.
    Reach reach = agent_reach(t, entry, facts.env);
    a.host = std::move(reach.host);
    a.tmux = std::move(reach.tmux);
    a.route = std::move(reach.route);
    // Only a pty or tmux route can be typed into, so route none means no reply.
    a.can_reply = !a.route.is_none();

    if (facts.info) {
        a.program_name = facts.info->name;
        a.console_tty = facts.info->tty;
    }
    if (facts.kind == AgentKind::Claude) a.transcript_path = facts.transcript_path;
    return a;
}

Agent app_session_agent(AppOrdinals& ordinals, AppTranscripts& transcripts, const AppSessionFacts& f) {
    const AgentKind kind = f.codex ? AgentKind::Codex : AgentKind::Claude;
    const std::string prefix = app_handle_prefix(kind, f.app);
    Agent a;
    a.id = f.id;
    a.kind = kind;
    // The ordinal comes from the `ordinals` table shared across calls, numbered within the handle
    // prefix for this kind and app.
    a.handle = handle(prefix, app_ordinal(ordinals, f.id, prefix));
    // insert_or_assign means a repeated id replaces the earlier kind and transcript instead of
    // keeping the first.
    transcripts.insert_or_assign(f.id, std::pair(kind, f.transcript));

    a.pid = f.pid;
    a.start_time = f.start;
    a.cwd = f.cwd;
    if (f.cwd) a.project = project_name(*f.cwd);
    a.title = f.status.title;
    a.session_id = f.status.session_id;
    a.state = f.status.state.value_or(model::AgentState::Unknown);
    a.state_since = f.status.since;
    a.last_message = f.status.last_message;
    a.question = f.status.question;
    // Any set question kind is reduced to Other. The detail, prompt id and choices are never
    // copied for desktop sessions.
    if (f.status.question_kind) a.question_kind = model::QuestionKind::Other;
    a.session_match = model::SessionMatch::Exact;
    a.source = f.app;
    a.live = f.live;
    a.host = f.host;
    // Desktop sessions have no terminal route, so they never take replies, and their state is
    // always marked as coming from the transcript.
    a.can_reply = false;
    a.state_source = model::StateSource::Transcript;
    return a;
}

Agent listed_app_session_agent(AppOrdinals& ordinals, AppTranscripts& transcripts, const AppSession& session,
                               model::SessionStatus status, std::optional<model::HostApp> host) {
    const bool codex = session.app == kCodexApp;
    // The list's title fills in only when the transcript gave no title.
    if (!status.title) status.title = session.title;
    AppSessionFacts f;
    f.id = app_session_agent_id(codex ? AgentKind::Codex : AgentKind::Claude, session.id);
    f.codex = codex;
    f.app = session.app;
    f.status = std::move(status);
    f.cwd = session.cwd;
    // Listed sessions are not live, and their pid and start stay 0.
    f.live = false;
    f.host = std::move(host);
    f.transcript = session.transcript;
    return app_session_agent(ordinals, transcripts, f);
}

void withdraw_ambiguous(std::vector<Agent>& agents) {
    // Counts per (kind, cwd) every record whose match is not exact: guessed, ambiguous or none.
    std::map<std::pair<AgentKind, std::string>, int> counts;
    for (const Agent& a : agents)
        if (a.cwd && a.session_match != model::SessionMatch::Exact) ++counts[{a.kind, *a.cwd}];
    for (Agent& a : agents) {
        if (!a.cwd || a.session_match != model::SessionMatch::Guessed) continue;
        if (a.state_source == model::StateSource::Hook) continue;
        // Example: two claude records in "/w", one Guessed and one None, give a count of 2, so the
        // guessed one becomes Ambiguous. A Guessed record next to an Exact one counts 1 and keeps
        // its status.
        if (counts[{a.kind, *a.cwd}] < 2) continue;
        a.session_match = model::SessionMatch::Ambiguous;
        a.state = model::AgentState::Unknown;
        a.state_since.reset();
        a.last_message.reset();
        a.question.reset();
        a.question_kind.reset();
        a.question_detail.reset();
        a.prompt_id.reset();
        a.choices.reset();
        a.title.reset();
        a.session_id.reset();
    }
}

}  // namespace procs
