// Byte values as lowercase hexadecimal, for digests in socket names, keys and ids.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace platform {

// Appends two lowercase hex digits per byte to `out` (0 -> "00", 171 -> "ab").
void append_hex(std::span<const std::uint8_t> bytes, std::string& out);
void append_hex(std::string_view bytes, std::string& out);

}  // namespace platform
