/*
 * Picks which agents' attention episodes become push notices, keeping its memory in a NoticeState
 * that must live across calls. Each call collects the agents in attention by id and drops the
 * episodes of agents that left attention or changed state. It then creates episodes for newcomers,
 * marking old ones as already notified, and announces each remaining episode that has lasted
 * kNoticeAfter. A bounded set of announced item ids stops the same episode id from being announced
 * twice.
 */
#include "mobile/attention_notices.h"

#include <algorithm>

#include "mobile/agent_nodes.h"

namespace mobile::host {

namespace {

using model::Agent;

// Whether an episode first seen now must never be announced.
bool too_old(const Agent& agent, const NoticeState& state, std::uint64_t now_ms) {
    if (!agent.state_since) return true;
    const std::uint64_t since = *agent.state_since;
    // For example since 1000 and now_ms 700000 give an age of 699000 ms, over the 600000 limit, so
    // the episode is too old. A since later than now_ms counts as fresh.
    if (since < state.host_started_ms) return true;
    return now_ms > since && now_ms - since > kNoticeMaxAgeMs;
}

// Adds an item id to the announced ones; false when it was already there.
bool mark_notified(NoticeState& state, const std::string& item_id) {
    // A duplicate insert returns false and leaves the order untouched. The 513th id evicts the
    // oldest from both the set and the queue.
    if (!state.notified_ids.insert(item_id).second) return false;
    state.notified_order.push_back(item_id);
    if (state.notified_order.size() > kNotifiedIdsKept) {
        state.notified_ids.erase(state.notified_order.front());
        state.notified_order.pop_front();
    }
    return true;
}

}  // namespace

std::vector<PushNotice> select_attention_notices(NoticeState& state, const std::vector<Agent>& agents,
                                                 NoticeState::Instant now, std::uint64_t now_ms) {
    // A std::map keyed by agent id: a later agent with the same id overwrites an earlier one, and
    // iteration runs in id order.
    std::map<std::string, const Agent*> attention;
    for (const Agent& agent : agents) {
        if (api::in_attention(agent.state)) attention[agent.id] = &agent;
    }

    // Pruning first means that a return to attention, or a switch between Waiting and NeedsInput,
    // builds a fresh episode with a new first_seen.
    std::erase_if(state.episodes, [&](const auto& entry) {
        auto it = attention.find(entry.first);
        return it == attention.end() || it->second->state != entry.second.state;
    });

    std::vector<PushNotice> notices;
    for (const auto& [id, agent] : attention) {
        auto found = state.episodes.find(id);
        if (found == state.episodes.end()) {
            NoticeState::Episode fresh;
            fresh.state_since = agent->state_since;
            fresh.state = agent->state;
            fresh.first_seen = now;
            fresh.notified = too_old(*agent, state, now_ms);
            found = state.episodes.emplace(id, fresh).first;
        } else if (found->second.state_since != agent->state_since) {
            found->second.state_since = agent->state_since;
        }

        NoticeState::Episode& episode = found->second;
        if (episode.notified || now - episode.first_seen < kNoticeAfter) continue;
        // The episode is closed before the id check, so an id already announced still stops later
        // tries.
        episode.notified = true;
        std::string item_id = api::node_item_id(*agent);
        if (!mark_notified(state, item_id)) continue;
        notices.push_back(PushNotice{
            std::move(item_id),
            api::node_uuid(agent->id),
            agent->handle,
            agent->state == model::AgentState::NeedsInput ? "needs_input" : "done",
        });
    }

    // Sorting makes the order independent of the map's iteration order.
    std::sort(notices.begin(), notices.end(),
              [](const PushNotice& a, const PushNotice& b) { return a.notification_id < b.notification_id; });
    return notices;
}

}  // namespace mobile::host
