/*
 * Runs `post` inside a bus agent. It takes the bus address and the agent token from the
 * environment, reads a UTF-8 message file, and wraps the message in a JSON body with an
 * idempotency key. It then POSTs that body with libcurl to the bus's /v1/messages. A 2xx answer is
 * printed to stdout and gives 0, a 4xx is reported on stderr and gives 3, and anything else
 * becomes an error.
 */
#include "bus/post_command.h"

#include <curl/curl.h>

#include <cstdio>
#include <memory>
#include <mutex>

#include "common/json/writer.h"
#include "common/random_uuid.h"
#include "common/utf8.h"
#include "common/whole_file.h"
#include "runtime/event_writer.h"

namespace bus {

namespace {

// The size limit of the message file of `post`.
constexpr std::uint64_t kMaxMessageFileBytes = 16 * 1024 * 1024;

// 4 << 20 = 4,194,304 bytes: the largest answer body kept.
constexpr std::size_t kAnswerLimit = std::size_t{4} << 20;

const char* process_env(const char* name) { return std::getenv(name); }

// A missing or non-UTF-8 value gives an error that points at `agent run`, with the reason as its
// cause. UTF-8 is checked by comparing the lossy conversion with the original.
pv::Result<std::string> bus_variable(const pv::EnvLookup& env, const char* name) {
    const char* value = env(name);
    pv::Error e("run under vesmark-bus agent run");
    if (!value) {
        e.causes.push_back(std::string(name) + " isn't set");
        return e;
    }
    std::string text(value);
    if (pv::utf8_lossy(std::string_view(text)) != text) {
        e.causes.push_back(std::string(name) + " isn't valid Unicode");
        return e;
    }
    return text;
}

std::string hyphenated_uuid() {
    const std::string hex = pv::random_uuid_hex();
    // Splits the hex into 8, 4, 4 and 4 characters and the rest, which is the usual UUID layout
    // for 32 characters.
    return hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" + hex.substr(16, 4) +
           "-" + hex.substr(20);
}

struct Answer {
    std::string bytes;
    bool too_long = false;
};

// libcurl's write callback. Returning fewer bytes than given (0 here) makes the transfer fail,
// which stops a body above kAnswerLimit; too_long lets post report that instead of curl's error.
size_t on_data(char* data, size_t size, size_t count, void* user) {
    auto* answer = static_cast<Answer*>(user);
    const size_t n = size * count;
    if (answer->bytes.size() + n > kAnswerLimit) {
        answer->too_long = true;
        return 0;
    }
    answer->bytes.append(data, n);
    return n;
}

struct Posted {
    long status = 0;
    std::string body;
};

pv::Result<Posted> post(const std::string& url, const std::string& token, const std::string& body) {
    static std::once_flag init;
    // curl_global_init runs once per process, before any easy handle is made.
    std::call_once(init, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
    if (!curl) return pv::Error("the HTTP client could not start");
    curl_slist* list = nullptr;
    const std::string auth = "Authorization: Bearer " + token;
    list = curl_slist_append(list, auth.c_str());
    list = curl_slist_append(list, "Content-Type: application/json; charset=utf-8");
    // An empty Expect: header stops libcurl from sending Expect: 100-continue.
    list = curl_slist_append(list, "Expect:");
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(list, curl_slist_free_all);
    Answer answer;
    char error[CURL_ERROR_SIZE] = {};
    CURL* c = curl.get();
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(c, CURLOPT_POST, 1L);
    // POSTFIELDS points at `body` without copying, so `body` must live until curl_easy_perform
    // returns; the explicit size lets it hold any bytes.
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, body.data());
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl_easy_setopt(c, CURLOPT_TIMEOUT, kPostSeconds);
    // NOSIGNAL keeps the timeout off signals. Redirects are not followed, and only http and https
    // are allowed.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_data);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &answer);
    const CURLcode rc = curl_easy_perform(c);
    // This check comes first, because the refused write also makes rc an error.
    if (answer.too_long)
        return pv::Error("the answer was longer than " + std::to_string(kAnswerLimit) + " bytes");
    if (rc != CURLE_OK) return pv::Error(*error ? std::string(error) : std::string(curl_easy_strerror(rc)));
    Posted out;
    // The status is read even for 4xx and 5xx, since only transport failures are errors here.
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &out.status);
    out.body = std::move(answer.bytes);
    return out;
}

}  // namespace

std::string idempotency_key(std::string_view id) {
    // A given id gives a stable key (id 42 gives pyrvane-42), so reposting the same id repeats the
    // key; an empty id gets a fresh random UUID each time.
    if (!id.empty()) return "pyrvane-" + std::string(id);
    return hyphenated_uuid();
}

std::string post_body(std::string_view to, std::string_view message, std::string_view key) {
    pv::json::Sorted body = pv::json::Sorted::object();
    body["to"] = std::string(to);
    // The message is sent behind kPostPrefix, in notify mode.
    body["body"] = std::string(kPostPrefix) + std::string(message);
    body["mode"] = "notify";
    body["idempotencyKey"] = std::string(key);
    return pv::json::pretty(body);
}

std::string messages_url(std::string_view address) {
    std::string url(address);
    while (url.ends_with('/')) url.pop_back();
    return url + "/v1/messages";
}

pv::Result<int> post_command(std::string_view to, const std::string& file, std::string_view id) {
    return post_command(to, file, id, process_env);
}

pv::Result<int> post_command(std::string_view to, const std::string& file, std::string_view id,
                             const pv::EnvLookup& env) {
    const std::string address = PV_TRY(bus_variable(env, "VESMARK_BUS_ADDRESS"));
    const std::string token = PV_TRY(bus_variable(env, "VESMARK_BUS_AGENT_TOKEN"));
    // At most 16 MiB is read; an unreadable or too large file gives an error with context.
    auto text = pv::read_whole_file(file, kMaxMessageFileBytes);
    if (!text.ok()) return std::move(text).error().context("reading the message");
    if (pv::utf8_lossy(std::string_view(*text)) != *text) {
        pv::Error e("reading the message");
        e.causes.push_back("stream did not contain valid UTF-8");
        return e;
    }
    const std::string body = post_body(to, *text, idempotency_key(id));
    auto posted = post(messages_url(address), token, body);
    if (!posted.ok()) return std::move(posted).error().context("posting to Vesmark Bus");
    // A 4xx is the bus refusing the message. It is reported on stderr and returned as exit code 3,
    // not as an error.
    if (posted->status >= 400 && posted->status <= 499) {
        runtime::write_stderr_line("Vesmark Bus refused the message (" + std::to_string(posted->status) +
                                   ")");
        return 3;
    }
    if (posted->status < 200 || posted->status > 299) {
        pv::Error e("posting to Vesmark Bus");
        e.causes.push_back("the bus answered with status " + std::to_string(posted->status));
        return e;
    }
    // The answer body is converted to UTF-8 lossily, printed with a newline, and flushed.
    const std::string answer = pv::utf8_lossy(std::move(posted->body));
    std::fwrite(answer.data(), 1, answer.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
    return 0;
}

}  // namespace bus
