/*
 * Implements SetupClient::get on one libcurl easy handle that is reused across calls and reset
 * before each transfer. A Transfer record on get's stack is handed to three callbacks. on_header
 * notes that the response head arrived; on_progress aborts if no head came within the head
 * time-out; on_write enforces the byte limit and passes pieces on. The head callback fires once,
 * either at the first body piece or after a successful transfer that had no body. An error set by
 * a callback takes precedence over libcurl's result code.
 */
#include "speech/setup_client.h"

#include <curl/curl.h>

#include <mutex>

namespace speech {
namespace {

// Lives only during one perform; the callback pointers refer to get's arguments, which outlive the
// transfer.
struct Transfer {
    CURL* curl = nullptr;
    std::size_t limit = 0;
    std::size_t received = 0;
    bool head_given = false;
    bool head_seen = false;
    const SetupClient::OnHead* on_head = nullptr;
    const SetupClient::OnBody* on_body = nullptr;
    std::optional<pv::Error> failure;  // set by a callback that ended the transfer
    std::chrono::steady_clock::time_point start;
    std::chrono::seconds head_limit{};
};

// Reports the declared length once per transfer. libcurl's -1 (unknown) and a length of 0 both
// become none.
void give_head(Transfer& t) {
    if (t.head_given) return;
    t.head_given = true;
    curl_off_t length = -1;
    curl_easy_getinfo(t.curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    if (*t.on_head) (*t.on_head)(length > 0 ? std::optional<std::uint64_t>(length) : std::nullopt);
}

// Returning anything other than the byte count makes libcurl abort the transfer, and get then
// returns t.failure. The limit is checked before counting, so a piece that would cross the limit
// is rejected whole and never reaches on_body.
std::size_t on_write(char* data, std::size_t size, std::size_t n, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    const std::size_t bytes = size * n;
    give_head(t);
    if (t.received + bytes > t.limit) {
        t.failure = pv::Error("the answer is larger than " + std::to_string(t.limit) + " bytes");
        return 0;
    }
    t.received += bytes;
    if (auto s = (*t.on_body)(std::string_view(data, bytes)); !s.ok()) {
        t.failure = std::move(s).error();
        return 0;
    }
    return bytes;
}

std::size_t on_header(char*, std::size_t size, std::size_t n, void* user) {
    static_cast<Transfer*>(user)->head_seen = true;
    return size * n;
}

// libcurl calls this periodically because NOPROGRESS is off, and a nonzero return aborts the
// transfer. Only the head has its own deadline here; CURLOPT_TIMEOUT caps the whole transfer.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto& t = *static_cast<Transfer*>(user);
    if (!t.head_seen && std::chrono::steady_clock::now() - t.start > t.head_limit) {
        t.failure = pv::Error("no answer within " + std::to_string(t.head_limit.count()) + " s");
        return 1;
    }
    return 0;
}

}  // namespace

SetupClient::SetupClient(ClientTimeouts timeouts) : timeouts_(timeouts) {
    // call_once makes the global initialisation run once per process, even when clients are
    // constructed concurrently. If curl_easy_init fails, curl_ stays null and get reports it.
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    curl_ = curl_easy_init();
}

SetupClient::~SetupClient() { curl_easy_cleanup(static_cast<CURL*>(curl_)); }

std::optional<GetFailure> SetupClient::get(const std::string& url, std::size_t byte_limit,
                                           const OnHead& on_head, const OnBody& on_body) {
    CURL* c = static_cast<CURL*>(curl_);
    if (!c) return GetFailure{0, pv::Error("the HTTP client could not start")};
    Transfer t;
    t.curl = c;
    t.limit = byte_limit;
    t.on_head = &on_head;
    t.on_body = &on_body;
    t.start = std::chrono::steady_clock::now();
    t.head_limit = timeouts_.head;
    // Reset clears the previous call's options, including the old Transfer pointers, before new
    // ones are set.
    curl_easy_reset(c);
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    // Only HTTP and HTTPS are allowed, both for the first request and for every redirect.
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
    // Makes a status of 400 or above end the transfer with CURLE_HTTP_RETURNED_ERROR.
    curl_easy_setopt(c, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(c, CURLOPT_USERAGENT, "Vesmark-Pyrvane");
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, static_cast<long>(timeouts_.connect.count()));
    // The total cap is body plus head: 10800 + 60 = 10860 s with the default timeouts.
    curl_easy_setopt(c, CURLOPT_TIMEOUT, static_cast<long>(timeouts_.body.count() + timeouts_.head.count()));
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_write);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, on_progress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &t);
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    CURLcode rc = curl_easy_perform(c);
    // A callback's error wins, because in that case the result code only says that the transfer
    // was aborted.
    if (t.failure) return GetFailure{0, std::move(*t.failure)};
    if (rc == CURLE_HTTP_RETURNED_ERROR) {
        long status = 0;
        curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
        return GetFailure{status, pv::Error("the server answered with status " + std::to_string(status))};
    }
    if (rc != CURLE_OK) return GetFailure{0, pv::Error(curl_easy_strerror(rc))};
    // A successful transfer with an empty body never called on_write, so the head is given here.
    // give_head does nothing if it already ran.
    give_head(t);
    return std::nullopt;
}

// Passes an empty OnHead, which give_head skips. out is cleared first, so after a failure it holds
// only the bytes received before it.
std::optional<GetFailure> SetupClient::get_whole(const std::string& url, std::size_t byte_limit,
                                                 std::string& out) {
    out.clear();
    return get(url, byte_limit, {}, [&out](std::string_view piece) -> pv::Status {
        out.append(piece);
        return pv::ok();
    });
}

}  // namespace speech
