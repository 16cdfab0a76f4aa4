// The account slot: the maker's account session that the desktop hands to the
// engine, kept in memory for the engine's life (token_file.h also keeps it in
// vesmark-token.json for running harness processes). The model catalogue
// takes its bearer token from here, and a harness launch its environment.
//
// Threads: any thread may store or read the session; the lock is held only to
// copy or replace it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/folders.h"
#include "common/result.h"

namespace harness {

// One account session.
struct AccountSession {
    std::string access_token;    // the account service's bearer token
    std::uint64_t expires_at_s;  // its expiry, Unix seconds
};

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

// The environment a harness process gets while a session is stored and not
// expired, in this order: VESMARK_SUPABASE_URL and VESMARK_SUPABASE_ANON_KEY
// (from PYRVANE_ACCOUNT_URL and PYRVANE_ACCOUNT_KEY, each left out while
// unset), VESMARK_SUPABASE_ACCESS_TOKEN, VESMARK_SUPABASE_EXPIRES_AT and
// VESMARK_TOKEN_COMMAND (the engine's path in double quotes, a blank and
// "vesmark-token"). Empty without a valid session.
std::vector<std::pair<std::string, std::string>> account_env();
std::vector<std::pair<std::string, std::string>> account_env(std::uint64_t now_s, const pv::EnvLookup& env);

}  // namespace harness
