// The one HTTP request of the model lists: GET <base>/v1/models of the maker's
// AI service with the account's bearer token, through libcurl. Plain http is
// accepted only for loopback hosts; redirects are not followed.
#pragma once

#include <cstddef>
#include <string>

#include "common/result.h"

namespace models {

// The whole request's time limit and the largest body read.
constexpr long kCatalogueSeconds = 20;
constexpr std::size_t kCatalogueBodyLimit = std::size_t{4} << 20;

// The response body of a success status. Errors carry the user's sentence:
// "Couldn't load your Vesmark account's models. Check your connection and
// sign-in, then retry." for any failure of the request (an unusable address
// included), "Vesmark returned an unreadable model catalogue. Retry." for a
// body over the limit.
pv::Result<std::string> get_catalogue_body(const std::string& base_url, const std::string& token);

}  // namespace models
