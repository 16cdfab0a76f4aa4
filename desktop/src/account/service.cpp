/*
 * Reads the account service's address and key from the environment into a Service, recording the
 * first problem in `unavailable` instead of failing.
 */
#include "account/service.h"

#include <cstdlib>

#include "common/allowed_url.h"
#include "common/web_url.h"

namespace account {

std::string cant_reach_text(std::string_view host) {
    return "Can't reach Vesmark's sign-in service (" + std::string(host) +
           "); check your internet connection";
}

namespace {

// The service's address or key is not usable as set: the setting is the
// whole reason, so no advice about the network goes with it.
pv::Error setting_problem(std::string reason) {
    return pv::Error(std::move(reason)).context("Can't reach Vesmark's sign-in service");
}

}  // namespace

Service service_from_env(const pv::EnvLookup& env) {
    Service s;
    const char* url = env(kUrlVariable);
    const char* key = env(kKeyVariable);
    if (url == nullptr || *url == '\0') {
        s.unavailable = setting_problem(std::string(kUrlVariable) + " is not set");
        return s;
    }
    std::string base = url;
    while (base.ends_with('/')) base.pop_back();
    const auto parsed = pv::parse_web_url(base);
    // host is filled before the check below, so a rejected address still names its host in failure
    // texts, or the whole text when the address does not parse.
    s.host = parsed && parsed->host ? *parsed->host : base;
    s.auth_base = base + "/auth/v1";
    if (!parsed || !parsed->host || parsed->host->empty() || !pv::allowed_base_url(base)) {
        s.unavailable = setting_problem(std::string(kUrlVariable) +
                                        " must be an https address, or http to this computer");
        return s;
    }
    // The key is checked only once the address has passed, so a bad address is reported even when
    // the key is missing too.
    if (key == nullptr || *key == '\0') {
        s.unavailable = setting_problem(std::string(kKeyVariable) + " is not set");
        return s;
    }
    s.key = key;
    return s;
}

Service service_from_env() {
    return service_from_env([](const char* name) { return std::getenv(name); });
}

}  // namespace account
