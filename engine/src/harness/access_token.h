// The maker's account session that the desktop hands to the engine: kept in
// memory only, read by the model catalogue.
//
// Threads: any thread may store or read the session.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "common/result.h"

namespace harness {

// Keeps the account's access token and its expiry (Unix seconds), replacing
// any earlier one.
void store_access_token(std::string token, std::uint64_t expires_at_s);

// Forgets the stored token.
void clear_access_token();

// The stored token when its expiry lies in the future; none when none is
// stored; the error "Your Vesmark sign-in has expired. Sign in again, then
// retry loading models." once the expiry has come.
pv::Result<std::optional<std::string>> fresh_access_token();
pv::Result<std::optional<std::string>> fresh_access_token(std::uint64_t now_s);

}  // namespace harness
