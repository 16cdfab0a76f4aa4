#include "models/catalogue_http.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>

namespace models {

namespace {

constexpr const char* kUnreachable =
    "Couldn't load your Vesmark account's models. Check your connection and sign-in, then retry.";

struct Body {
    std::string bytes;      // what came so far
    bool too_long = false;  // the limit was passed
};

size_t on_data(char* data, size_t size, size_t count, void* user) {
    auto* body = static_cast<Body*>(user);
    const size_t n = size * count;
    if (body->bytes.size() + n > kCatalogueBodyLimit) {
        body->too_long = true;
        return 0;  // ends the transfer
    }
    body->bytes.append(data, n);
    return n;
}

// The host of an "http://" address, brackets kept for IPv6.
std::string http_host(const std::string& url) {
    std::string rest = url.substr(7);
    const auto end = rest.find_first_of("/?#");
    std::string authority = rest.substr(0, end);
    if (authority.find('@') != std::string::npos) return {};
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

pv::Result<std::string> get_catalogue_body(const std::string& base_url, const std::string& token) {
    if (!allowed_base_url(base_url)) return pv::Error(kUnreachable);
    static std::once_flag init;
    std::call_once(init, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });

    std::string url = base_url;
    while (url.ends_with('/')) url.pop_back();
    url += "/v1/models";

    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
    if (!curl) return pv::Error(kUnreachable);
    const std::string auth = "Authorization: Bearer " + token;
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(
        curl_slist_append(nullptr, auth.c_str()), curl_slist_free_all);
    Body body;
    CURL* c = curl.get();
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(c, CURLOPT_TIMEOUT, kCatalogueSeconds);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_data);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &body);
    const CURLcode rc = curl_easy_perform(c);
    if (body.too_long) return pv::Error("Vesmark returned an unreadable model catalogue. Retry.");
    if (rc != CURLE_OK) return pv::Error(kUnreachable);
    long status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    if (status < 200 || status > 299) return pv::Error(kUnreachable);
    return std::move(body.bytes);
}

}  // namespace models
