/*
 * Turns the model's agents into the phone's canvas JSON. node_uuid hashes an agent id into a
 * stable UUID, and node_record builds one terminal node with an execution block, adding an
 * attention entry for agents in attention. snapshot_nodes and current_snapshot key those nodes by
 * id into a canvas, and list_notifications makes one item per agent in attention. Item ids join
 * the node id to stateSince, so each episode gets its own id. All instants pass through
 * format_epoch_ms.
 */
#include "mobile/agent_nodes.h"

#include "common/sha256.h"
#include "mobile/uuid_text.h"
#include "model/time.h"

namespace mobile::api {

namespace {

using model::Agent;
using model::AgentState;
using pv::json::Sorted;

// The wire text of the agent's stateSince, or of `fallback_ms` without one.
std::string since_text(const Agent& agent, std::uint64_t fallback_ms) {
    // With no stateSince and a fallback of 0, this formats epoch 0.
    return model::format_epoch_ms(agent.state_since.value_or(fallback_ms));
}

// Waiting and NeedsInput both map to "needs-user"; Idle and Unknown fall through to "idle".
std::string_view execution_state(AgentState state) {
    switch (state) {
        case AgentState::Working: return "working";
        case AgentState::Waiting:
        case AgentState::NeedsInput: return "needs-user";
        case AgentState::Idle:
        case AgentState::Unknown: break;
    }
    return "idle";
}

}  // namespace

std::string node_uuid(std::string_view agent_id) {
    // The prefix is part of the hashed text, so changing it changes every node id.
    std::string seed = "pyrvane-node:";
    seed.append(agent_id);
    const pv::Sha256Digest digest = pv::sha256(seed);
    mobile::host::UuidBytes bytes{};
    // Only the first 16 of the 32 digest bytes are used.
    std::copy_n(digest.begin(), bytes.size(), bytes.begin());
    // Sets the version nibble to 4 and the top two bits of byte 8 to 10. For example byte 6 0xA7
    // becomes 0x47, and byte 8 0xFF becomes 0xBF.
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);
    return mobile::host::uuid_text(bytes);
}

std::string node_item_id(const Agent& agent) {
    // stateSince 1234 gives "<node id>-1234". An agent without stateSince always gets "-0", so all
    // of its episodes share one id.
    return node_uuid(agent.id) + "-" + std::to_string(agent.state_since.value_or(0));
}

bool in_attention(AgentState state) {
    return state == AgentState::Waiting || state == AgentState::NeedsInput;
}

std::string_view harness_word(model::AgentKind kind) {
    if (kind == model::AgentKind::Claude) return "claude-code";
    return model::word(kind);
}

std::string display_name(const Agent& agent) {
    std::string name = "@" + agent.handle;
    // The separator is a space, U+00B7 middle dot and a space.
    if (agent.title) name += " \u00B7 " + *agent.title;
    return name;
}

Sorted node_record(const Agent& agent, std::string_view owner_device_id, std::uint64_t now_ms) {
    Sorted execution = Sorted::object();
    execution["ownerDeviceId"] = std::string(owner_device_id);
    // The revision is stateSince in ms, or now_ms without one, so it changes with each state
    // change.
    execution["revision"] = agent.state_since.value_or(now_ms);
    execution["state"] = std::string(execution_state(agent.state));
    if (in_attention(agent.state)) {
        // The message prefers the question, then the last message, then "Your turn"; deliveredTo
        // always starts empty.
        std::string message = "Your turn";
        if (agent.question)
            message = *agent.question;
        else if (agent.last_message)
            message = *agent.last_message;
        execution["attention"] = Sorted{
            {"message", message},
            {"at", since_text(agent, now_ms)},
            {"deliveredTo", Sorted::array()},
        };
    }

    Sorted node = Sorted::object();
    node["id"] = node_uuid(agent.id);
    node["kind"] = "terminal";
    node["displayName"] = display_name(agent);
    node["harness"] = std::string(harness_word(agent.kind));
    // A missing cwd is written as null rather than left out.
    node["cwd"] = agent.cwd ? Sorted(*agent.cwd) : Sorted(nullptr);
    // Only Working is "live"; the attention states show "idle" here even though execution.state
    // says "needs-user".
    node["status"] = agent.state == AgentState::Working ? "live" : "idle";
    node["lastSeen"] = model::format_epoch_ms(now_ms);
    node["createdAt"] = since_text(agent, now_ms);
    node["execution"] = std::move(execution);
    return node;
}

Sorted snapshot_nodes(const std::vector<Agent>& agents, std::string_view owner_device_id,
                      std::uint64_t now_ms) {
    Sorted nodes = Sorted::object();
    // Agents with the same id land on one key, and the later one wins.
    for (const Agent& agent : agents)
        nodes[node_uuid(agent.id)] = node_record(agent, owner_device_id, now_ms);
    return nodes;
}

Sorted current_snapshot(const std::vector<Agent>& agents, std::string_view canvas_id,
                        std::string_view owner_device_id, std::uint64_t now_ms) {
    Sorted snap = Sorted::object();
    snap["canvasId"] = std::string(canvas_id);
    snap["nodes"] = snapshot_nodes(agents, owner_device_id, now_ms);
    snap["edges"] = Sorted::array();
    snap["tasks"] = Sorted::array();
    snap["messages"] = Sorted::array();
    snap["summaries"] = Sorted::object();
    return snap;
}

Sorted list_notifications(const std::vector<Agent>& agents, std::string_view canvas_id) {
    Sorted items = Sorted::array();
    for (const Agent& agent : agents) {
        if (!in_attention(agent.state)) continue;
        // For example an agent with handle "dev" that is Waiting is titled "@dev finished".
        const char* what = agent.state == AgentState::Waiting ? " finished" : " needs you";
        Sorted item = Sorted::object();
        item["id"] = node_item_id(agent);
        item["type"] = "needs_input";
        item["title"] = "@" + agent.handle + what;
        // Unlike node_record there is no "Your turn" default: with neither a question nor a last
        // message the body is empty.
        item["body"] = agent.question ? *agent.question : agent.last_message.value_or("");
        // The fallback is 0, so an agent without stateSince dates its item at epoch 0.
        item["createdAt"] = since_text(agent, 0);
        item["canvasId"] = std::string(canvas_id);
        item["node"] = node_uuid(agent.id);
        item["sessionKind"] = "terminal";
        items.push_back(std::move(item));
    }
    return items;
}

}  // namespace mobile::api
