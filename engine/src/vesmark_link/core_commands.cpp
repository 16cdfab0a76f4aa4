/*
 * Runs the core commands on top of command(). handshake sends a random challenge, then
 * check_handshake compares the reply's instance, process start and generation with the run file
 * and checks its HMAC proof. terminal_list depends on the client's kind. A command-line client
 * reads terminal.list alone. A paired client uses terminal.list only to find canvases, adds the
 * canvases remembered from its last listing and queries a snapshot of each; it rewrites
 * known_canvases and list_cost, which carry over to the next call. bus_mutate requires pairing,
 * and ui_command only focuses the node when the client is paired.
 */
#include "vesmark_link/core_commands.h"

#include <algorithm>
#include <map>

#include "platform/shell_open.h"
#include "platform/support.h"
#include "vesmark_link/core_proof.h"

namespace vesmark_link {

namespace {

// 32 bytes encode to a 43-character base64url challenge, since 256 bits / 6 is about 42.7, rounded
// up.
constexpr std::size_t kChallengeBytes = 32;
constexpr std::string_view kClientVersion = "pyrvane-0.6.16";
constexpr std::uint64_t kFocusTimeoutMs = 5000;

const std::string* text_at(const Json& j, const char* key) {
    if (!j.is_object()) return nullptr;
    auto it = j.find(key);
    if (it == j.end() || !it->is_string()) return nullptr;
    return it->get_ptr<const std::string*>();
}

std::optional<std::string> optional_text(const Json& j, const char* key) {
    if (const std::string* s = text_at(j, key)) return *s;
    return std::nullopt;
}

std::string text_or_empty(const Json& j, const char* key) { return optional_text(j, key).value_or(""); }

// False when the element has no string state.
bool state_is(const Json& element, std::initializer_list<std::string_view> words) {
    const std::string* state = text_at(element, "state");
    return state && std::find(words.begin(), words.end(), *state) != words.end();
}

pv::Result<std::vector<TerminalNode>> cli_list(CoreClient& client) {
    Json result = PV_TRY(command(client, "terminal.list", Json::object(), false));
    std::vector<TerminalNode> nodes;
    if (!result.is_array()) return nodes;
    for (const Json& e : result) {
        if (!e.is_object() || state_is(e, {"dead", "exited"})) continue;
        TerminalNode n;
        n.canvas_id = text_or_empty(e, "canvasId");
        n.id = text_or_empty(e, "id");
        n.status = "unknown";
        n.harness = optional_text(e, "expectedHarness");
        n.cwd = optional_text(e, "cwd");
        nodes.push_back(std::move(n));
    }
    return nodes;
}

// The node's status word: its execution state, else from its status.
std::string node_status(const Json& node) {
    // execution.state is taken verbatim when present. Otherwise "live" maps to "working", "idle"
    // stays "idle", and anything else or nothing gives "offline", which paired_list drops.
    auto exec = node.find("execution");
    if (exec != node.end() && exec->is_object())
        if (const std::string* s = text_at(*exec, "state")) return *s;
    const std::string* status = text_at(node, "status");
    if (status && *status == "live") return "working";
    if (status && *status == "idle") return "idle";
    return "offline";
}

pv::Result<std::vector<TerminalNode>> paired_list(CoreClient& client) {
    Json result = PV_TRY(command(client, "terminal.list", Json::object(), false));
    std::vector<std::string> canvases;
    if (result.is_array()) {
        for (const Json& e : result) {
            // This skips more end states than cli_list does ("failed" and "stopped" as well).
            if (!e.is_object() || state_is(e, {"dead", "failed", "exited", "stopped"})) continue;
            if (const std::string* c = text_at(e, "canvasId")) canvases.push_back(*c);
        }
    }
    // Canvases that had nodes last time are queried again even when terminal.list no longer names
    // them.
    canvases.insert(canvases.end(), client.known_canvases.begin(), client.known_canvases.end());
    std::sort(canvases.begin(), canvases.end());
    // Sort plus unique removes repeats. For example, ["b","a"] plus the known ["a"] gives
    // ["a","b"].
    canvases.erase(std::unique(canvases.begin(), canvases.end()), canvases.end());
    // One bus.query per canvas plus the terminal.list itself. Two canvases cost 3.
    client.list_cost = canvases.size() + 1;
    // Cleared before the queries. If a query fails, known_canvases keeps only the canvases handled
    // before it.
    client.known_canvases.clear();

    std::vector<TerminalNode> nodes;
    for (const std::string& canvas : canvases) {
        Json payload = {{"operation", "currentSnapshot"}, {"args", Json::array({canvas})}};
        // A single failing snapshot fails the whole listing, so no partial list is returned.
        Json snapshot = PV_TRY(command(client, "bus.query", payload, false));
        bool any = false;
        auto members = snapshot.is_object() ? snapshot.find("nodes") : snapshot.end();
        if (snapshot.is_object() && members != snapshot.end() && members->is_object()) {
            // nlohmann's objects keep their keys in ascending byte order.
            for (const auto& [key, node] : members->items()) {
                (void)key;
                if (!node.is_object()) continue;
                std::string status = node_status(node);
                if (status == "offline") continue;
                TerminalNode n;
                n.canvas_id = canvas;
                n.id = text_or_empty(node, "id");
                // A node without a string kind is taken to be a terminal.
                n.kind = optional_text(node, "kind").value_or("terminal");
                n.status = std::move(status);
                n.display_name = optional_text(node, "displayName");
                n.harness = optional_text(node, "harness");
                n.cwd = optional_text(node, "cwd");
                auto attention = node.find("attention");
                if (attention != node.end() && attention->is_object())
                    n.attention = optional_text(*attention, "message");
                nodes.push_back(std::move(n));
                any = true;
            }
        }
        // Only canvases with at least one node that is not offline are remembered for the next
        // listing.
        if (any) client.known_canvases.push_back(canvas);
    }
    return nodes;
}

}  // namespace

// Counts every byte that is not a UTF-8 continuation byte (10xxxxxx). For example, "héllo" is 6
// bytes but 5 characters.
std::size_t scalar_count(std::string_view text) {
    std::size_t n = 0;
    for (unsigned char c : text)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}

// Builds the same message that check_handshake assembles inline: challenge, instance id, process
// start and API version, joined by colons.
std::string expected_proof(std::string_view credential, std::string_view challenge,
                           std::string_view instance_id, std::string_view process_start) {
    std::string message(challenge);
    message += ':';
    message += instance_id;
    message += ':';
    message += process_start;
    message += ':';
    message += std::to_string(kApiVersion);
    const pv::Sha256Digest mac = hmac_sha256(credential, message);
    return base64url_encode(mac.data(), mac.size());
}

// The order of checks matters: first the instance and start time against the run file, then the
// generation, and only then the proof. A core that has changed is reported as such, not as failing
// the identity check.
pv::Result<Json> check_handshake(const CoreClient& client, const std::string& challenge, Json result) {
    const std::string instance = text_or_empty(result, "instanceId");
    const std::string started = text_or_empty(result, "processStart");
    if (instance != client.run.instance_id || started != client.run.process_start)
        return pv::Error(std::string(kCoreChangedText));
    // The generation is compared only when it is present as an unsigned number. If it is absent,
    // the check is skipped.
    if (result.is_object()) {
        auto generation = result.find("generation");
        if (generation != result.end() && generation->is_number_unsigned() &&
            generation->get<std::uint64_t>() != client.run.generation)
            return pv::Error(std::string(kCoreChangedText));
    }
    const pv::Sha256Digest mac = hmac_sha256(
        client.credential, challenge + ":" + instance + ":" + started + ":" + std::to_string(kApiVersion));
    auto proof = base64url_decode(text_or_empty(result, "challengeProof"));
    // Text that will not decode, a wrong length and a mismatch all give the same identity error.
    if (!proof || proof->size() != mac.size() || !std::equal(mac.begin(), mac.end(), proof->begin()))
        return pv::Error(std::string(kIdentityText));
    return result;
}

pv::Result<Json> handshake(CoreClient& client) {
    const std::vector<std::uint8_t> bytes = PV_TRY(random_bytes(kChallengeBytes));
    const std::string challenge = base64url_encode(bytes.data(), bytes.size());
    Json payload = {{"challenge", challenge},
                    {"clientVersion", kClientVersion},
                    {"apiMin", kApiVersion},
                    {"apiMax", kApiVersion}};
    // Equal apiMin and apiMax ask for exactly one API version, the same one the proof message
    // uses.
    Json result = PV_TRY(command(client, "core.handshake", payload, false));
    return check_handshake(client, challenge, std::move(result));
}

pv::Result<std::vector<TerminalNode>> terminal_list(CoreClient& client) {
    return client.paired() ? paired_list(client) : cli_list(client);
}

pv::Result<std::string> bus_mutate(CoreClient& client, const TerminalNode& node, const std::string& text) {
    // Refused before any request is sent, like the length check below.
    if (!client.paired()) return pv::Error(std::string(kNotPairedText));
    // The limit counts characters, not bytes.
    if (scalar_count(text) > kMaxMessageChars) return pv::Error(std::string(kTooLongText));
    // A node without a display name is sent an empty string.
    Json target = {{"id", node.id}, {"kind", "terminal"}, {"displayName", node.display_name.value_or("")}};
    Json payload = {{"operation", "userSend"}, {"args", Json::array({node.canvas_id, target, text})}};
    Json result = PV_TRY(command(client, "bus.mutate", payload, true));
    if (result.is_object()) {
        auto accepted = result.find("accepted");
        // Only an explicit false rejects the message. A missing or non-boolean "accepted" counts
        // as accepted.
        if (accepted != result.end() && accepted->is_boolean() && !accepted->get<bool>())
            return pv::Error("Vesmark didn't accept it: " +
                             optional_text(result, "reason").value_or("unknown reason"));
    }
    return optional_text(result, "delivery").value_or("queued");
}

pv::Status ui_command(CoreClient& client, const TerminalNode& node, const std::string& opener) {
    if (client.paired()) {
        // This id uses the clock alone, not the client's counter. command still adds its own
        // envelope id and idempotency key.
        Json payload = {{"requestId", "pyrvane-focus-" + std::to_string(platform::unix_millis())},
                        {"canvasId", node.canvas_id},
                        {"action", "focus_node"},
                        {"params", {{"id", node.id}}},
                        {"timeoutMs", kFocusTimeoutMs}};
        // A failed focus request returns before the canvas link is opened.
        PV_TRY(command(client, "ui.command.request", payload, true));
    }
    (void)platform::shell_open("vesmark://canvas/" + node.canvas_id, opener);
    return pv::ok();
}

}  // namespace vesmark_link
