/*
 * Performs one blocking HTTP GET through libcurl's easy interface and sorts the result into an
 * answered response, a too-large body, or a failure message. The handle and header list belong to
 * unique_ptrs, so they are freed on every return path. on_data appends each received chunk to a
 * Body whose limit is the request's body_limit. libcurl's global setup runs once per process,
 * before the first handle is made.
 */
#include "run/http_get.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>

namespace run {
namespace {

struct Body {
    std::string bytes;
    std::size_t limit = 0;
    bool too_long = false;
};

size_t on_data(char* data, size_t size, size_t count, void* user) {
    auto* body = static_cast<Body*>(user);
    const size_t n = size * count;
    // Stopping here catches bodies whose length the server does not announce. With a 4 MiB limit,
    // a body of exactly 4 MiB passes, and one more byte ends the transfer.
    if (body->bytes.size() + n > body->limit) {
        body->too_long = true;
        return 0;  // ends the transfer
    }
    body->bytes.append(data, n);
    return n;
}

}  // namespace

HttpAnswer http_get(const HttpGet& request) {
    static std::once_flag init;
    // curl_global_init must not race with other libcurl calls, so call_once runs it exactly once
    // even when several threads make their first fetch together.
    std::call_once(init, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    HttpAnswer answer;
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
    if (!curl) {
        answer.error = "the HTTP client could not start";
        return answer;
    }
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(nullptr, curl_slist_free_all);
    for (const std::string& line : request.headers)
        headers.reset(curl_slist_append(headers.release(), line.c_str()));
    Body body;
    body.limit = request.body_limit;
    char message[CURL_ERROR_SIZE] = {};
    CURL* c = curl.get();
    curl_easy_setopt(c, CURLOPT_URL, request.url.c_str());
    if (headers) curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(c, CURLOPT_TIMEOUT, request.seconds);
    // This keeps libcurl's timeout handling from using signals, which matters when several threads
    // fetch at once.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    // libcurl can then refuse a body whose announced length already exceeds the limit before
    // reading any of it; that case returns CURLE_FILESIZE_EXCEEDED.
    curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(request.body_limit));
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, message);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_data);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &body);
    const CURLcode rc = curl_easy_perform(c);
    // too_long is checked before rc because returning 0 from on_data makes curl_easy_perform fail
    // with a write error, which would otherwise be reported as a failure.
    if (body.too_long || rc == CURLE_FILESIZE_EXCEEDED) {
        answer.outcome = HttpAnswer::Outcome::TooLarge;
        return answer;
    }
    if (rc != CURLE_OK) {
        // The error buffer holds libcurl's more specific text when it wrote one; otherwise the
        // generic text for the code is used.
        answer.error = message[0] != '\0' ? message : curl_easy_strerror(rc);
        return answer;
    }
    answer.outcome = HttpAnswer::Outcome::Answered;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &answer.status);
    answer.body = std::move(body.bytes);
    return answer;
}

}  // namespace run
