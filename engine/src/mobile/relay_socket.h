// The relay connection over a WebSocket (Boost.Beast over Asio), with TLS
// for "wss://" addresses: the relay's certificate is checked against the
// system's CA bundle and, when PYRVANE_RELAY_CA names a file, the
// certificates in it; checking is never switched off. "ws://" is only ever
// given for loopback addresses (relay_address.h).
//
// One asynchronous read stays outstanding across turns, so that a turn that
// ends while a frame is half read never breaks it; each turn runs the I/O
// context for at most its wait. Writes wait at most 10 s.
//
// Threads: one connection is used by one thread (the phone host's).
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"
#include "mobile/relay_address.h"
#include "mobile/relay_link.h"

namespace mobile::host {

inline constexpr auto kRelayConnectLimit = std::chrono::seconds(10);
inline constexpr auto kRelayWriteLimit = std::chrono::seconds(10);
inline constexpr std::string_view kTicketProtocolPrefix = "vesmark-ticket.";

// Opens the WebSocket at `address` with the protocol header
// "vesmark-ticket.<ticket>". `extra_ca`: a PEM file added to the system's
// certificates. Errors: "invalid header value" (the ticket), the resolver's,
// "couldn't resolve <host>", "connecting to the relay: <error>", or
// "cannot read the relay CA file <path>: <error>".
pv::Result<std::unique_ptr<RelayLink>> open_relay_socket(const RelayAddress& address, std::string_view ticket,
                                                         const std::optional<std::string>& extra_ca);

}  // namespace mobile::host
