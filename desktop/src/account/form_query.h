// Query parameters in the application/x-www-form-urlencoded form, as the
// browser sign-in writes them into the authorize address and reads them from
// the callback.
//
// Pure functions, safe from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/web_url.h"

namespace account {

// The text form-encoded: ASCII letters, digits and "*-._" stay, a space
// becomes "+", every other byte "%XX".
std::string form_encode(std::string_view text);

// The name-value pairs of a query (without "?"), in order: split at "&",
// empty pieces skipped, each at its first "=", "+" read as a space and
// "%XX" decoded; bytes that are not UTF-8 become U+FFFD.
std::vector<std::pair<std::string, std::string>> form_decode(std::string_view query);

// The value of the first parameter with that exact name whose value is not
// blank (only white space counts as absent), untrimmed; none otherwise.
std::optional<std::string> query_param(const pv::WebUrl& url, std::string_view name);

}  // namespace account
