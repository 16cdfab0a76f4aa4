/*
 * Fetches the raw model catalogue body over HTTP GET and maps each failure to one of two user
 * sentences.
 */
#include "models/catalogue_http.h"

#include "common/allowed_url.h"
#include "run/http_get.h"

namespace models {

namespace {

constexpr const char* kUnreachable =
    "Couldn't load your Vesmark account's models. Check your connection and sign-in, then retry.";

}  // namespace

pv::Result<std::string> get_catalogue_body(const std::string& base_url, const std::string& token) {
    // A rejected base URL gets the same sentence as a failed request.
    if (!pv::allowed_base_url(base_url)) return pv::Error(kUnreachable);
    std::string url = base_url;
    while (url.ends_with('/')) url.pop_back();
    run::HttpAnswer answer = run::http_get(
        {url + "/v1/models", {"Authorization: Bearer " + token}, kCatalogueSeconds, kCatalogueBodyLimit});
    // The size limit is checked before the status, so an oversized body always gets the
    // unreadable-catalogue sentence.
    if (answer.outcome == run::HttpAnswer::Outcome::TooLarge)
        return pv::Error("Vesmark returned an unreadable model catalogue. Retry.");
    if (answer.outcome != run::HttpAnswer::Outcome::Answered || answer.status < 200 || answer.status > 299)
        return pv::Error(kUnreachable);
    return std::move(answer.body);
}

}  // namespace models
