// Where releases come from: the download site (its download folder, which
// holds the manifest "latest.json" and the bundles) and the release
// repository (its newest release under "/releases/latest", its downloads
// under "/releases/download/"). Both are settings of the environment:
// PYRVANE_DOWNLOADS_URL and PYRVANE_RELEASES_URL; each must be https, or
// http to a loopback host.
//
// Pure functions over the values given, safe from any thread.
#pragma once

#include <string>
#include <string_view>

#include "common/folders.h"

namespace updater {

// The platform word of release assets and the manifest, and the processor.
inline constexpr std::string_view kPlatformWord = "linux";
inline constexpr std::string_view kProcessorWord = "x86_64";
// The bundle asset and its checksum companion.
inline constexpr std::string_view kBundleAsset = "Vesmark-Pyrvane-linux-x86_64.tar.gz";
inline constexpr std::string_view kChecksumAsset = "Vesmark-Pyrvane-linux-x86_64.tar.gz.sha256";
// The User-Agent of the two discovery requests.
inline constexpr std::string_view kUserAgent = "Vesmark-Pyrvane";

inline constexpr const char* kDownloadsVariable = "PYRVANE_DOWNLOADS_URL";
inline constexpr const char* kReleasesVariable = "PYRVANE_RELEASES_URL";

struct Sources {
    // The site's download folder, ending in "/"; empty when unset or not an
    // allowed address.
    std::string site_folder;
    // The repository's address without a trailing "/"; empty when unset or
    // not an allowed address (`repository_problem` says which).
    std::string repository;
    std::string repository_problem;

    // Whether either source is known.
    bool any() const { return !site_folder.empty() || !repository.empty(); }
    // The site's manifest address.
    std::string manifest_url() const { return site_folder + "latest.json"; }
    // The repository's newest release, and the prefix of its downloads.
    std::string latest_release_url() const { return repository + "/releases/latest"; }
    std::string download_prefix() const { return repository + "/releases/download/"; }
};

// The sources the variables name.
Sources sources_from(const pv::EnvLookup& env);
// The sources of this process's environment.
Sources configured_sources();

// Whether a download address lies under the repository's download prefix or
// the site's download folder, compared as plain text.
bool is_release_url(const Sources& sources, std::string_view url);

}  // namespace updater
