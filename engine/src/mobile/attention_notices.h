// Which attention episodes of the agents become push notices. The phone host
// keeps a NoticeState from its start and calls select_attention_notices on its
// turns; an episode (one agent waiting or needing the person since one
// instant) is announced at most once, and only after it has lasted
// kNoticeAfter, so that an agent that stops for a moment and goes on working
// sends nothing.
//
// Threads: the state belongs to the phone host thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "model/agent.h"

namespace mobile::host {

inline constexpr std::chrono::seconds kNoticeAfter{2};     // an episode must last this long
inline constexpr std::uint64_t kNoticeMaxAgeMs = 600'000;  // older episodes when first seen: none
inline constexpr std::size_t kNotifiedIdsKept = 512;       // item ids remembered as announced

// One notice for the push sender.
struct PushNotice {
    std::string notification_id;  // "notificationId": the episode's item id
    std::string node_id;          // "nodeId": the agent's node id
    std::string name;             // the agent's handle
    std::string kind;             // "needs_input", or "done" for an agent that waits

    bool operator==(const PushNotice&) const = default;
};

struct NoticeState {
    using Instant = std::chrono::steady_clock::time_point;

    // One agent in attention as last seen.
    struct Episode {
        std::optional<std::uint64_t> state_since;
        model::AgentState state = model::AgentState::Waiting;
        Instant first_seen;
        bool notified = false;
    };

    std::uint64_t host_started_ms = 0;        // the phone host's start, ms since the epoch
    std::map<std::string, Episode> episodes;  // by agent id
    std::unordered_set<std::string> notified_ids;
    std::deque<std::string> notified_order;  // the same ids, oldest first; at most kNotifiedIdsKept

    explicit NoticeState(std::uint64_t started_ms) : host_started_ms(started_ms) {}
};

// The new notices for this turn, sorted by notification id. `now` is the
// monotonic clock and `now_ms` the wall clock (ms since the epoch), both read
// by the caller.
//
// An episode is never announced when the agent has no stateSince, or its
// stateSince lies before the phone host's start or more than kNoticeMaxAgeMs
// before now when it is first seen. An agent that leaves attention, or moves
// between the two attention states, is forgotten, so its next episode starts
// afresh. An item id stays in the announced set until kNotifiedIdsKept newer
// ones pushed it out.
std::vector<PushNotice> select_attention_notices(NoticeState& state, const std::vector<model::Agent>& agents,
                                                 NoticeState::Instant now, std::uint64_t now_ms);

}  // namespace mobile::host
