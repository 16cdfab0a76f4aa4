// Phone sessions: what the host does with each binary message of the relay,
// and how it sends to a phone and ends a session.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "mobile/phone_host.h"

namespace mobile::host {

// Handles one binary message from the relay.
void handle_relay_message(PhoneHost& host, std::span<const std::uint8_t> message);
// Writes one message to the relay; dropped without a sink.
void send_binary(PhoneHost& host, std::span<const std::uint8_t> bytes);
// Cuts, encrypts and sends one message to a phone in the pairing or active
// state; nothing is sent otherwise, or when any part fails.
void send_message(PhoneHost& host, std::string_view bind, std::uint8_t kind,
                  std::span<const std::uint8_t> body, std::uint32_t message_id);
// Cancels the phone's pending replies, removes its session and tells the relay.
void close_session(PhoneHost& host, std::string_view bind, std::uint16_t code);
// Sessions without data for 60 s or more.
std::vector<std::string> idle_sessions(const PhoneHost& host);
// Active sessions that receive events.
std::vector<std::string> subscribed_sessions(const PhoneHost& host);
// Ends every session without a word to the relay (the connection is gone)
// and cancels their pending replies.
void drop_sessions(PhoneHost& host);

}  // namespace mobile::host
