// Reading one request that reached the browser sign-in's loopback server:
// the browser's redirect to /callback with the one-time code, or with the
// error the provider or the service reported, or anything else (refused).
//
// Pure functions, safe from any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace account {

inline constexpr std::string_view kRedirectAddress = "http://localhost:54547/callback";
inline constexpr std::string_view kTargetPrefix = "http://localhost:54547";
inline constexpr std::size_t kLongestCode = 4096;
inline constexpr std::string_view kNotOurLink = "That wasn't Pyrvane's sign-in link.";

struct CallbackRequest {
    enum class Kind { Refused, Code, Error };
    Kind kind = Kind::Refused;
    std::string value;  // the code, or the reported error as received
};

// Reads the request's text (UTF-8): its request line up to the first line
// feed (a carriage return before it dropped) must be "GET <target> ...";
// the target's path must be exactly "/callback"; then one `code` of 1 to
// 4096 bytes, or else an `error_description` or `error` that is not blank.
CallbackRequest read_callback_request(std::string_view text);

}  // namespace account
