// base64url (RFC 4648 section 5: the alphabet with "-" and "_"), always
// without "=" padding: keys, tokens, proofs and digests written as text.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace pv {

// The bytes as base64url without padding.
std::string base64url_encode(std::span<const std::uint8_t> bytes);
inline std::string base64url_encode(std::string_view bytes) {
    return base64url_encode(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

// Whether the bits of the last character beyond the last byte must be zero.
enum class Base64Tail { canonical, any };

// The bytes of a base64url text without padding; none for a character
// outside the alphabet, a length that no byte count gives, or (canonical)
// leftover bits that are not zero.
std::optional<std::string> base64url_decode(std::string_view text, Base64Tail tail = Base64Tail::canonical);

}  // namespace pv
