// The paired phones as the rest of the phone link changes them: adding a phone
// when the person allows a pairing, checking the credential a phone session
// shows, the phone's push token and mute flag, and forgetting a phone.
//
// Every change loads devices.json, changes the list in memory and saves it
// whole, holding devices_lock() from the load to the end of the save, so two
// changes on different threads never lose each other's update. The list is
// never kept in memory between calls. Reads (check_device_credential) take no
// lock: the file is only ever replaced whole.
//
// Each function has a form that works in the phone folder of the support
// folder and one that works in the folder `dir` (tests).
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "common/result.h"

namespace mobile::host {

// What a per-phone change answers for a bind that is not in the list.
inline constexpr std::string_view kNotPaired = "this phone isn't paired";

// Adds the phone `bind` with a fresh credential and gives the credential's key
// text (43 characters), which is shown once and never kept: the list keeps its
// SHA-256 as lower-case hex. Earlier records of the same bind are removed, so
// their credentials stop passing the check; the new record goes to the end,
// with no push token, not muted, paired now.
// Errors: "the system's random source failed" (nothing is touched), or the
// save's.
pv::Result<std::string> new_device(std::string_view bind, std::string_view label, std::string_view platform);
pv::Result<std::string> new_device(const std::filesystem::path& dir, std::string_view bind,
                                   std::string_view label, std::string_view platform);

// True when a record of `bind` holds the SHA-256 of `credential`, compared in
// constant time. A stored digest that is not lower-case hex never matches.
bool check_device_credential(std::string_view bind, std::string_view credential);
bool check_device_credential(const std::filesystem::path& dir, std::string_view bind,
                             std::string_view credential);

// Set the push token of the first record of `bind`, clear it, or set its mute
// flag. Errors: kNotPaired (nothing is written), or the save's.
pv::Status register_push_token(std::string_view bind, std::string_view token);
pv::Status register_push_token(const std::filesystem::path& dir, std::string_view bind,
                               std::string_view token);
pv::Status unregister_push_token(std::string_view bind);
pv::Status unregister_push_token(const std::filesystem::path& dir, std::string_view bind);
pv::Status set_device_muted(std::string_view bind, bool muted);
pv::Status set_device_muted(const std::filesystem::path& dir, std::string_view bind, bool muted);

// Clears the push token of `bind` only when it is still `token`: a phone that
// has registered a new token since keeps it. Errors: the save's.
pv::Status forget_dead_push_token(std::string_view bind, std::string_view token);
pv::Status forget_dead_push_token(const std::filesystem::path& dir, std::string_view bind,
                                  std::string_view token);

// Removes every record of `bind`; a bind not in the list is no error.
// Errors: the save's.
pv::Status remove_device(std::string_view bind);
pv::Status remove_device(const std::filesystem::path& dir, std::string_view bind);

// The SHA-256 of a credential text as 64 lower-case hex digits.
std::string credential_hash(std::string_view credential);

}  // namespace mobile::host
