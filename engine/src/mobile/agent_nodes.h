// How the phone sees this computer's agents: one canvas whose terminal nodes
// are the agent sessions. An agent's node id is stable across runs and
// computers; an attention episode (an agent waiting or needing the person,
// since a given instant) has an item id of its own.
//
// Pure functions of their arguments: the caller passes the wall clock in
// (`now_ms`, milliseconds since the Unix epoch). Objects are built as sorted
// values, so their keys come out in byte order.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/json/writer.h"
#include "model/agent.h"

namespace mobile::api {

// The node id of an agent: the first 16 bytes of SHA-256 of "pyrvane-node:"
// and the agent id, marked as a version 4, RFC 4122 variant UUID, as
// lower-case hyphenated text.
std::string node_uuid(std::string_view agent_id);

// The node id, "-" and the agent's stateSince in decimal (0 when it has none).
std::string node_item_id(const model::Agent& agent);

// True for the two attention states, waiting and needs_input.
bool in_attention(model::AgentState state);

// The kind as the phone names the agent's harness: its wire word, except
// "claude-code" for claude.
std::string_view harness_word(model::AgentKind kind);

// "@handle", followed by " · " and the title when the agent has one.
std::string display_name(const model::Agent& agent);

// The terminal node of an agent, owned by `owner_device_id` (this computer's
// host id).
pv::json::Sorted node_record(const model::Agent& agent, std::string_view owner_device_id,
                             std::uint64_t now_ms);

// Node id -> node record for every agent, later agents of one node id
// replacing earlier ones.
pv::json::Sorted snapshot_nodes(const std::vector<model::Agent>& agents, std::string_view owner_device_id,
                                std::uint64_t now_ms);

// The whole canvas: its id, the nodes, and empty edges, tasks, messages and
// summaries.
pv::json::Sorted current_snapshot(const std::vector<model::Agent>& agents, std::string_view canvas_id,
                                  std::string_view owner_device_id, std::uint64_t now_ms);

// One notification item per agent in attention, in list order.
pv::json::Sorted list_notifications(const std::vector<model::Agent>& agents, std::string_view canvas_id);

}  // namespace mobile::api
