#include "computer/driver_download.h"

#include <curl/curl.h>

#include <cstdlib>
#include <memory>
#include <mutex>

#include "computer/driver_manifest.h"
#include "models/catalogue_http.h"

namespace computer {

namespace {

constexpr const char* kDownloading = "downloading Cua Driver";

pv::Error download_error(std::string cause) {
    pv::Error e(kDownloading);
    e.causes.push_back(std::move(cause));
    return e;
}

struct Body {
    std::string bytes;      // what came so far
    bool too_long = false;  // the limit was passed
};

size_t on_data(char* data, size_t size, size_t count, void* user) {
    auto* body = static_cast<Body*>(user);
    const size_t n = size * count;
    if (body->bytes.size() + n > kDownloadLimit) {
        body->too_long = true;
        return 0;  // ends the transfer
    }
    body->bytes.append(data, n);
    return n;
}

}  // namespace

pv::Result<std::string> archive_address(std::string_view manifest_url, const pv::EnvLookup& env) {
    const char* base = env("PYRVANE_CUA_URL");
    if (base == nullptr || *base == '\0')
        return download_error("no download address is set (PYRVANE_CUA_URL)");
    std::string url = base;
    if (!models::allowed_base_url(url)) return download_error("PYRVANE_CUA_URL is not an https address");
    std::optional<std::string> file = archive_file_name(manifest_url);
    if (!file) return download_error("the manifest's url names no archive");
    while (url.ends_with('/')) url.pop_back();
    return url + "/" + *file;
}

pv::Result<std::string> download_archive(std::string_view manifest_url) {
    return download_archive(manifest_url, [](const char* name) { return std::getenv(name); });
}

pv::Result<std::string> download_archive(std::string_view manifest_url, const pv::EnvLookup& env) {
    const std::string url = PV_TRY(archive_address(manifest_url, env));
    static std::once_flag init;
    std::call_once(init, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
    if (!curl) return download_error("the HTTP client could not be made");
    Body body;
    char message[CURL_ERROR_SIZE] = {};
    CURL* c = curl.get();
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(c, CURLOPT_TIMEOUT, kDownloadSeconds);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(kDownloadLimit));
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, message);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_data);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &body);
    const CURLcode rc = curl_easy_perform(c);
    if (body.too_long || rc == CURLE_FILESIZE_EXCEEDED)
        return download_error("the download is larger than 256 MiB");
    if (rc != CURLE_OK) return download_error(message[0] != '\0' ? message : curl_easy_strerror(rc));
    long status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    if (status < 200 || status > 299) return download_error("HTTP status " + std::to_string(status));
    return std::move(body.bytes);
}

}  // namespace computer
