// What the core link knows, shared between the link worker (which writes
// it), the request server (the `vesmark` event, and the agents it marks) and
// the delivery workers (where to send a reply).
//
// Threads: every access goes through LinkShared's lock.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "runtime/event_writer.h"
#include "vesmark_link/terminal_node.h"

namespace vesmark_link {

// The status words.
inline constexpr std::string_view kNotRunning = "notRunning";
inline constexpr std::string_view kNotInstalled = "notInstalled";
inline constexpr std::string_view kPairing = "pairing";
inline constexpr std::string_view kConnected = "connected";
inline constexpr std::string_view kReadOnly = "readOnly";
inline constexpr std::string_view kError = "error";

struct LinkStatus {
    std::string status{kNotRunning};          // one of the status words
    std::vector<TerminalNode> nodes;          // the last good listing; not sent to the desktop
    std::optional<std::string> core_version;  // the connected core's version
    std::optional<std::string> pairing_code;  // to confirm in the maker's app while pairing
    std::optional<std::string> message;       // the last remark for the user
    std::uint64_t agent_count = 0;            // nodes of the last listing
    bool paired = false;                      // the listing was a paired client's

    // The compact JSON of the six sent fields, in the order status,
    // coreVersion, paired, pairingCode, message, agentCount (absent texts as
    // null): what the request server compares between turns.
    std::string serialize() const;
    // The same six fields as the event's value.
    runtime::EngineEvent to_value() const;

    bool operator==(const LinkStatus&) const = default;
};

struct LinkShared {
    mutable std::mutex mu;
    LinkStatus status;
};

// A copy of the record, taken under its lock.
LinkStatus current_status(const LinkShared& shared);

}  // namespace vesmark_link
