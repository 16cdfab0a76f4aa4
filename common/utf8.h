// Turning outside bytes (files other programs wrote) into well-formed UTF-8.
#pragma once

#include <string>
#include <string_view>

namespace pv {

// The bytes as UTF-8 text, every ill-formed sequence replaced by U+FFFD: a
// byte that starts no sequence is one replacement, and so is the longest
// well-formed start of a sequence that is then cut off (the "maximal subpart"
// rule, as most decoders do it). Well-formed text comes back unchanged.
std::string utf8_lossy(std::string_view bytes);

// The same for bytes the caller hands over: well-formed text is given back
// as it is, without a copy.
std::string utf8_lossy(std::string&& bytes);

}  // namespace pv
