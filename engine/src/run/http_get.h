// The engine's one plain HTTP GET (libcurl): a time limit, a cap on the body,
// no redirects, http and https only. The addresses it may be given are
// checked with pv::allowed_base_url (common/allowed_url.h).
//
// Threads: any number of threads may fetch at once.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace run {

struct HttpGet {
    std::string url;
    std::vector<std::string> headers;  // "Name: value" lines
    long seconds = 20;                 // the whole request's limit
    std::size_t body_limit = std::size_t{4} << 20;
};

struct HttpAnswer {
    enum class Outcome { Answered, TooLarge, Failed };
    Outcome outcome = Outcome::Failed;
    long status = 0;    // the answer's status (Answered)
    std::string body;   // the answer's body (Answered)
    std::string error;  // the transfer's failure (Failed), for the user
};

// Fetches the address. A body over the limit ends the transfer (TooLarge);
// any status is an answer, for the caller to judge.
HttpAnswer http_get(const HttpGet& request);

}  // namespace run
