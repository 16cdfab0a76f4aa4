/*
 * Gives each HttpAgent one libcurl easy handle. The handle is made on the first post and reset
 * before every request, so options never carry over while its connection cache is kept. Each post
 * builds a loopback URL, headers and a compact JSON body, and gathers the reply through on_data up
 * to a size limit. Transport failures and oversized replies become kUnreachableText errors with
 * the cause attached. Every status that does arrive is handed back with a parsed body.
 */
#include "vesmark_link/core_http.h"

#include <curl/curl.h>

#include <mutex>

#include "common/json/writer.h"

namespace vesmark_link {

namespace {

// A reply body past this is cut off and counts as a broken reply.
constexpr std::size_t kBodyLimit = 16 * 1024 * 1024;

struct Body {
    std::string bytes;
    bool too_long = false;
};

// Returning 0 instead of n makes libcurl abort the transfer with a write error. too_long lets the
// caller report the real cause.
size_t on_data(char* data, size_t size, size_t count, void* user) {
    auto* body = static_cast<Body*>(user);
    const size_t n = size * count;
    // Checked before appending, so the buffer never grows past 16 MiB.
    if (body->bytes.size() + n > kBodyLimit) {
        body->too_long = true;
        return 0;
    }
    body->bytes.append(data, n);
    return n;
}

pv::Error unreachable(std::string cause) {
    pv::Error e{std::string(kUnreachableText)};
    e.causes.push_back(std::move(cause));
    return e;
}

}  // namespace

// Owns the easy handle and frees it when the agent goes away. Moving the agent moves this
// ownership.
struct HttpAgent::Impl {
    CURL* curl = nullptr;
    ~Impl() {
        if (curl) curl_easy_cleanup(curl);
    }
};

HttpAgent::HttpAgent() : impl_(std::make_unique<Impl>()) {
    static std::once_flag init;
    // Global initialisation happens once per process, before any easy handle exists.
    std::call_once(init, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}
HttpAgent::~HttpAgent() = default;
HttpAgent::HttpAgent(HttpAgent&&) noexcept = default;
HttpAgent& HttpAgent::operator=(HttpAgent&&) noexcept = default;

pv::Result<HttpReply> HttpAgent::post_json(std::uint16_t port, const std::string& path,
                                           const std::optional<std::pair<std::string, std::string>>& header,
                                           const Json& body) {
    // Made lazily. If curl_easy_init fails, the next call tries again.
    if (!impl_->curl) impl_->curl = curl_easy_init();
    CURL* c = impl_->curl;
    if (!c) return unreachable("couldn't start an HTTP client");
    curl_easy_reset(c);  // keeps the connection cache

    const std::string url = "http://127.0.0.1:" + std::to_string(port) + path;
    // libcurl's POSTFIELDS does not copy the data, so `payload` must outlive curl_easy_perform.
    const std::string payload = pv::json::compact(body);
    curl_slist* list = curl_slist_append(nullptr, "Content-Type: application/json; charset=utf-8");
    // No "Expect: 100-continue" round trip.
    list = curl_slist_append(list, "Expect:");
    std::string auth;
    if (header) {
        auth = header->first + ": " + header->second;
        list = curl_slist_append(list, auth.c_str());
    }
    // Frees the header list on every return path, including the early error returns.
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(list, curl_slist_free_all);

    Body reply;
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_PROXY, "");  // never a proxy, whatever the environment says
    curl_easy_setopt(c, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
    // Stops libcurl from using signals for its timeouts.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    // 10 s becomes 10000 ms.
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(kRequestLimit.count() * 1000));
    curl_easy_setopt(c, CURLOPT_POST, 1L);
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, payload.c_str());
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(payload.size()));
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_data);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &reply);
    const CURLcode rc = curl_easy_perform(c);
    // Checked before rc, because an aborted write also sets rc to a write error and the size cause
    // is clearer.
    if (reply.too_long) return unreachable("the reply was too long");
    if (rc != CURLE_OK) return unreachable(curl_easy_strerror(rc));
    long status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);

    HttpReply out;
    // A status outside the uint16 range is reported as 0.
    out.status = static_cast<std::uint16_t>(status < 0 || status > 0xFFFF ? 0 : status);
    // Parses without exceptions. A failed parse and an empty body both become an empty object.
    out.body = Json::parse(reply.bytes, nullptr, false);
    if (out.body.is_discarded() || reply.bytes.empty()) out.body = Json::object();
    return out;
}

}  // namespace vesmark_link
