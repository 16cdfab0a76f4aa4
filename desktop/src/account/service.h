// Where the maker's account service is: its auth base address (the service's
// address from PYRVANE_ACCOUNT_URL followed by "/auth/v1"), its public
// anonymous key (PYRVANE_ACCOUNT_KEY, sent as the `apikey` header) and the
// host name the failure texts show. The program carries no address and no
// key of its own: without them nothing is sent and every flow ends with the
// "can't reach" text.
//
// Pure functions, safe from any thread.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "common/folders.h"
#include "common/result.h"

namespace account {

inline constexpr const char* kUrlVariable = "PYRVANE_ACCOUNT_URL";
inline constexpr const char* kKeyVariable = "PYRVANE_ACCOUNT_KEY";

// The overall limit of each call to the service (connect, send, receive).
inline constexpr std::chrono::seconds kCallLimit{90};
// The largest reply body read.
inline constexpr std::size_t kReplyLimit = std::size_t{1} << 20;

struct Service {
    std::string auth_base;  // ".../auth/v1", no "/" at its end
    std::string key;        // the anonymous key
    std::string host;       // the address's host, for the failure texts
    std::chrono::seconds limit = kCallLimit;
    // Set when the service cannot be used (no address, no key, an address
    // that is neither https nor http to this computer): every call fails
    // with it at once, and nothing is sent.
    std::optional<pv::Error> unavailable;
};

// "Can't reach Vesmark's sign-in service (<host>); check your internet connection"
std::string cant_reach_text(std::string_view host);

// The service of the environment's two settings.
Service service_from_env(const pv::EnvLookup& env);
Service service_from_env();

}  // namespace account
