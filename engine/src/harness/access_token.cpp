#include "harness/access_token.h"

#include <mutex>

#include "platform/support.h"

namespace harness {

namespace {

struct Stored {
    std::string token;           // the access token
    std::uint64_t expires_at_s;  // its expiry, Unix seconds
};

std::mutex g_mu;
std::optional<Stored>& stored() {
    static auto* s = new std::optional<Stored>();
    return *s;
}

}  // namespace

void store_access_token(std::string token, std::uint64_t expires_at_s) {
    std::lock_guard lock(g_mu);
    stored() = Stored{std::move(token), expires_at_s};
}

void clear_access_token() {
    std::lock_guard lock(g_mu);
    stored().reset();
}

pv::Result<std::optional<std::string>> fresh_access_token() {
    return fresh_access_token(platform::unix_millis() / 1000);
}

pv::Result<std::optional<std::string>> fresh_access_token(std::uint64_t now_s) {
    std::lock_guard lock(g_mu);
    if (!stored()) return std::optional<std::string>();
    if (now_s >= stored()->expires_at_s)
        return pv::Error("Your Vesmark sign-in has expired. Sign in again, then retry loading models.");
    return std::optional<std::string>(stored()->token);
}

}  // namespace harness
