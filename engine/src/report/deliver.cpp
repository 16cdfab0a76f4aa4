/*
 * Sends a finished report to the account service or, failing that, saves it as a file, and returns
 * one compact JSON outcome line saying which happened. deliver reads the service's address and key
 * from the environment. send uploads the text, using the user's token when a user id can be read
 * from it. After a successful upload, post writes a row describing the report. Any failure on the
 * way becomes the outcome's error text and the file is saved instead. A failed row after a
 * successful upload is reported only on err.
 */
#include "report/deliver.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "common/allowed_url.h"
#include "common/base64url.h"
#include "common/json/reader.h"
#include "common/json/writer.h"
#include "common/utf8.h"
#include "common/write_all.h"
#include "report/system_name.h"
#include "run/http_get.h"
#include "version.h"

namespace report {

namespace fs = std::filesystem;

// [SECTION] requests
// [SECTION] saving
// [SECTION] delivery

namespace {

// [SECTION] requests

std::size_t discard(char*, std::size_t size, std::size_t count, void*) { return size * count; }

// Sends one POST with libcurl and sets *status to the HTTP response code; it stays 0 when the
// transfer itself fails. A transport error uses curl's error-buffer message when there is one,
// else the generic text for the code. Any status of 400 or more is an error even though a response
// arrived, and the response body is read and dropped.
pv::Status post(const std::string& url, const std::vector<std::string>& headers, std::string_view body,
                long* status) {
    // curl_global_init is not thread-safe, so it runs exactly once per process no matter how many
    // threads call post.
    static std::once_flag init;
    std::call_once(init, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    *status = 0;
    // The two unique_ptr owners free the handle and the header list on every return path.
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
    if (!curl) return pv::Error("the HTTP client could not start");
    curl_slist* list = nullptr;
    for (const std::string& h : headers) list = curl_slist_append(list, h.c_str());
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> owned(list, curl_slist_free_all);
    CURL* c = curl.get();
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, list);
    curl_easy_setopt(c, CURLOPT_POST, 1L);
    // POSTFIELDS does not copy the body, so `body` must stay alive until curl_easy_perform
    // returns. The explicit size means the body is not measured with strlen and may hold any
    // bytes.
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, body.data());
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    // The whole transfer, connection included, is limited to kRequestSeconds (60).
    curl_easy_setopt(c, CURLOPT_TIMEOUT, kRequestSeconds);
    // NOSIGNAL stops curl from using signals for its timeouts, which it must not do in a
    // multithreaded process.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    // Redirects are not followed and only http and https are allowed, so the request goes only to
    // the URL built here.
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, discard);
    // curl writes a message into this buffer on failure; zero-filling it lets an empty message be
    // told apart.
    char why[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, why);
    const CURLcode rc = curl_easy_perform(c);
    if (rc != CURLE_OK) return pv::Error(why[0] ? std::string(why) : std::string(curl_easy_strerror(rc)));
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, status);
    if (*status >= 400) return pv::Error("HTTP status " + std::to_string(*status));
    return {};
}

// [SECTION] saving

std::string outcome(const std::string& code, const std::optional<std::string>& error,
                    const std::optional<std::string>& saved, bool sent) {
    // Sorted keeps keys in byte order, so the line always reads code, error, saved, sent. error
    // and saved appear only when given.
    pv::json::Sorted o = pv::json::Sorted::object();
    o["code"] = code;
    if (error) o["error"] = *error;
    if (saved) o["saved"] = *saved;
    o["sent"] = sent;
    return pv::json::compact(o);
}

// [SECTION] delivery

struct Sent {
    // The last upload's status, the bearer it used, and the user id for the log_reports row (none
    // once the anonymous key is used).
    pv::Status status;
    std::string bearer;
    std::optional<std::string> user_id;
};

// The token is used only when it is non-empty valid UTF-8 and a user id can be read from it;
// otherwise the anonymous key is the bearer from the start.
Sent send(const Account& account, const std::string& object, const std::string& text,
          std::optional<std::string> token) {
    Sent s;
    if (token && !token->empty() && pv::json::valid_utf8(*token)) s.user_id = token_user_id(*token);
    s.bearer = s.user_id ? *token : account.anon_key;
    long status = 0;
    s.status = upload(account, object, text, s.bearer, &status);
    // A user-token upload refused with 400 to 403 is tried once more anonymously, and the user id
    // is dropped so the row is not tied to that user. A transport failure leaves status at 0, so
    // it never retries. The bearer comparison keeps an anonymous upload from being repeated.
    if (!s.status.ok() && status >= 400 && status <= 403 && s.bearer != account.anon_key) {
        s.user_id.reset();
        s.bearer = account.anon_key;
        s.status = upload(account, object, text, s.bearer, &status);
    }
    return s;
}

}  // namespace

pv::Result<Account> account_from(const pv::EnvLookup& env) {
    const char* url = env("PYRVANE_ACCOUNT_URL");
    if (!url || !*url) return pv::Error("PYRVANE_ACCOUNT_URL is not set");
    const char* key = env("PYRVANE_ACCOUNT_KEY");
    if (!key || !*key) return pv::Error("PYRVANE_ACCOUNT_KEY is not set");
    Account a{url, key};
    while (a.origin.ends_with('/')) a.origin.pop_back();
    if (!pv::allowed_base_url(a.origin)) return pv::Error("PYRVANE_ACCOUNT_URL is not an https address");
    return a;
}

