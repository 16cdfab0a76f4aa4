// Which link destinations of Markdown text become live links: web addresses
// with a host and mail addresses, read by the WHATWG URL rules.
//
// Pure function, safe from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace markdown {

// The URL text a click on the link gives (its normalised form: scheme and
// host in lower case, "/" added to a bare host, a default port dropped), or
// none when the destination holds a control character (U+0000 to U+001F,
// U+007F to U+009F), does not parse as an absolute URL, or is neither http(s)
// with a host nor mailto with an address.
std::optional<std::string> live_link(std::string_view destination);

}  // namespace markdown
