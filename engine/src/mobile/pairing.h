// Pairing a phone and revoking one, on the phone host's thread: the
// desktop's pairing commands (Pair, CancelPair, Decide, Revoke), the phone
// that arrives for a pairing, and the finalize step, each agreed with the
// account service through its signed calls.
//
// Pairing link: PYRVANE_PAIR_URL + "/pair#" + the base64url (no padding) of
// the compact payload {"exp","hostId","hostStatic","intentId","secret","v":2}.
// The computer's name is what `hostname` prints (3 s), or "linux" when it
// prints nothing or cannot run, followed by " (Pyrvane)".
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "mobile/host_loop.h"
#include "mobile/registry_row.h"

namespace mobile::host {

inline constexpr std::string_view kPairUnsetText = "the pairing address is not set (PYRVANE_PAIR_URL)";
inline constexpr std::string_view kInvalidPairingText = "pairing response is invalid";
inline constexpr std::string_view kNoPhoneWaitingText = "no phone is waiting";
inline constexpr std::string_view kPhoneDisconnectedText = "the phone disconnected";
inline constexpr std::uint64_t kPairingLifetimeMs = 300'000;

// The handler of every command but Token and Stop.
api::CallResult<bool> pairing_command(HostLoop& loop, PhoneCommand& command);

// A pairing phone's finalize frame: finalizes the intent and tells the phone.
// Nothing happens for a bind that is not the allowed one.
api::CallResult<bool> finalize_pairing(HostLoop& loop, std::string_view bind);

// A pair-intent phone finished its handshake: true when the running pairing
// is for its intent (it then shows the phone's code and label).
bool offer_pairing(HostLoop& loop, std::string_view bind, const api::RegistryEntry& entry,
                   std::string_view code);

// The computer's name sent with a pair-create: `hostname`'s output trimmed,
// or "linux", then " (Pyrvane)". `run` gives the program's output or none.
std::string computer_name(const std::function<std::optional<std::string>()>& run);
std::string computer_name();

// "laptop" when the model name holds "Book", else "desktop".
std::string machine_word(std::string_view model_name);

// The link of a pairing: `base` + "/pair#" + base64url(payload).
std::string pairing_link(std::string_view base, std::uint64_t expires_at, const HostIdentity& identity,
                         std::string_view intent_id, std::string_view secret);

}  // namespace mobile::host
