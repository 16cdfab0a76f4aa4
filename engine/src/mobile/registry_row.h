// One row of the account's device registry or of its pair intents, as the
// phone link reads it. A pure reader of outside JSON: total on any value.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/json/value.h"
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

}  // namespace mobile::api
