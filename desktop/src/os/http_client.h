// The desktop's plain HTTP exchange (libcurl) for the update check, the
// release download and the analytics batch: a limit on the whole exchange, a
// cap on the answer's body, http and https only. Callers check addresses with
// pv::allowed_base_url (common/allowed_url.h) before they ask.
//
// Threads: any number of threads may ask at once.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

#include "common/result.h"

namespace os {

struct HttpRequest {
    std::string url;
    std::vector<std::string> headers;  // "Name: value" lines
    bool post = false;                 // POST `body` instead of GET
    std::string body;
    std::chrono::seconds limit{90};  // the whole exchange
    std::size_t body_limit = std::size_t{1} << 20;
    bool follow_redirects = false;  // https redirects only, at most 5
};

struct HttpAnswer {
    long status = 0;
    std::string body;
};

// Sends the request and returns the answer, whatever its status. Failures:
// the transfer's own sentence (refused, timed out, ...), or "the answer is
// larger than N bytes" when the body passes the cap. A body whose length is
// announced is read into one buffer of that size.
pv::Result<HttpAnswer> http_exchange(const HttpRequest& request);

// The failure of an answer whose body passes the cap.
std::string too_large_text(std::size_t limit);

// As http_exchange, but a status outside 200-299 fails with
// "the server answered with status N".
pv::Result<std::string> http_fetch(const HttpRequest& request);

}  // namespace os
