/*
 * Sends GET and POST calls through one libcurl easy handle per HttpClient, reset before each call
 * so no option carries over from the previous request. perform builds the header list, sets the
 * limits and collects the body through on_data into a Body capped at kAnswerBodyLimit; any HTTP
 * status counts as an answer. service_origin reads a base address from the environment and checks
 * it.
 */
#include "mobile/http_call.h"

#include <curl/curl.h>

#include <cstdlib>
#include <mutex>

#include "common/allowed_url.h"
#include "run/http_get.h"

namespace mobile::net {

namespace {

// too_long tells perform that on_data stopped the transfer, so it can report the size rather than
// libcurl's write error.
struct Body {
    std::string bytes;
    bool too_long = false;
};

// Refuses a chunk that would take the body past the limit; 4 MiB minus 10 bytes held plus a
// 16-byte chunk fails.
size_t on_data(char* data, size_t size, size_t count, void* user) {
    auto* body = static_cast<Body*>(user);
    const size_t n = size * count;
    if (body->bytes.size() + n > kAnswerBodyLimit) {
        body->too_long = true;
        return 0;  // ends the transfer
    }
    body->bytes.append(data, n);
    return n;
}

}  // namespace

struct HttpClient::Handle {
    CURL* curl = nullptr;
};

// libcurl's global init runs once per process before any handle; a failed curl_easy_init leaves
// curl null, and every call then fails.
HttpClient::HttpClient() : handle_(std::make_unique<Handle>()) {
    static std::once_flag init;
    std::call_once(init, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    handle_->curl = curl_easy_init();
}

HttpClient::~HttpClient() {
    if (handle_->curl) curl_easy_cleanup(handle_->curl);
}

pv::Result<HttpAnswer> HttpClient::post(const std::string& url, const std::vector<std::string>& headers,
                                        std::string_view body) {
    return perform(url, headers, &body);
}

pv::Result<HttpAnswer> HttpClient::get(const std::string& url, const std::vector<std::string>& headers) {
    return perform(url, headers, nullptr);
}

pv::Result<HttpAnswer> HttpClient::perform(const std::string& url, const std::vector<std::string>& headers,
                                           const std::string_view* body) {
    CURL* c = handle_->curl;
    if (!c) return pv::Error("the HTTP client could not start");
    curl_easy_reset(c);
    curl_slist* list = nullptr;
    for (const std::string& h : headers) list = curl_slist_append(list, h.c_str());
    // No headers of libcurl's own beyond the ones HTTP needs.
    if (body) list = curl_slist_append(list, "Expect:");
    // The list is freed on every return; it must outlive curl_easy_perform, which reads it.
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> owned(list, curl_slist_free_all);
    Body answer;
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, list);
    if (body) {
        curl_easy_setopt(c, CURLOPT_POST, 1L);
        // libcurl does not copy POSTFIELDS, so the caller's body must stay alive until perform
        // returns.
        curl_easy_setopt(c, CURLOPT_POSTFIELDS, body->data());
        curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body->size()));
    } else {
        curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
    }
    curl_easy_setopt(c, CURLOPT_TIMEOUT, kCallSeconds);
    // Keeps libcurl from using signals for its timeouts, needed off the main thread.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(c, CURLOPT_NOPROXY, "localhost,127.0.0.1,::1");  // loopback services are ours
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_data);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &answer);
    char why[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, why);
    const CURLcode rc = curl_easy_perform(c);
    // Checked before rc because the aborted transfer also returns an error code.
    if (answer.too_long) return pv::Error("the answer was too long");
    if (rc != CURLE_OK) return pv::Error(why[0] ? std::string(why) : std::string(curl_easy_strerror(rc)));
    HttpAnswer out;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &out.status);
    out.body = std::move(answer.bytes);
    return out;
}

pv::Result<std::string> service_origin(const char* name) {
    const char* value = std::getenv(name);
    if (!value || !*value) return pv::Error(std::string(name) + " is not set");
    std::string origin = value;
    while (origin.ends_with('/')) origin.pop_back();
    if (!pv::allowed_base_url(origin)) return pv::Error(std::string(name) + " is not an https address");
    return origin;
}

}  // namespace mobile::net
