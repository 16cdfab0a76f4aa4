// The HTTP client of the phone link's calls to the maker's account service and
// to the push service, over libcurl. A client answers with the status and body
// of every answer (error statuses included) and fails only when no answer came:
// an unusable address, name lookup, connection, TLS or the time limit. TLS is
// checked against the system's CA bundle; plain http is taken only for loopback
// hosts; redirects are not followed. Error texts come from libcurl and never
// carry a header value (tokens and keys travel in headers only).
//
// Threads: a client belongs to one thread at a time.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace mobile::net {

// The overall time limit of one request.
inline constexpr long kCallSeconds = 15;
// The largest answer body read; the rest of a longer answer is a failure.
inline constexpr std::size_t kAnswerBodyLimit = std::size_t{4} << 20;

struct HttpAnswer {
    long status = 0;
    std::string body;
};

class HttpClient {
public:
    HttpClient();
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    // `headers` are whole header lines ("name: value"), sent in this order.
    pv::Result<HttpAnswer> post(const std::string& url, const std::vector<std::string>& headers,
                                std::string_view body);
    pv::Result<HttpAnswer> get(const std::string& url, const std::vector<std::string>& headers);

private:
    pv::Result<HttpAnswer> perform(const std::string& url, const std::vector<std::string>& headers,
                                   const std::string_view* body);
    struct Handle;
    std::unique_ptr<Handle> handle_;
};

// The origin in the environment variable `name`, without trailing "/".
// Errors: "<name> is not set" for a missing or empty value, "<name> is not an
// https address" for one that is neither https nor http to a loopback host.
pv::Result<std::string> service_origin(const char* name);

}  // namespace mobile::net
