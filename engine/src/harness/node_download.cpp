#include "harness/node_download.h"

#include <curl/curl.h>

#include <cstdlib>
#include <memory>
#include <mutex>

#include "harness/manifest.h"

namespace harness {

namespace {

constexpr const char* kDownloading = "downloading Node.js";

struct Body {
    std::string bytes;      // what came so far
    bool too_long = false;  // the limit was passed
};

size_t on_data(char* data, size_t size, size_t count, void* user) {
    auto* body = static_cast<Body*>(user);
    const size_t n = size * count;
    if (body->bytes.size() + n > kNodeArchiveLimit) {
        body->too_long = true;
        return 0;  // ends the transfer
    }
    body->bytes.append(data, n);
    return n;
}

// The host of an "http://" address, brackets kept for IPv6; empty when it
// carries user details.
std::string http_host(const std::string& url) {
    const std::string rest = url.substr(7);
    const std::string authority = rest.substr(0, rest.find_first_of("/?#"));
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

bool allowed_address(const std::string& url) {
    if (url.starts_with("https://")) return url.size() > 8;
    if (!url.starts_with("http://")) return false;
    const std::string host = http_host(url);
    return host == "localhost" || host == "[::1]" || is_loopback_v4(host);
}

pv::Error downloading(std::string cause) { return pv::Error(std::move(cause)).context(kDownloading); }

}  // namespace

pv::Result<std::string> mirror_url(const std::string& official_url, const pv::EnvLookup& env) {
    const char* base = env("PYRVANE_NODE_URL");
    if (base == nullptr || *base == '\0')
        return pv::Error("no Node.js download address is set (PYRVANE_NODE_URL)");
    std::string url = base;
    while (url.ends_with('/')) url.pop_back();
    if (!allowed_address(url))
        return pv::Error("the Node.js download address must be https, or http to this computer");
    return url + "/" + official_url.substr(kNodeDistPrefix.size());
}

pv::Result<std::string> download_node_archive(const std::string& official_url) {
    return download_node_archive(official_url, [](const char* name) { return std::getenv(name); });
}

pv::Result<std::string> download_node_archive(const std::string& official_url, const pv::EnvLookup& env) {
    auto url = mirror_url(official_url, env);
    if (!url) return std::move(url).error().context(kDownloading);
    static std::once_flag init;
    std::call_once(init, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });

    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
    if (!curl) return downloading("the HTTP client could not start");
    Body body;
    char error_text[CURL_ERROR_SIZE] = {0};
    CURL* c = curl.get();
    curl_easy_setopt(c, CURLOPT_URL, url->c_str());
    curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(c, CURLOPT_TIMEOUT, static_cast<long>(kNodeDownloadLimit.count()));
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error_text);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_data);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &body);
    const CURLcode rc = curl_easy_perform(c);
    if (body.too_long) return downloading("the archive is larger than 256 MiB");
    if (rc != CURLE_OK) return downloading(error_text[0] != '\0' ? error_text : curl_easy_strerror(rc));
    long status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    if (status < 200 || status > 299) return downloading("the server answered " + std::to_string(status));
    return std::move(body.bytes);
}

}  // namespace harness
