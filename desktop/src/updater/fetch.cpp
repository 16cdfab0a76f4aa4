/*
 * Finds the newest release. fetch_manifest first tries the site's latest.json through ask_site,
 * which turns every failure into nullopt so the repository serves as the fallback. Otherwise it
 * fetches the repository's latest-release JSON and picks the bundle and checksum asset addresses.
 * Both requests use get_json with a 90 s limit and a body cap per source. Every download address
 * passes is_release_url before it is returned.
 */
#include "updater/fetch.h"

#include <optional>

#include "common/json/reader.h"
#include "os/http_client.h"
#include "updater/version.h"

namespace updater {
namespace {

using pv::json::Value;

constexpr std::chrono::seconds kRequestLimit{90};
// Body caps: 64 KiB for the site manifest, 2 MiB for the repository's release JSON.
constexpr std::size_t kManifestLimit = 65536;
constexpr std::size_t kRepositoryLimit = 2097152;

// Null in, null out, so chains like member(member(entry, "update"), "file") need no check per
// level.
const Value* member(const Value* object, std::string_view key) {
    return object && object->is_object() ? object->find(key) : nullptr;
}

const std::string* text(const Value* value) {
    return value && value->is_string() ? &value->as_string() : nullptr;
}

pv::Result<Value> get_json(const std::string& url, std::size_t limit) {
    os::HttpRequest request;
    request.url = url;
    request.headers = {"User-Agent: " + std::string(kUserAgent), "Accept: application/json"};
    request.limit = kRequestLimit;
    request.body_limit = limit;
    request.follow_redirects = true;
    // Fetch failures and parse errors are both returned as the error.
    std::string body = PV_TRY(os::http_fetch(request));
    return pv::json::parse(body);
}

// The site's entry for this platform, when every check passes.
std::optional<SiteRelease> ask_site(const Sources& sources) {
    if (sources.site_folder.empty()) return std::nullopt;
    auto manifest = get_json(sources.manifest_url(), kManifestLimit);
    if (!manifest.ok()) return std::nullopt;
    // The manifest is keyed by the platform word; that entry must hold "version" and an "update"
    // object with "file", "url" and "sha256".
    const Value* entry = member(&*manifest, kPlatformWord);
    const std::string* version = text(member(entry, "version"));
    if (!version || !valid_version_text(*version)) return std::nullopt;
    const Value* update = member(entry, "update");
    const std::string* file = text(member(update, "file"));
    // The file name must equal the bundle asset name exactly.
    if (!file || *file != kBundleAsset) return std::nullopt;
    const std::string* url = text(member(update, "url"));
    if (!url || !is_release_url(sources, *url)) return std::nullopt;
    const std::string* sha256 = text(member(update, "sha256"));
    // Only its presence as a string is checked here; verify_sha256 checks its form after the
    // download.
    if (!sha256) return std::nullopt;
    return SiteRelease{*sha256, *version, *url};
}

}  // namespace

// The first asset whose name matches wins. A non-array, no match or a missing address all give the
// same "no Linux build" error.
pv::Result<std::string> release_asset_url(const Sources& sources, const Value& assets,
                                          std::string_view name) {
    const Value* found = nullptr;
    if (assets.is_array()) {
        for (const Value& asset : assets.items()) {
            const std::string* asset_name = text(member(&asset, "name"));
            if (asset_name && *asset_name == name) {
                found = &asset;
                break;
            }
        }
    }
    const std::string* url = text(member(found, "browser_download_url"));
    if (!url) return pv::Error("The latest published release has no Linux build yet");
    if (!is_release_url(sources, *url))
        return pv::Error("release download is outside Pyrvane's release repository");
    return *url;
}

pv::Result<Release> fetch_manifest(const Sources& sources) {
    // A usable site entry ends the search; a site failure falls through without a trace.
    if (auto site = ask_site(sources)) return Release{std::move(*site)};
    if (sources.repository.empty())
        return pv::Error("couldn't reach Pyrvane's release repository: " + sources.repository_problem);
    auto latest = get_json(sources.latest_release_url(), kRepositoryLimit);
    if (!latest.ok()) return std::move(latest).error().context("couldn't reach Pyrvane's release repository");
    const std::string* tag = text(member(&*latest, "tag_name"));
    if (!tag) return pv::Error("release version missing");
    // Only the character rules of valid_version_text are checked, so a tag like "v1.2.3" passes
    // here.
    if (!valid_version_text(*tag)) return pv::Error("invalid release version");
    const Value* assets = member(&*latest, "assets");
    if (!assets || !assets->is_array()) return pv::Error("No release assets");
    std::string url = PV_TRY(release_asset_url(sources, *assets, kBundleAsset));
    std::string checksum_url = PV_TRY(release_asset_url(sources, *assets, kChecksumAsset));
    return Release{RepositoryRelease{std::move(checksum_url), *tag, std::move(url)}};
}

pv::Result<Release> fetch_manifest() { return fetch_manifest(configured_sources()); }

}  // namespace updater
