// The account's device registry as the phone link reads it when a phone opens
// a connection: the phone's row in mobile_devices, else a live pair intent of
// that phone in mobile_pair_intents (pending or approved, not yet expired).
//
// The host id and bind go into the table queries as they are, so both must be
// canonical lower-case UUIDs; anything else fails the lookup before a request
// is made.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "mobile/account_api.h"
#include "mobile/registry_row.h"

namespace mobile::api {

// The queries of the two reads; `now` is the wall clock as wire text.
std::string device_query(std::string_view host_id, std::string_view bind);
std::string intent_query(std::string_view host_id, std::string_view bind, std::string_view now);

// The registered device of `bind` (from_intent false), else its pair intent
// (from_intent true), else nothing. Errors: the reads', or "the host id is not
// a canonical UUID" / "the phone's bind is not a canonical UUID".
CallResult<std::optional<RegistryEntry>> device_registry(std::string_view host_id, std::string_view bind,
                                                         std::string_view access_token);

}  // namespace mobile::api
