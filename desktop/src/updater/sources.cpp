/*
 * Reads the two source addresses from environment variables through a lookup function and answers
 * whether a URL lies under either. The site folder is made to end in one '/' and the repository in
 * none, so the Sources helpers can append fixed suffixes.
 */
#include "updater/sources.h"

#include <cstdlib>

#include "common/allowed_url.h"

namespace updater {

Sources sources_from(const pv::EnvLookup& env) {
    Sources out;
    const char* site = env(kDownloadsVariable);
    // An unset, empty or disallowed site address leaves site_folder empty, with no problem text
    // recorded.
    if (site && *site && pv::allowed_base_url(site)) {
        out.site_folder = site;
        if (out.site_folder.back() != '/') out.site_folder += '/';
    }
    const char* repository = env(kReleasesVariable);
    if (!repository || !*repository) {
        out.repository_problem = std::string(kReleasesVariable) + " is not set";
    } else if (!pv::allowed_base_url(repository)) {
        out.repository_problem = std::string(kReleasesVariable) + " is not an https address";
    } else {
        out.repository = repository;
        while (!out.repository.empty() && out.repository.back() == '/') out.repository.pop_back();
    }
    return out;
}

Sources configured_sources() {
    return sources_from([](const char* name) { return std::getenv(name); });
}

bool is_release_url(const Sources& sources, std::string_view url) {
    // The prefix ends in "/releases/download/", so a sibling path such as "/releases/other" does
    // not match.
    if (!sources.repository.empty() && url.starts_with(sources.download_prefix())) return true;
    return !sources.site_folder.empty() && url.size() >= sources.site_folder.size() &&
           url.starts_with(sources.site_folder);
}

}  // namespace updater
