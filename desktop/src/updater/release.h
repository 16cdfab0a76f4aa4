// The newest release the update check found, from the maker's download site
// or from the release repository. The updater fills in the check and the
// install.
#pragma once

#include <string>
#include <variant>

namespace updater {

// Found in the site's manifest.
struct SiteRelease {
    std::string sha256;   // the bundle's checksum, verified after the download
    std::string version;  // the release's version text
    std::string url;      // the bundle's download address
};

// Found in the release repository.
struct RepositoryRelease {
    std::string checksum_url;  // the bundle's companion checksum asset
    std::string version;       // the release's tag text
    std::string url;           // the bundle's download address
};

using Release = std::variant<SiteRelease, RepositoryRelease>;

inline const std::string& release_version(const Release& release) {
    return std::visit([](const auto& r) -> const std::string& { return r.version; }, release);
}

}  // namespace updater
