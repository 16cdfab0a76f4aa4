/*
 * Builds the archive's address from a base read from the environment lookup and the file name
 * taken from the manifest url, then fetches it in one bounded GET. Each failure comes back under
 * the same top text, with the specific reason as its single cause.
 */
#include "computer/driver_download.h"

#include <cstdlib>

#include "common/allowed_url.h"
#include "computer/driver_manifest.h"
#include "run/http_get.h"

namespace computer {

namespace {

constexpr const char* kDownloading = "downloading Cua Driver";

// Wraps a reason under the fixed top text, so each failure here reads as one download error with
// exactly one cause.
pv::Error download_error(std::string cause) {
    pv::Error e(kDownloading);
    e.causes.push_back(std::move(cause));
    return e;
}

}  // namespace

pv::Result<std::string> archive_address(std::string_view manifest_url, const pv::EnvLookup& env) {
    const char* base = env("PYRVANE_CUA_URL");
    // An unset variable and an empty one are treated alike: no address.
    if (base == nullptr || *base == '\0')
        return download_error("no download address is set (PYRVANE_CUA_URL)");
    std::string url = base;
    if (!pv::allowed_base_url(url)) return download_error("PYRVANE_CUA_URL is not an https address");
    std::optional<std::string> file = archive_file_name(manifest_url);
    if (!file) return download_error("the manifest's url names no archive");
    while (url.ends_with('/')) url.pop_back();
    return url + "/" + *file;
}

pv::Result<std::string> download_archive(std::string_view manifest_url) {
    // Reads the real process environment; the two-argument form lets the lookup be replaced.
    return download_archive(manifest_url, [](const char* name) { return std::getenv(name); });
}

pv::Result<std::string> download_archive(std::string_view manifest_url, const pv::EnvLookup& env) {
    const std::string url = PV_TRY(archive_address(manifest_url, env));
    run::HttpAnswer answer = run::http_get({url, {}, kDownloadSeconds, kDownloadLimit});
    if (answer.outcome == run::HttpAnswer::Outcome::TooLarge)
        return download_error("the download is larger than 256 MiB");
    if (answer.outcome == run::HttpAnswer::Outcome::Failed) return download_error(answer.error);
    // This is checked only after the transfer's own outcomes, so a completed transfer answering
    // 302 or 404 still fails and its body is dropped.
    if (answer.status < 200 || answer.status > 299)
        return download_error("HTTP status " + std::to_string(answer.status));
    return std::move(answer.body);
}

}  // namespace computer
