// SHA-256 digests (FIPS 180-4), for short stable identifiers made from text.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace pv {

using Sha256Digest = std::array<std::uint8_t, 32>;

// The digest of the bytes.
Sha256Digest sha256(std::string_view bytes);

}  // namespace pv
