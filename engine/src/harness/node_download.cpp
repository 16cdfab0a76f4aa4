/*
 * Builds the mirror address for an official Node.js archive address and fetches it with one GET
 * limited in time and size. Every failure becomes an error under the context "downloading
 * Node.js".
 */
#include "harness/node_download.h"

#include <cstdlib>

#include "common/allowed_url.h"
#include "harness/manifest.h"
#include "run/http_get.h"

namespace harness {

namespace {

constexpr const char* kDownloading = "downloading Node.js";

pv::Error downloading(std::string cause) { return pv::Error(std::move(cause)).context(kDownloading); }

}  // namespace

pv::Result<std::string> mirror_url(const std::string& official_url, const pv::EnvLookup& env) {
    const char* base = env("PYRVANE_NODE_URL");
    if (base == nullptr || *base == '\0')
        return pv::Error("no Node.js download address is set (PYRVANE_NODE_URL)");
    std::string url = base;
    while (url.ends_with('/')) url.pop_back();
    if (!pv::allowed_base_url(url))
        return pv::Error("the Node.js download address must be https, or http to this computer");
    // The substring relies on the official address starting with kNodeDistPrefix, which
    // parse_manifest requires of every manifest address.
    return url + "/" + official_url.substr(kNodeDistPrefix.size());
}

pv::Result<std::string> download_node_archive(const std::string& official_url) {
    return download_node_archive(official_url, [](const char* name) { return std::getenv(name); });
}

pv::Result<std::string> download_node_archive(const std::string& official_url, const pv::EnvLookup& env) {
    auto url = mirror_url(official_url, env);
    if (!url) return std::move(url).error().context(kDownloading);
    run::HttpAnswer answer = run::http_get({*url,
                                            {},
                                            static_cast<long>(kNodeDownloadLimit.count()),
                                            static_cast<std::size_t>(kNodeArchiveLimit)});
    // TooLarge is checked first; the 256 MiB in the message is kNodeArchiveLimit, 256 shifted left
    // by 20 bytes.
    if (answer.outcome == run::HttpAnswer::Outcome::TooLarge)
        return downloading("the archive is larger than 256 MiB");
    if (answer.outcome == run::HttpAnswer::Outcome::Failed) return downloading(answer.error);
    // Any status outside 200 to 299 is refused, redirects included; a 302 gives "the server
    // answered 302".
    if (answer.status < 200 || answer.status > 299)
        return downloading("the server answered " + std::to_string(answer.status));
    return std::move(answer.body);
}

}  // namespace harness
