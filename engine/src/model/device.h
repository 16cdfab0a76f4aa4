// Paired phones: devices.json in the phone folder of the support folder, a
// pretty JSON array of Device records (two spaces a level, no line break after
// the closing bracket). The phone link owns the file; this is its text.
//
//   [
//     {
//       "bind": "b-1",
//       "label": "Ana's phone",
//       "platform": "ios",
//       "credentialHash": "<64 lower-case hex digits>",
//       "pairedAt": 1767225600000,
//       "pushToken": "tok",
//       "muted": true
//     }
//   ]
//
// An absent push token and a false muted flag are left out. The file holds
// credential digests and push tokens, so it is private to the user.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json/fields.h"
#include "common/json/value.h"
#include "common/json/writer.h"
#include "common/result.h"

namespace model {

// One paired phone.
struct Device {
    std::string bind;             // binding id from pairing; one device per bind
    std::string label;            // the phone's name
    std::string platform;         // the phone's platform word
    std::string credential_hash;  // "credentialHash": SHA-256 of the credential text, 64 lower-case hex
    std::uint64_t paired_at = 0;  // "pairedAt": milliseconds since the epoch; 0 before 1970
    std::optional<std::string> push_token;  // "pushToken": absent until the phone registers one
    bool muted = false;                     // the phone asked for no push notifications

    // Reads one element of the list: an object; bind, label, platform,
    // credentialHash (texts) and pairedAt (unsigned 64-bit) are required and
    // checked in that order; pushToken may be missing or null; muted may be
    // missing (false) but not null; other keys are skipped.
    static pv::Result<Device> deserialize(const pv::json::Value& v);

    // The record as a writer's value, keys in the order above, pushToken only
    // when present and muted only when true.
    pv::json::Ordered to_json() const;

    bool operator==(const Device&) const = default;

    static const pv::json::Table<Device>& json_table();
};

// Reads the whole file: one array, nothing after it but white space; one
// element that does not read rejects the whole list.
pv::Result<std::vector<Device>> devices_from_text(std::string_view bytes);

// The whole file's text: "[]" for no device, else pretty with two spaces.
std::string devices_to_text(const std::vector<Device>& devices);

}  // namespace model
