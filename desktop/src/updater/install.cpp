/*
 * Downloads and installs a release. install_release first re-checks the release with sound. It
 * then gets the checksum, inline for a site release or downloaded for a repository release, and
 * downloads and verifies the bundle before creating any folder. Next it makes a private staging
 * folder and hands everything to unpack_bundle. The staging folder is removed whatever
 * unpack_bundle returns.
 */
#include "updater/install.h"

#include <sys/stat.h>

#include "os/folders.h"
#include "os/http_client.h"
#include "updater/checksum.h"
#include "updater/version.h"

namespace updater {
namespace {

constexpr std::chrono::seconds kDownloadLimit{90};
constexpr std::size_t kChecksumLimit = 4096;
// 128 MiB cap on the bundle download.
constexpr std::size_t kBundleLimit = std::size_t{128} << 20;

pv::Result<std::string> download(const std::string& url, std::size_t limit) {
    os::HttpRequest request;
    request.url = url;
    request.limit = kDownloadLimit;
    request.body_limit = limit;
    request.follow_redirects = true;
    return os::http_fetch(request);
}

// Requires valid version text and, for each variant, a bundle address under a configured source;
// repository releases also need the checksum address under one.
bool sound(const Sources& sources, const Release& release) {
    if (!valid_version_text(release_version(release))) return false;
    return std::visit(
        [&](const auto& r) {
            if (!is_release_url(sources, r.url)) return false;
            // if constexpr keeps checksum_url from being named for SiteRelease, which has no such
            // member.
            if constexpr (std::is_same_v<std::decay_t<decltype(r)>, RepositoryRelease>)
                return is_release_url(sources, r.checksum_url);
            return true;
        },
        release);
}

}  // namespace

std::filesystem::path releases_folder() { return os::local_data_dir() / "releases"; }

pv::Result<std::filesystem::path> install_release(const Sources& sources, const Release& release,
                                                  const std::filesystem::path& releases,
                                                  const AfterInstall& after) {
    if (!sound(sources, release)) return pv::Error("invalid release source");

    std::string checksum;
    if (const auto* site = std::get_if<SiteRelease>(&release)) {
        checksum = site->sha256;
    } else {
        checksum = PV_TRY(download(std::get<RepositoryRelease>(release).checksum_url, kChecksumLimit));
    }
    const std::string& url = std::visit([](const auto& r) -> const std::string& { return r.url; }, release);
    std::string bundle = PV_TRY(download(url, kBundleLimit));
    PV_TRY(verify_sha256(bundle, checksum));

    PV_TRY(pv::make_dirs(releases));
    const std::filesystem::path staging = releases / (".update-" + hyphenated_uuid());
    // Owner-only folder; the fresh UUID in the name keeps it from clashing with an existing one.
    if (::mkdir(staging.c_str(), 0700) != 0)
        return pv::Error::from_errno("cannot create folder \"" + staging.string() + "\"");

    auto installed = unpack_bundle(staging, std::move(bundle), releases, release_version(release), after);
    std::error_code ec;
    // After a successful install staging has been renamed away, so this finds nothing; its error
    // is ignored either way.
    std::filesystem::remove_all(staging, ec);
    return installed;
}

}  // namespace updater
