/*
 * Runs one libcurl easy transfer per call with its own handle, header list and body buffer; calls
 * share only the global init, done once. The write callback gathers the body into a Body,
 * reserving the announced length on the first chunk and aborting when the cap would be passed.
 * http_exchange maps that abort and curl's size refusal to one message and other failures to
 * curl's sentence; http_fetch adds the status check.
 */
#include "os/http_client.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>

namespace os {
namespace {

struct Body {
    CURL* curl = nullptr;
    std::string bytes;
    std::size_t limit = 0;
    bool too_long = false;
    bool sized = false;
};

// Gets size * count bytes; returning fewer than that makes curl stop the transfer with a write
// error.
size_t on_data(char* data, size_t size, size_t count, void* user) {
    auto* body = static_cast<Body*>(user);
    const size_t n = size * count;
    // The length is read once, at the first chunk; an announced 2 MB body under a 1 MB cap is not
    // reserved.
    if (!body->sized) {
        body->sized = true;
        curl_off_t announced = -1;
        if (curl_easy_getinfo(body->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced) == CURLE_OK &&
            announced > 0 && static_cast<std::size_t>(announced) <= body->limit) {
            body->bytes.reserve(static_cast<std::size_t>(announced));
        }
    }
    // With a cap of 1000, 900 held and 200 arriving, 1100 passes the cap, so the transfer ends and
    // the partial body is never returned.
    if (body->bytes.size() + n > body->limit) {
        body->too_long = true;
        return 0;  // ends the transfer
    }
    body->bytes.append(data, n);
    return n;
}

}  // namespace

std::string too_large_text(std::size_t limit) {
    return "the answer is larger than " + std::to_string(limit) + " bytes";
}

pv::Result<HttpAnswer> http_exchange(const HttpRequest& request) {
    static std::once_flag init;
    // curl_global_init is not thread-safe, so call_once runs it for whichever thread asks first.
    std::call_once(init, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
    if (!curl) return pv::Error("the HTTP client could not start");
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(nullptr, curl_slist_free_all);
    for (const std::string& line : request.headers)
        headers.reset(curl_slist_append(headers.release(), line.c_str()));
    Body body;
    body.curl = curl.get();
    body.limit = request.body_limit;
    char message[CURL_ERROR_SIZE] = {};
    CURL* c = curl.get();
    curl_easy_setopt(c, CURLOPT_URL, request.url.c_str());
    if (headers) curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
    if (request.post) {
        curl_easy_setopt(c, CURLOPT_POST, 1L);
        curl_easy_setopt(c, CURLOPT_POSTFIELDS, request.body.data());
        curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    } else {
        curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
    }
    curl_easy_setopt(c, CURLOPT_TIMEOUT, static_cast<long>(request.limit.count()));
    // NOSIGNAL keeps timeouts from using signals, which matters when several threads transfer at
    // once.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    if (request.follow_redirects) {
        curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(c, CURLOPT_MAXREDIRS, 5L);
        // Redirects may go only to https, even when the request started on http.
        curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    } else {
        curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
    }
    // MAXFILESIZE refuses a body whose announced length passes the cap; the callback covers bodies
    // sent without a length.
    curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(request.body_limit));
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, message);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_data);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &body);
    const CURLcode rc = curl_easy_perform(c);
    // too_long comes first because the callback's abort shows as a write error, not a size error.
    if (body.too_long || rc == CURLE_FILESIZE_EXCEEDED) return pv::Error(too_large_text(request.body_limit));
    if (rc != CURLE_OK) return pv::Error(message[0] != '\0' ? message : curl_easy_strerror(rc));
    HttpAnswer answer;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &answer.status);
    answer.body = std::move(body.bytes);
    return answer;
}

pv::Result<std::string> http_fetch(const HttpRequest& request) {
    auto answer = PV_TRY(http_exchange(request));
    if (answer.status < 200 || answer.status > 299)
        return pv::Error("the server answered with status " + std::to_string(answer.status));
    return std::move(answer.body);
}

}  // namespace os
