// Percent-encoding of bytes for addresses: ASCII letters and digits stand as
// they are, and so do the characters the caller names; every other byte
// becomes "%XX" with upper-case hex digits.
//
// Pure function, safe from any thread.
#pragma once

#include <string>
#include <string_view>

namespace pv {

std::string percent_encode(std::string_view bytes, std::string_view also_plain);

}  // namespace pv
