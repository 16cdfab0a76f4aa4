// The rule for the addresses of the maker's services the programs may reach:
// https, or plain http to a loopback host only, so that a setting cannot send
// a token or a key over the network in the clear.
//
// Pure function, safe from any thread.
#pragma once

#include <string>

namespace pv {

// Whether the address may be used: https, or http to 127.0.0.0/8, localhost
// or [::1] (never with user details in it).
bool allowed_base_url(const std::string& url);

}  // namespace pv
