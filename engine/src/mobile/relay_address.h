// Where the phone host reaches the relay: PYRVANE_RELAY_URL followed by
// "/v1/host/" and this computer's host id, over WebSocket with TLS ("wss://"),
// or plain "ws://" to a loopback host only. Pure functions, safe from any
// thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"

namespace mobile::host {

inline constexpr std::string_view kRelayUnsetText = "the relay address is not set (PYRVANE_RELAY_URL)";
inline constexpr std::string_view kRelayNoHostText = "relay address has no host";

struct RelayAddress {
    bool tls = true;
    std::string host;    // a name or an IP address, without brackets
    std::string port;    // decimal; 443 or 80 when the address names none
    std::string target;  // the request target: "/v1/host/<hostId>" after the address's own path
    std::string host_header;
};

// The address of `base` (the setting's value, or none) for `host_id`.
// Errors: kRelayUnsetText, "the relay address is not a ws:// or wss:// address",
// "ws:// is allowed only to this computer", kRelayNoHostText.
pv::Result<RelayAddress> relay_address(const std::optional<std::string>& base, std::string_view host_id);

// The address from PYRVANE_RELAY_URL.
pv::Result<RelayAddress> relay_address_from_env(std::string_view host_id);

// Whether `value` may travel as a header value: visible characters, blanks
// and tabs only (no byte below 32 but tab, no 127).
bool header_value_ok(std::string_view value);

}  // namespace mobile::host