// Takes the text between the first and second dot (or up to the end when there is no second dot),
// strips "=" padding, decodes it and parses it as JSON. A token with no dot gives none.
std::optional<std::string> token_user_id(std::string_view token) {
    const std::size_t dot = token.find('.');
    if (dot == std::string_view::npos) return std::nullopt;
    std::string_view middle = token.substr(dot + 1);
    middle = middle.substr(0, middle.find('.'));
    while (middle.ends_with('=')) middle.remove_suffix(1);
    const auto bytes = pv::base64url_decode(middle, pv::Base64Tail::any);
    if (!bytes) return std::nullopt;
    const auto value = pv::json::parse(*bytes);
    if (!value.ok() || !value->is_object()) return std::nullopt;
    // find_last picks the last of repeated "sub" members.
    const pv::json::Value* sub = value->find_last("sub");
    if (!sub || !sub->is_string()) return std::nullopt;
    return sub->as_string();
}

pv::Status upload(const Account& account, std::string_view object, std::string_view text,
                  std::string_view bearer, long* status) {
    const std::string url =
        account.origin + "/storage/v1/object/" + std::string(kBucket) + "/" + std::string(object);
    // "x-upsert: false" asks storage not to replace an object already at that path. A report code
    // that was already uploaded therefore fails with a status of 400 or more.
    return post(url,
                {"apikey: " + account.anon_key, "Authorization: Bearer " + std::string(bearer),
                 "Content-Type: text/plain; charset=utf-8", "x-upsert: false"},
                text, status);
}

// storage_path matches the object deliver uploads to: code PYR-0000ABCD gives
// reports/PYR-0000ABCD.txt. user_id is JSON null for an anonymous upload.
std::string row_json(const Delivery& d, const std::optional<std::string>& user_id, std::string_view os) {
    pv::json::Sorted row = pv::json::Sorted::object();
    row["app_version"] = d.app_version;
    row["arch"] = "x86_64";
    row["code"] = d.code;
    row["meta"] = {{"app", d.app},
                   {"appVersion", d.app_version},
                   {"engineVersion", std::string(kEngineVersion)},
                   {"source", "pyrvane"}};
    row["os"] = std::string(os);
    row["storage_path"] = "reports/" + d.code + ".txt";
    row["user_id"] = user_id ? pv::json::Sorted(*user_id) : pv::json::Sorted(nullptr);
    return pv::json::compact(row);
}

fs::path save_folder(const fs::path& home) {
    // The error_code overload does not throw, so a folder that cannot be checked counts as absent
    // and the search moves on.
    std::error_code ec;
    for (const char* sub : {"Desktop", "Downloads"})
        if (fs::is_directory(home / sub, ec)) return home / sub;
    return home;
}

pv::Status save_report(const fs::path& path, std::string_view text) {
    const std::string what = "writing " + pv::utf8_lossy(path.string());
    // O_NOFOLLOW makes the open fail when the last path component is a symbolic link. The 0600
    // mode given here applies only to a newly created file.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return pv::Error::from_errno(what);
    // fchmod also narrows a file that already existed with wider permissions. The first error is
    // kept; a close failure is reported only when nothing failed before it.
    int err = ::fchmod(fd, 0600) != 0 ? errno : 0;
    if (!err) err = pv::write_all(fd, text);
    if (::close(fd) != 0 && !err) err = errno;
    if (err) return pv::Error::from_errno(what, err);
    return {};
}

std::string deliver(const Delivery& d, const std::string& text, const pv::EnvLookup& env, std::string& err) {
    // Starts as the reason for a save-only request and is replaced by the cause of whichever step
    // fails, so a saved outcome always says why nothing was sent.
    std::string failure = "not sent (saved only)";
    if (!d.save_only) {
        auto account = account_from(env);
        if (!account.ok()) {
            failure = std::move(account).error().context("sending the report to Vesmark").full_text();
        } else {
            const std::string object = "reports/" + d.code + ".txt";
            const char* token = env("PYRVANE_REPORT_TOKEN");
            const Sent s =
                send(*account, object, text, token ? std::optional<std::string>(token) : std::nullopt);
            if (s.status.ok()) {
                long status = 0;
                // The row uses the bearer the upload ended with, so an upload that fell back to
                // the anonymous key also writes an anonymous row.
                const pv::Status row =
                    post(account->origin + "/rest/v1/log_reports",
                         {"apikey: " + account->anon_key, "Authorization: Bearer " + s.bearer,
                          "Prefer: return=minimal", "Content-Type: application/json; charset=utf-8"},
                         row_json(d, s.user_id, system_version()), &status);
                if (!row.ok())
                    err += "report " + d.code +
                           ": the file was sent, its log_reports row wasn't: " + row.error().full_text() +
                           "\n";
                // Once the file is uploaded the outcome is "sent" even when the row failed; that
                // failure goes only to err.
                return outcome(d.code, std::nullopt, std::nullopt, true);
            }
            failure = pv::Error(s.status.error()).context("sending the report to Vesmark").full_text();
        }
    }
    // The file name carries the code, so saving the same code twice replaces the earlier file.
    const fs::path path =
        save_folder(pv::user_folders(env).profile) / ("Vesmark Pyrvane report " + d.code + ".txt");
    const pv::Status saved = save_report(path, text);
    if (!saved.ok())
        return outcome(d.code, failure + "; couldn't save it either: " + saved.error().full_text(),
                       std::nullopt, false);
    return outcome(d.code, failure, pv::utf8_lossy(path.string()), false);
}

}  // namespace report
