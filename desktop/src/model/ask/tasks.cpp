/*
 * Reports on the tasks Ask started and picks the agent a typed reply goes to. ask_tasks_report
 * gathers the links of started tasks from the current and saved turns, sorts them, and formats
 * them with TaskLink::status_text. reply_candidate narrows last_task_agent's pick to an agent that
 * can take a reply now.
 */
#include "model/ask/tasks.h"

#include <algorithm>
#include <vector>

namespace model {

namespace {

// The report shows this many links at most; any others are dropped silently.
constexpr std::size_t kReportLines = 5;

}  // namespace

std::string ask_tasks_report(std::span<const AssistantTurn> current, std::span<const Conversation> saved,
                             std::span<const Agent> agents) {
    std::vector<const TaskLink*> links;
    for (const auto& t : current)
        if (t.task && !t.task->sent) links.push_back(&*t.task);
    // A saved turn whose id matches a current turn is skipped, so the turn counts once, as its
    // current copy.
    auto is_current = [&](std::uint64_t id) {
        return std::any_of(current.begin(), current.end(),
                           [&](const AssistantTurn& t) { return t.id == id; });
    };
    for (const auto& c : saved)
        for (const auto& t : c.turns)
            if (t.task && !t.task->sent && !is_current(t.id)) links.push_back(&*t.task);

    // Newest first by the text of started_at; undated links after the dated.
    std::stable_sort(links.begin(), links.end(), [](const TaskLink* a, const TaskLink* b) {
        // Dated links precede undated ones. Two undated links compare equal, so stable_sort keeps
        // their gathering order, current before saved.
        if (!a->started_at || !b->started_at) return a->started_at.has_value() && !b->started_at.has_value();
        return *a->started_at > *b->started_at;
    });
    if (links.empty()) return "none";

    std::string out;
    for (std::size_t i = 0; i < links.size() && i < kReportLines; ++i) {
        const TaskLink& l = *links[i];
        std::string line = "- " + l.kind;
        // "?" stands in for a missing started_at and "none" for a missing session.
        line += ", started " + l.started_at.value_or("?");
        line += ", session " + l.session.value_or("none");
        if (l.agent_id) line += ", agent " + *l.agent_id;
        if (l.seen_at) line += ", seen " + *l.seen_at;
        line += ", shows: " + l.status_text(agents);
        if (!out.empty()) out += '\n';
        out += line;
    }
    return out;
}

const Agent* last_task_agent(std::span<const AssistantTurn> current, std::span<const Agent> agents) {
    for (auto t = current.rbegin(); t != current.rend(); ++t) {
        if (!t->task) continue;
        const Agent* agent = t->task->find_agent(agents);
        // Only the newest task turn decides: a found agent whose live flag is false gives null
        // rather than trying older turns.
        if (agent != nullptr && agent->live == false) return nullptr;
        return agent;
    }
    return nullptr;
}

const Agent* reply_candidate(std::span<const AssistantTurn> current, std::span<const Agent> agents) {
    const Agent* agent = last_task_agent(current, agents);
    // On top of that it needs is_live and can_reply.
    if (agent == nullptr || !is_live(*agent) || !agent->can_reply) return nullptr;
    return agent;
}

}  // namespace model
