// Absolute URLs read by the rules of the WHATWG URL Standard, as browsers read
// what is typed into their address bar: schemes and hosts lower-cased, hosts
// through IDNA, the numeric IPv4 forms ("0x7f.1", "2130706433") and IPv6 in
// its shortest form, default ports dropped, dot segments resolved, "\" read
// as "/" in web schemes, and each part percent-encoded with its own set.
// There is no base URL: a relative reference does not parse.
//
// Pure functions, safe from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pv {

struct WebUrl {
    std::string scheme;                 // lower case, without the colon
    std::string username;               // percent-encoded; empty when none
    std::string password;               // percent-encoded; empty when none
    bool password_marked = false;       // a colon stood in the user info, even before nothing
    std::optional<std::string> host;    // serialised: a domain, "[v6]", dotted IPv4, or "" (file, opaque)
    std::optional<std::uint16_t> port;  // none when absent or the scheme's default
    std::vector<std::string> path;      // segments of a hierarchical path
    std::optional<std::string> opaque_path;  // the whole path of "mailto:x" and the like
    std::optional<std::string> query;        // without "?"
    std::optional<std::string> fragment;     // without "#"

    // The serialisation (the "href"): scheme, "//" and the authority when there
    // is a host, path, query and fragment.
    std::string href() const;
};

// Reads `input` as an absolute URL. Control characters and spaces around it
// are dropped and tabs and line breaks inside it ignored, as the standard
// says. None when it does not parse, or is not well-formed UTF-8.
std::optional<WebUrl> parse_web_url(std::string_view input);

}  // namespace pv
