/*
 * Sends one question to the AI service through libcurl and routes the reply body through a write
 * callback. ask() checks the base address, builds the header list and refuses any line holding CR,
 * LF or NUL, then posts the JSON body. On the first body byte, on_body picks a path from the
 * status: 200 feeds the EventStream, 404 and 405 stop at once, and any other status collects an
 * error body. After curl_easy_perform the status picks the result: no answer at all, unavailable,
 * an error parsed from the body, or the stream's own outcome.
 */
#include "vesmark_ai/client.h"

#include <curl/curl.h>

#include <cstdlib>
#include <memory>
#include <mutex>

#include "common/allowed_url.h"
#include "common/utf8.h"
#include "vesmark_ai/request.h"

namespace vesmark_ai {

using model::AskError;

namespace {

// The detail follows the fixed kCouldNotReach prefix, so every such failure reads as one sentence
// under the Failed kind.
AskError could_not_reach(std::string_view detail) {
    return AskError{AskError::Kind::Failed, std::string(kCouldNotReach) + std::string(detail)};
}

// What the body callback does with the answer, decided at its first byte.
struct Exchange {
    CURL* curl = nullptr;
    // Owned by ask() and outlives the transfer, since it is a local of the same call that runs
    // curl_easy_perform.
    EventStream* stream = nullptr;
    long status = 0;         // 0 until the first body byte
    std::string error_body;  // any status but 200: up to 64,000 bytes
    // Lets ask() tell this deliberate stop, which curl reports as a write error, from a transport
    // failure, so fail_read is not called over it.
    bool stopped = false;    // the callback ended the transfer on purpose
};

// The getinfo result is not checked, so 0 stands both for no response yet and for a failed query.
long status_of(CURL* curl) {
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    return status;
}

// libcurl write callback: returning anything but n (here 0) aborts the transfer with a write
// error. The status is cached on the first call so later chunks skip getinfo.
std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto& x = *static_cast<Exchange*>(user);
    const std::size_t n = size * count;
    if (x.status == 0) x.status = status_of(x.curl);
    if (x.status == 200) {
        // feed returns false once the stream has ended (done, error, cancellation or the size
        // limit), so the transfer stops there.
        if (!x.stream->feed({data, n})) {
            x.stopped = true;
            return 0;
        }
        return n;
    }
    // ask() maps these statuses to Unavailable without the body, so reading it is skipped.
    if (x.status == 404 || x.status == 405) {
        x.stopped = true;  // the body is not read
        return 0;
    }
    // room cannot go below zero, because the append is capped and the transfer stops once the
    // limit is reached. Example with a 64,000 limit: 63,990 stored plus a 100-byte chunk appends
    // 10 bytes, reaches the limit and stops.
    const std::size_t room = kErrorBodyLimit - x.error_body.size();
    x.error_body.append(data, std::min(n, room));
    if (x.error_body.size() >= kErrorBodyLimit) {
        x.stopped = true;
        return 0;
    }
    return n;
}

// Deleters for unique_ptr, so the handle and the header list are freed on every early return from
// ask().
struct CurlDeleter {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct SlistDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

// curl_global_init must run once per process before any handle is made; call_once lets several
// asks start at once and share that single call.
void global_init_once() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::string without_trailing_slashes(std::string url) {
    while (url.ends_with('/')) url.pop_back();
    return url;
}

}  // namespace

// An unset variable leaves base_url empty, which ask() reports as not set before any network work.
AskOptions options_from_environment() {
    AskOptions options;
    if (const char* url = std::getenv("PYRVANE_AI_URL"); url != nullptr) options.base_url = url;
    return options;
}

// The token and key are copied verbatim; ask() rejects any line with a line break before it
// reaches curl.
std::vector<std::string> request_headers(std::string_view access_token, const model::OwnKey* own_key) {
    std::vector<std::string> lines;
    lines.push_back("Authorization: Bearer " + std::string(access_token));
    lines.emplace_back("Accept: text/event-stream");
    if (own_key != nullptr) {
        lines.push_back("X-Pyrvane-Byok-Provider: " + std::string(model::provider_id(own_key->provider)));
        lines.push_back("X-Pyrvane-Byok-Key: " + own_key->key);
        // A model of only white space sends no model header at all.
        const std::string_view model = pv::trim_white_space(own_key->model);
        if (!model.empty()) lines.push_back("X-Pyrvane-Byok-Model: " + std::string(model));
    }
    return lines;
}

std::optional<AskError> ask(const AskRequest& request, std::string_view access_token,
                            const std::optional<model::OwnKey>& own_key, const Receiver& receiver,
                            const AskOptions& options) {
    // Both address checks run before curl is initialised, so a bad setting never opens a
    // connection.
    if (options.base_url.empty())
        return could_not_reach("the address of Vesmark's AI service isn't set (PYRVANE_AI_URL)");
    if (!pv::allowed_base_url(options.base_url))
        return could_not_reach(
            "the address of Vesmark's AI service must use https, or http to this computer only");

    global_init_once();
    std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
    if (!curl) return could_not_reach("the HTTP client couldn't start");

    // The own key is used only when the request asks for it and one exists. Otherwise it is
    // nullptr, so no own-key headers are sent and EventStream never reports Via.
    const model::OwnKey* key = (request.use_own_key && own_key) ? &*own_key : nullptr;
    std::unique_ptr<curl_slist, SlistDeleter> headers;
    // Releasing first hands the current list to curl_slist_append, and reset takes back the head
    // it returns.
    auto add_header = [&headers](const std::string& line) {
        headers.reset(curl_slist_append(headers.release(), line.c_str()));
    };
    for (const std::string& line : request_headers(access_token, key)) {
        // A line break would start a header of its own: send nothing.
        if (line.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos)
            return could_not_reach("the sign-in token or the own AI key holds a line break");
        add_header(line);
    }
    add_header("Content-Type: application/json; charset=utf-8");
    add_header("Expect:");  // no 100-continue round trip

    const std::string url = without_trailing_slashes(options.base_url) + std::string(kAskPath);
    const std::string body = request_body(request);
    EventStream stream(key, receiver);
    Exchange x;
    x.curl = curl.get();
    x.stream = &stream;
    // libcurl writes a failure message here. If it stays empty, curl_easy_strerror of the return
    // code is used instead.
    char message[CURL_ERROR_SIZE] = {};

    CURL* c = curl.get();
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(c, CURLOPT_POST, 1L);
    // CURLOPT_POSTFIELDS does not copy the data, so body must stay alive through
    // curl_easy_perform; it is a local of this call.
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, body.data());
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    // The deadline covers the whole exchange; a timeout during the stream arrives as a failing rc
    // and ends in fail_read.
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(options.deadline.count()));
    // No signals are used for timeouts, which multi-threaded use needs since several asks may run
    // at once.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    // Redirects are not followed, so the token and key go only to the address that was checked.
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    // nullptr turns off content decoding and sends no Accept-Encoding.
    curl_easy_setopt(c, CURLOPT_ACCEPT_ENCODING, nullptr);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, message);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &x);

    // Blocks until the reply ends, the deadline passes or on_body returns 0.
    const CURLcode rc = curl_easy_perform(c);
    const std::string detail =
        message[0] != '\0' ? std::string(message) : std::string(curl_easy_strerror(rc));
    // When no body byte arrived (an empty body), the status is read here instead.
    if (x.status == 0) x.status = status_of(c);

    if (x.status == 0) return could_not_reach(detail);  // no answer came
    if (x.status == 404 || x.status == 405) return AskError{AskError::Kind::Unavailable, {}};
    // The error body is parsed from whatever arrived, even when the transfer failed partway.
    if (x.status != 200) return error_for_status(x.status, x.error_body);  // a read error keeps what came
    // A stop from on_body has already set the stream's outcome, so only a transport failure is
    // recorded as a cut-off.
    if (rc != CURLE_OK && !x.stopped) stream.fail_read(detail);
    // finish does nothing once ended; otherwise it handles a last unterminated line and, if no
    // done came, ends as stopped early.
    stream.finish();
    return stream.outcome();
}

}  // namespace vesmark_ai
