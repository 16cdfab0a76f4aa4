#include "mobile/relay_address.h"

#include <cstdlib>

#include "common/allowed_url.h"
#include "common/web_url.h"

namespace mobile::host {

pv::Result<RelayAddress> relay_address(const std::optional<std::string>& base, std::string_view host_id) {
    if (!base || base->empty()) return pv::Error(std::string(kRelayUnsetText));
    std::string text = *base;
    while (text.ends_with('/')) text.pop_back();
    const bool tls = text.starts_with("wss://");
    if (!tls && !text.starts_with("ws://"))
        return pv::Error("the relay address is not a ws:// or wss:// address");
    // The loopback rule of the other service addresses, on the same text.
    if (!tls && !pv::allowed_base_url("http://" + text.substr(5)))
        return pv::Error("ws:// is allowed only to this computer");
    auto url = pv::parse_web_url(text + "/v1/host/" + std::string(host_id));
    if (!url) return pv::Error("the relay address does not parse");
    if (!url->host || url->host->empty()) return pv::Error(std::string(kRelayNoHostText));
    if (!url->username.empty() || !url->password.empty())
        return pv::Error("the relay address must not carry user details");
    RelayAddress a;
    a.tls = tls;
    a.host = *url->host;
    // The resolver gets an IPv6 literal without brackets, while host_header below keeps them.
    if (a.host.starts_with('[') && a.host.ends_with(']')) a.host = a.host.substr(1, a.host.size() - 2);
    a.port = url->port ? std::to_string(*url->port) : (tls ? "443" : "80");
    for (const std::string& segment : url->path) a.target += "/" + segment;
    if (url->query) a.target += "?" + *url->query;
    a.host_header = *url->host + (url->port ? ":" + a.port : "");
    return a;
}

pv::Result<RelayAddress> relay_address_from_env(std::string_view host_id) {
    const char* v = std::getenv("PYRVANE_RELAY_URL");
    return relay_address(v ? std::optional<std::string>(v) : std::nullopt, host_id);
}

bool header_value_ok(std::string_view value) {
    for (unsigned char c : value)
        if ((c < 32 && c != '\t') || c == 127) return false;
    return true;
}

}  // namespace mobile::host
