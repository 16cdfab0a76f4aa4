// When the request server sends the agent list to the desktop, and the
// snapshot event it sends. Both are pure.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

#include "common/json/writer.h"
#include "model/agent.h"

namespace model {

// An unchanged list is sent again once the last snapshot is this old.
inline constexpr std::chrono::seconds kSnapshotRefresh{10};

// True when a snapshot with `scanned` is due: its length differs from
// `last_sent`, agents_equal finds them unequal, or `since_last` (time since
// the last snapshot; none when none was ever sent) has reached kSnapshotRefresh.
bool snapshot_due(const std::vector<Agent>& last_sent, const std::vector<Agent>& scanned,
                  std::optional<std::chrono::steady_clock::duration> since_last);

// The snapshot event {"type":"snapshot","generatedAt":ms,"agents":[...]} as a
// value; its keys come out sorted when written.
pv::json::Sorted snapshot_event(const std::vector<Agent>& agents, std::uint64_t generated_at_ms);

}  // namespace model
