// The account's device registry as the phone link reads it when a phone opens
// a connection: the phone's row in mobile_devices, else a live pair intent of
// that phone in mobile_pair_intents (pending or approved, not yet expired).
//
// The host id and bind go into the table queries as they are, so both must be
// canonical lower-case UUIDs; anything else fails the lookup before a request
// is made.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/json/value.h"
#include "mobile/account_api.h"
#include "mobile/key_text.h"

namespace mobile::api {

// One row of the registry or of the pair intents.
struct RegistryEntry {
    std::string bind;               // the bind the lookup was made for
    std::string device_static_pub;  // "" when the row has none
    std::string device_sign_pub;    // "" when the row has none
    std::string label;              // "Phone" when the row has no text
    std::string platform;           // "ios" when the row has no text
    host::Key32 static_key{};       // device_static_pub decoded
    bool from_intent = false;
    std::optional<std::string> intent_id;       // intents only
    std::optional<std::int64_t> state_version;  // intents only

    bool operator==(const RegistryEntry&) const = default;
};

// The entry of one row, or nothing when its device_static_pub is not text that
// decodes to 32 bytes.
std::optional<RegistryEntry> registry_row(const pv::json::Value& row, std::string_view bind);

// The queries of the two reads; `now` is the wall clock as wire text.
std::string device_query(std::string_view host_id, std::string_view bind);
std::string intent_query(std::string_view host_id, std::string_view bind, std::string_view now);

// The registered device of `bind` (from_intent false), else its pair intent
// (from_intent true), else nothing. Errors: the reads', or "the host id is not
// a canonical UUID" / "the phone's bind is not a canonical UUID".
CallResult<std::optional<RegistryEntry>> device_registry(std::string_view host_id, std::string_view bind,
                                                         std::string_view access_token);

}  // namespace mobile::api
