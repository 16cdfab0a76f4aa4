/*
 * Decides whether a base address may be used: any https address with something after the scheme,
 * or an http address whose host, cut from the authority before any path, query or fragment and
 * before any port, is localhost, [::1] or a four-part 127 address.
 */
#include "common/allowed_url.h"

namespace pv {
namespace {

// The host of an "http://" address, brackets kept for IPv6; empty when it
// carries user details.
std::string http_host(const std::string& url) {
    const std::string rest = url.substr(7);
    const std::string authority = rest.substr(0, rest.find_first_of("/?#"));
    if (authority.find('@') != std::string::npos) return {};
    // An opening bracket without a closing one makes find give npos, and npos + 1 wraps to 0, so
    // the host is empty and refused.
    if (authority.starts_with("[")) return authority.substr(0, authority.find(']') + 1);
    return authority.substr(0, authority.find(':'));
}

bool is_loopback_v4(const std::string& host) {
    if (!host.starts_with("127.")) return false;
    int parts = 1;
    for (char c : host) {
        if (c == '.')
            ++parts;
        else if (c < '0' || c > '9')
            return false;
    }
    return parts == 4;
}

}  // namespace

bool allowed_base_url(const std::string& url) {
    if (url.starts_with("https://")) return url.size() > 8;
    if (!url.starts_with("http://")) return false;
    const std::string host = http_host(url);
    return host == "localhost" || host == "[::1]" || is_loopback_v4(host);
}

}  // namespace pv
