// The core commands: the identity check (`core.handshake`), the listing of
// the canvases' terminal nodes (`terminal.list`, `bus.query`), a person's
// message to one node (`bus.mutate`) and bringing a node forward in the
// maker's app (`ui.command.request`, then its canvas link).
//
// Threads: the link worker's, like the client they take.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "vesmark_link/core_client.h"
#include "vesmark_link/terminal_node.h"

namespace vesmark_link {

// Most characters (Unicode scalar values) of one message.
inline constexpr std::size_t kMaxMessageChars = 8'000;

inline constexpr std::string_view kCoreChangedText = "Vesmark core changed while connecting";
inline constexpr std::string_view kIdentityText = "Vesmark core failed the identity check";
inline constexpr std::string_view kNotPairedText = "connect Pyrvane to Vesmark first";
inline constexpr std::string_view kTooLongText =
    "Vesmark accepts at most 8,000 characters per message. Shorten the message; nothing was sent.";

// The proof the core must give for a challenge: HMAC-SHA256 keyed with the
// credential over "<challenge>:<instanceId>:<processStart>:2", in base64url
// without padding.
std::string expected_proof(std::string_view credential, std::string_view challenge,
                           std::string_view instance_id, std::string_view process_start);

// Checks a handshake result against the challenge and the client's run file
// and credential; gives the result object.
pv::Result<Json> check_handshake(const CoreClient& client, const std::string& challenge, Json result);

// Sends a fresh 32-byte challenge and checks the answer (check_handshake).
pv::Result<Json> handshake(CoreClient& client);

// The terminal nodes, by the client's kind; updates the client's known
// canvases and list cost. No partial list on failure.
pv::Result<std::vector<TerminalNode>> terminal_list(CoreClient& client);

// Delivers the text to the node as the person: the delivery word ("queued"
// when the core names none). Refused before any request for an unpaired
// client and for a text over 8,000 characters.
pv::Result<std::string> bus_mutate(CoreClient& client, const TerminalNode& node, const std::string& text);

// A paired client asks the app to focus the node; then (for every client)
// the canvas link "vesmark://canvas/<canvas id>" is handed to `opener`
// (a failure to open is ignored).
pv::Status ui_command(CoreClient& client, const TerminalNode& node, const std::string& opener);

// Characters of a UTF-8 text, counted as Unicode scalar values.
std::size_t scalar_count(std::string_view text);

}  // namespace vesmark_link
