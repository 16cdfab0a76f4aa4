/*
 * Decides when the agent list is sent again and builds the snapshot event that carries it.
 * Differing lengths are checked before agents_equal is called, and a missing since_last always
 * makes a snapshot due.
 */
#include "model/snapshot.h"

namespace model {

bool snapshot_due(const std::vector<Agent>& last_sent, const std::vector<Agent>& scanned,
                  std::optional<std::chrono::steady_clock::duration> since_last) {
    if (last_sent.size() != scanned.size()) return true;
    if (!agents_equal(last_sent, scanned)) return true;
    // With kSnapshotRefresh at 10 s, an unchanged list goes out again at 10 s or later.
    return !since_last || *since_last >= kSnapshotRefresh;
}

pv::json::Sorted snapshot_event(const std::vector<Agent>& agents, std::uint64_t generated_at_ms) {
    pv::json::Sorted list = pv::json::Sorted::array();
    for (const auto& a : agents) list.push_back(a.to_value());
    pv::json::Sorted event = pv::json::Sorted::object();
    event["type"] = "snapshot";
    event["generatedAt"] = generated_at_ms;
    event["agents"] = std::move(list);
    return event;
}

}  // namespace model
