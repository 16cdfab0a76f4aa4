// Following the tasks of the open thread: which watched agent each task
// became, the not-seen note for a launch that never showed up, the live
// task's chat, and the frame's watched chat with its history requests.
#include <chrono>
#include <cmath>

#include "app/app_log.h"
#include "app/assistant/flow.h"
#include "model/ask/tasks.h"
#include "model/time_text.h"

namespace assistant {

using pv::json::Value;

namespace {

// A hosted launch whose agent has not appeared after 60 s gets the not-seen line, logged once per
// task.
constexpr double kNotSeenMs = 60'000;
// While an agent is followed, history is requested at most once every 2 s.
constexpr std::chrono::seconds kHistoryEvery{2};

// live_turn limits transcript copying to the newest task. The log lines are collected here and
// written after every turn has been updated.
struct CheckContext {
    std::span<const model::Agent> agents;
    std::optional<std::uint64_t> live_turn;  // the newest turn with a task
    const std::optional<model::Chat>& watched;
    double now_ms = 0;
    std::vector<std::string>& log;
};

// "<id> at <target>" for every agent in a tmux pane or a hosted session.
std::string agents_in_sessions(std::span<const model::Agent> agents) {
    std::string list;
    for (const auto& agent : agents) {
        std::optional<std::string> where;
        if (agent.tmux) {
            where = agent.tmux->target;
        } else if (agent.route && agent.route->session) {
            where = agent.route->session;
        }
        if (!where) continue;
        if (!list.empty()) list += ", ";
        list += agent.id + " at " + *where;
    }
    return list.empty() ? "none" : list;
}

// The turn's link as it now stands; none when it has none or nothing changed.
std::optional<model::TaskLink> check_task(const model::AssistantTurn& turn, const CheckContext& cx) {
    if (!turn.task) return std::nullopt;
    const model::TaskLink& old = *turn.task;
    const model::Agent* agent = old.find_agent(cx.agents);
    model::TaskLink link = old;

    if (agent != nullptr && !link.agent_id) {
        link.agent_id = agent->id;
        link.seen_at =
            model::format_rfc3339_utc_nanos(static_cast<std::int64_t>(std::floor(cx.now_ms)) * 1'000'000);
        cx.log.push_back("Ask Pyrvane: " + link.kind + " task is agent " + agent->id);
    }

    std::optional<double> started =
        link.started_at ? model::parse_rfc3339_ms(*link.started_at) : std::nullopt;
    // A worked case: started at 1,000 ms, now 61,001 ms, with no agent, no error and a hosted
    // launch. 60,001 > 60,000, so the line is logged and unseen_logged is set. Terminal launches
    // are never logged.
    if (started && !link.agent_id && !link.error && !link.in_terminal && !link.unseen_logged &&
        cx.now_ms - *started > kNotSeenMs) {
        link.unseen_logged = true;
        cx.log.push_back(
            "Ask Pyrvane: " + link.kind + " session " + link.session.value_or("unknown") +
            " not seen after 60 s; agents in Pyrvane sessions: " + agents_in_sessions(cx.agents));
    }

    // Only the newest task, and only when its agent is the watched chat's agent, gets the last
    // kTranscriptMessages messages. An empty chat leaves the earlier transcript untouched.
    if (cx.live_turn == turn.id && agent != nullptr && cx.watched && cx.watched->agent_id == agent->id &&
        !cx.watched->messages.empty()) {
        const auto& messages = cx.watched->messages;
        const std::size_t from =
            messages.size() > kTranscriptMessages ? messages.size() - kTranscriptMessages : 0;
        link.transcript.assign(messages.begin() + static_cast<std::ptrdiff_t>(from), messages.end());
    }

    if (link == old) return std::nullopt;
    return link;
}

}  // namespace

// Changes are gathered first and applied after the scan, so every check reads the turns as they
// were.
void watch_tasks(app::App& app) {
    auto& turns = app.model.assistant.turns;
    std::optional<std::uint64_t> live_turn;
    for (auto t = turns.rbegin(); t != turns.rend(); ++t)
        if (t->task) {
            live_turn = t->id;
            break;
        }
    std::vector<std::string> log;
    CheckContext cx{app.model.agents, live_turn, app.model.assistant.watched, app.clock().now_millis(), log};
    std::vector<std::pair<std::size_t, model::TaskLink>> changed;
    for (std::size_t i = 0; i < turns.size(); ++i)
        if (auto link = check_task(turns[i], cx)) changed.emplace_back(i, std::move(*link));
    for (auto& [i, link] : changed) turns[i].task = std::move(link);

    // All lines from one pass share one timestamp.
    const auto at = std::chrono::system_clock::time_point(
        std::chrono::milliseconds(static_cast<std::int64_t>(std::floor(cx.now_ms))));
    for (const auto& line : log) app::append_log_to(app.folders().local / "logs", at, line);
}

// The reply candidate is followed only while the Ask panel is shown and the thread has turns. When
// the wanted agent changes, the old request and chat are dropped, and an empty loading chat is set
// up for the new agent.
void run_watch(app::App& app) {
    const auto& m = app.model.assistant;
    std::optional<std::string> wanted;
    if (app.model.panel == model::View::Assistant && !m.turns.empty()) {
        if (const model::Agent* agent = model::reply_candidate(m.turns, app.model.agents)) wanted = agent->id;
    }
    if (wanted != app.ask_watch.agent_id) {
        cancel_pending_request(app);
        if (wanted) {
            app.ask_watch.agent_id = wanted;
            model::Chat chat;
            chat.agent_id = *wanted;
            chat.supported = true;
            chat.loading = true;
            app.model.assistant.watched = std::move(chat);
        }
    }
    if (!app.ask_watch.agent_id) return;

    const app::Instant now = app.clock().now();
    // For example, with a request sent at t, a call at t+1.5 s returns here, and a call at t+2 s
    // sends a new request.
    if (app.ask_watch.requested_at && now - *app.ask_watch.requested_at < kHistoryEvery) return;
    app.ask_watch.requested_at = now;
    // An unanswered earlier request is forgotten, so only the newest one stays pending.
    if (app.ask_watch.request_id) {
        app.pending.erase(*app.ask_watch.request_id);
        app.ask_watch.request_id.reset();
    }
    auto id = app.send_request(Value::object(
        {{"type", Value::string("history"), {}}, {"agentId", Value::string(*app.ask_watch.agent_id), {}}}));
    // If the send fails, requested_at is already set, so the next attempt waits another 2 s.
    if (!id) return;
    app.pending.emplace(*id, app::pending::History{});
    app.ask_watch.request_id = std::move(id);
}

}  // namespace assistant
