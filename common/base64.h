// Standard base64 (RFC 4648 section 4: the alphabet with "+" and "/", padded
// with "=") for bytes that travel inside JSON or data: addresses.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace pv {

// The bytes as standard base64 with "=" padding.
std::string base64_encode(std::span<const std::uint8_t> bytes);
inline std::string base64_encode(std::string_view bytes) {
    return base64_encode(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

}  // namespace pv
