// The HTTP client of one speech set-up run (libcurl): connect time-out 30 s,
// 60 s for the response head, 3 hours for a body, at most 10 redirects, the
// User-Agent "Vesmark-Pyrvane", a status of 400 or above a failure.
//
// Threads: one run's worker uses it; not shared.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"

namespace speech {

struct ClientTimeouts {
    std::chrono::seconds connect{30};
    std::chrono::seconds head{60};
    std::chrono::seconds body{10800};
};

// How one GET failed.
struct GetFailure {
    long status = 0;  // the response status when there was one (400 or above), else 0
    pv::Error error;  // the client's error ("the answer is larger than N bytes", ...)
};

class SetupClient {
public:
    explicit SetupClient(ClientTimeouts timeouts = {});
    ~SetupClient();
    SetupClient(const SetupClient&) = delete;
    SetupClient& operator=(const SetupClient&) = delete;

    // The declared body length (none when not declared or zero), given once
    // before the first piece of the body.
    using OnHead = std::function<void(std::optional<std::uint64_t> length)>;
    // One piece of the body; a returned error ends the transfer with it.
    using OnBody = std::function<pv::Status(std::string_view piece)>;

    // GETs `url`, streaming the body (at most `byte_limit` bytes) to `on_body`.
    // A failure of on_body comes back as it is, with status 0.
    std::optional<GetFailure> get(const std::string& url, std::size_t byte_limit, const OnHead& on_head,
                                  const OnBody& on_body);

    // The whole body in memory.
    std::optional<GetFailure> get_whole(const std::string& url, std::size_t byte_limit, std::string& out);

private:
    void* curl_;
    ClientTimeouts timeouts_;
};

}  // namespace speech
